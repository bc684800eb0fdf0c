// ScalePrint: the scaler whose bands land on the printer page.
//
// Destination rows go into a 24-bit bottom-up DIB section (the band); each
// finished band is blitted onto the printer DC right below the band before
// it, magnified by an integer factor. One ScalePrint exists per open page; it
// comes from the process heap and owns the band bitmap, its memory DC and,
// through UScale, the scaler's buffers (global memory).
#pragma once

#include <cstdint>
#include <new>

#include "platform/win32.h"
#include "scaler/uscale.h"

namespace tarnwick {

class ScalePrint : public UScale {
 public:
  // printerDC is the session's printer DC, read at every blit (it may change
  // or vanish between calls).
  explicit ScalePrint(const HDC& printerDC);
  ~ScalePrint() override;

  // Blits the first `rows` rows of the band at the image's next page row,
  // as far as they lie on the printable area (see band_clip.h).
  void OutputBand(uint8_t* bandTop, int32_t rowStep, int32_t width, int32_t rows) override;

  // Deletes the memory DC, then the band bitmap (no longer selected anywhere).
  void ReleaseBand();

  // Page objects come from the process heap; a failed allocation gives null.
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  int32_t magnify;        // blit factor; 0 acts as 1
  int32_t pageRowOffset;  // printer rows the image's earlier bands cover
  HBITMAP bandBitmap;
  HDC bandDC;
  // The printer DC's printable area in device pixels, from the page metrics
  // at placement; bands are blitted only where they can reach it.
  int32_t printableWidth;
  int32_t printableHeight;

 private:
  const HDC& printerDC_;
};

}  // namespace tarnwick
