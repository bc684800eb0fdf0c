// ScalePrint: the scaler that prints.
//
// It writes the scaled rows into a band bitmap of its own and, whenever the
// scaler finishes a band, copies it onto the page under the previous one,
// stretched by the image's whole-number magnification. The session keeps one
// per open page, allocated from the process heap; it owns the band bitmap
// and its memory DC, and through UScale the scaler's global-memory buffers.
// The printer DC is not its to keep: each call that draws is handed it.
#pragma once

#include <cstdint>
#include <new>

#include "platform/win32.h"
#include "scaler/uscale.h"

namespace tarnwick {

class ScalePrint : public UScale {
 public:
  ScalePrint();
  ~ScalePrint() override;

  // Frees what the page's previous image left: its band, unfinished or not,
  // and the scaler's buffers; the next image starts at its own top edge.
  void ReleaseImage();

  // After Setup: makes the band, a 24-bit bottom-up DIB section of the scaled
  // width and `rows` rows compatible with printerDC, and its memory DC, and
  // attaches it to the scaler. False, holding no band, when either cannot be
  // had.
  bool CreateBand(HDC printerDC, int32_t rows);

  // Deletes the memory DC, then the band bitmap (no longer selected anywhere).
  void ReleaseBand();

  // Feeds a chunk of source rows (FeedChunk); each band they finish is
  // blitted onto printerDC.
  void DrawRows(HDC printerDC, const uint8_t* first, int32_t rowStep, int32_t rows);

  // Blits the first `rows` rows of the band at the image's next page row,
  // as far as they lie on the printable area (see band_clip.h).
  void OutputBand(int32_t width, int32_t rows) override;

  // Page objects come from the process heap; a failed allocation gives null.
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  int32_t magnify = 0;        // blit factor; 0 acts as 1
  int32_t pageRowOffset = 0;  // printer rows the image's earlier bands cover
  HBITMAP bandBitmap = nullptr;
  HDC bandDC = nullptr;
  // The printer DC's printable area in device pixels, from the page metrics
  // at placement; bands are blitted only where they can reach it.
  int32_t printableWidth = 0;
  int32_t printableHeight = 0;

 private:
  // The DC of the DrawRows call in progress, null between calls.
  HDC printerDC_ = nullptr;
};

}  // namespace tarnwick
