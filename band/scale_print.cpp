// ScalePrint: band blits, band release, and the allocators of the page object
// and of its scaler buffers.
#include "band/scale_print.h"

namespace tarnwick {

namespace {

// The scaler's buffers are fixed, zero-filled global memory blocks.
void* GlobalBlockAlloc(size_t bytes, void*) { return GlobalAlloc(GPTR, bytes); }
void GlobalBlockFree(void* block, void*) { GlobalFree(block); }

const BlockAllocator kGlobalBlocks{GlobalBlockAlloc, GlobalBlockFree, nullptr};

}  // namespace

ScalePrint::ScalePrint(const HDC& printerDC)
    : UScale(kGlobalBlocks), magnify(0), pageRowOffset(0), bandBitmap(nullptr), bandDC(nullptr),
      printerDC_(printerDC) {}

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

void ScalePrint::OutputBand(uint8_t*, int32_t, int32_t width, int32_t rows) {
  // From the first band on the band bitmap stays selected; the previous
  // object is not needed back, since the memory DC is deleted before it.
  SelectObject(bandDC, bandBitmap);
  const int x = dstRect.left;
  const int y = dstRect.top + pageRowOffset;
  if (magnify == 1) {
    BitBlt(printerDC_, x, y, width, rows, bandDC, 0, 0, SRCCOPY);
  } else {
    if (magnify == 0) magnify = 1;
    StretchBlt(printerDC_, x, y, magnify * width, magnify * rows, bandDC, 0, 0, width, rows,
               SRCCOPY);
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
