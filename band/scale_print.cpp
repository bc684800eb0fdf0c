// ScalePrint: the band's making, its cutting to the printable area and its
// release, and the allocators of the page object and of its scaler buffers.
#include "band/scale_print.h"

#include "band/band_clip.h"

namespace tarnwick {

ScalePrint::ScalePrint() : UScale(backend::ScalerMemory()) {}

ScalePrint::~ScalePrint() {
  ReleaseBand();
  Release();
}

void* ScalePrint::operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return backend::AllocatePage(bytes);
}

void ScalePrint::operator delete(void* block) noexcept {
  if (block) backend::FreePage(block);
}

void ScalePrint::operator delete(void* block, const std::nothrow_t&) noexcept {
  operator delete(block);
}

void ScalePrint::ReleaseImage() {
  ReleaseBand();
  Release();
  pageRowOffset = 0;
}

bool ScalePrint::CreateBand(int32_t rows) {
  band = backend::CreateBand(State().dstMaxX + 1, rows, &bandPixels);
  if (!band) return false;
  AttachBand(bandPixels.top, static_cast<int32_t>(bandPixels.rowStep), rows);
  return true;
}

void ScalePrint::DrawRows(const uint8_t* first, int32_t rowStep, int32_t rows) {
  FeedChunk(first, rowStep, rows);
}

void ScalePrint::OutputBand(int32_t width, int32_t rows) {
  // Factor 0 (a reduction, all of it the scaler's) draws at 1: the first
  // band of such an image goes on as a one-to-one stretch, later ones as
  // plain copies, which print the same pixels.
  const bool plainCopy = magnify == 1;
  if (magnify == 0) magnify = 1;
  BandSpan columns[3], lines[3];
  const int columnCount =
      ClipBandAxis(State().dstRect.left, width, magnify, printableWidth, columns);
  const int lineCount = ClipBandAxis(int64_t{State().dstRect.top} + pageRowOffset, rows, magnify,
                                     printableHeight, lines);
  BandPiece pieces[9];
  int pieceCount = 0;
  for (int i = 0; i < lineCount; ++i) {
    for (int j = 0; j < columnCount; ++j) {
      const BandSpan& c = columns[j];
      const BandSpan& l = lines[i];
      pieces[pieceCount++] =
          BandPiece{c.src, l.src, c.srcCount, l.srcCount, c.dst, l.dst, c.dstCount, l.dstCount};
    }
  }
  const FinishedBand finished{bandPixels.top, bandPixels.rowStep, width,  rows,
                              magnify,        plainCopy,          pieces, pieceCount};
  backend::DrawBand(*band, finished);
  pageRowOffset += magnify * rows;
}

void ScalePrint::ReleaseBand() {
  if (band) backend::ReleaseBand(band);
  band = nullptr;
  bandPixels = BandPixels{};
}

}  // namespace tarnwick
