// ScalePrint: the band's making, blits and release, and the allocators of the
// page object and of its scaler buffers.
#include "band/scale_print.h"

#include "band/band_clip.h"

namespace tarnwick {

namespace {

// The scaler's buffers are fixed, zero-filled global memory blocks.
void* GlobalBlockAlloc(size_t bytes, void*) { return GlobalAlloc(GPTR, bytes); }
void GlobalBlockFree(void* block, void*) { GlobalFree(block); }

const BlockAllocator kGlobalBlocks{GlobalBlockAlloc, GlobalBlockFree, nullptr};

}  // namespace

ScalePrint::ScalePrint() : UScale(kGlobalBlocks) {}

ScalePrint::~ScalePrint() {
  ReleaseBand();
  Release();
}

void* ScalePrint::operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void ScalePrint::operator delete(void* block) noexcept {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

void ScalePrint::operator delete(void* block, const std::nothrow_t&) noexcept {
  operator delete(block);
}

void ScalePrint::ReleaseImage() {
  ReleaseBand();
  Release();
  pageRowOffset = 0;
}

bool ScalePrint::CreateBand(HDC printerDC, int32_t rows) {
  const int32_t width = State().dstMaxX + 1;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = rows;  // positive: rows stored bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bandBitmap = CreateDIBSection(printerDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  DIBSECTION section{};
  if (bandBitmap && bits && GetObjectW(bandBitmap, sizeof(section), &section) != 0) {
    bandDC = CreateCompatibleDC(printerDC);
  }
  if (!bandDC) {
    ReleaseBand();
    return false;
  }
  const int32_t stride = (section.dsBm.bmWidthBytes + 3) & ~3;
  // The top row of a bottom-up DIB is its last in memory: going down the
  // picture, the scaler steps backwards through the bitmap.
  AttachBand(static_cast<uint8_t*>(bits) + ptrdiff_t(rows - 1) * stride, -stride, rows);
  return true;
}

void ScalePrint::DrawRows(HDC printerDC, const uint8_t* first, int32_t rowStep, int32_t rows) {
  printerDC_ = printerDC;
  FeedChunk(first, rowStep, rows);
  printerDC_ = nullptr;
}

void ScalePrint::OutputBand(int32_t width, int32_t rows) {
  // Selected for every band. What it displaces is not put back: ReleaseBand
  // deletes the memory DC first, which leaves the bitmap free to delete.
  SelectObject(bandDC, bandBitmap);
  const bool plainCopy = magnify == 1;
  if (magnify == 0) magnify = 1;
  BandSpan columns[3], lines[3];
  const int columnCount =
      ClipBandAxis(State().dstRect.left, width, magnify, printableWidth, columns);
  const int lineCount = ClipBandAxis(int64_t{State().dstRect.top} + pageRowOffset, rows, magnify,
                                     printableHeight, lines);
  for (int i = 0; i < lineCount; ++i) {
    for (int j = 0; j < columnCount; ++j) {
      const BandSpan& c = columns[j];
      const BandSpan& l = lines[i];
      if (plainCopy) {
        BitBlt(printerDC_, c.dst, l.dst, c.dstCount, l.dstCount, bandDC, c.src, l.src, SRCCOPY);
      } else {
        StretchBlt(printerDC_, c.dst, l.dst, c.dstCount, l.dstCount, bandDC, c.src, l.src,
                   c.srcCount, l.srcCount, SRCCOPY);
      }
    }
  }
  pageRowOffset += magnify * rows;
}

void ScalePrint::ReleaseBand() {
  if (bandDC) DeleteDC(bandDC);
  if (bandBitmap) DeleteObject(bandBitmap);
  bandDC = nullptr;
  bandBitmap = nullptr;
}

}  // namespace tarnwick
