// ScalePrint: the scaler that prints.
//
// It writes the scaled rows into a band of its own and, whenever the scaler
// finishes a band, puts it on the page under the previous one, stretched by
// the image's whole-number magnification and cut to the printable area
// (band_clip.h). The session keeps one per open page. The band's memory, the
// page object and the scaler's buffers come from the print backend
// (platform/print_backend.h), which draws each finished band on the printer:
// on Windows the band is a DIB section with its memory DC, blitted onto the
// printer DC.
#pragma once

#include <cstdint>
#include <new>

#include "platform/print_backend.h"
#include "scaler/uscale.h"

namespace tarnwick {

class ScalePrint : public UScale {
 public:
  ScalePrint();
  ~ScalePrint() override;

  // Frees what the page's previous image left: its band, unfinished or not,
  // and the scaler's buffers; the next image starts at its own top edge.
  void ReleaseImage();

  // After Setup: makes the band, `rows` rows of the scaled width, and
  // attaches it to the scaler. False, holding no band, when it cannot be had.
  bool CreateBand(int32_t rows);

  void ReleaseBand();

  // Feeds a chunk of source rows (FeedChunk); each band they finish goes on
  // the page.
  void DrawRows(const uint8_t* first, int32_t rowStep, int32_t rows);

  // Puts the first `rows` rows of the band at the image's next page row, as
  // far as they lie on the printable area.
  void OutputBand(int32_t width, int32_t rows) override;

  // Page objects come from the backend's memory; a failed allocation gives null.
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  int32_t magnify = 0;        // the band's drawing factor; 0 acts as 1
  int32_t pageRowOffset = 0;  // printer rows the image's earlier bands cover
  PrinterBand* band = nullptr;
  BandPixels bandPixels{};
  // The printable area in device pixels, from the page metrics at
  // placement; bands are drawn only where they can reach it.
  int32_t printableWidth = 0;
  int32_t printableHeight = 0;
};

}  // namespace tarnwick
