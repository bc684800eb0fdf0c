// The Win32 backend's documents, pages and bands: the spooler's document on
// the printer DC, its pages, and each band a 24-bit DIB section selected into
// a memory DC and blitted onto the page; the page object from the process
// heap and the scaler's buffers from global memory.
#include <vector>

#include "platform/print_backend.h"
#include "platform/win32/win32_backend.h"

namespace tarnwick {

namespace backend {

namespace {

static_assert(sizeof(DOCINFOW) == (sizeof(void*) == 8 ? 40 : 20), "DOCINFOW layout");

HDC PrinterDC() { return win32::Printer().printDlg.hDC; }

// The scaler's buffers are fixed, zero-filled global memory blocks.
void* GlobalBlockAlloc(size_t bytes, void*) { return GlobalAlloc(GPTR, bytes); }
void GlobalBlockFree(void* block, void*) { GlobalFree(block); }

const BlockAllocator kGlobalBlocks{GlobalBlockAlloc, GlobalBlockFree, nullptr};

void DeleteBandObjects(PrinterBand& band) {
  // The memory DC first, which leaves the bitmap selected nowhere.
  if (band.bandDC) DeleteDC(band.bandDC);
  if (band.bandBitmap) DeleteObject(band.bandBitmap);
  band.bandDC = nullptr;
  band.bandBitmap = nullptr;
}

}  // namespace

bool StartDocument(const char16_t* name, size_t length) {
  // The name comes from the caller: copy it, zero-terminated, for the spooler.
  std::vector<WCHAR> docName(name, name + length);
  docName.push_back(0);
  const HDC dc = PrinterDC();
  if (!dc) return false;
  DOCINFOW info{};
  info.cbSize = sizeof(DOCINFOW);
  info.lpszDocName = docName.data();
  info.lpszOutput = nullptr;
  info.lpszDatatype = nullptr;
  info.fwType = 0;
  return StartDocW(dc, &info) != SP_ERROR;
}

// The spooler reports a failure as zero or below (SP_ERROR), which must not
// read as success.
bool EndDocument() { return EndDoc(PrinterDC()) > 0; }

bool StartPage() { return ::StartPage(PrinterDC()) > 0; }

bool EndPage() { return ::EndPage(PrinterDC()) > 0; }

// The spooler tells a failure only at the end of a page or the document.
bool DocumentFailed() { return false; }

PrinterBand* CreateBand(int32_t width, int32_t rows, BandPixels* pixels) {
  const HDC printerDC = PrinterDC();
  PrinterBand* band = new (std::nothrow) PrinterBand();
  if (!band) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = rows;  // positive: rows stored bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  band->bandBitmap = CreateDIBSection(printerDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  DIBSECTION section{};
  if (band->bandBitmap && bits && GetObjectW(band->bandBitmap, sizeof(section), &section) != 0) {
    band->bandDC = CreateCompatibleDC(printerDC);
  }
  if (!band->bandDC) {
    DeleteBandObjects(*band);
    delete band;
    return nullptr;
  }
  const ptrdiff_t stride = (section.dsBm.bmWidthBytes + 3) & ~3;
  // The top row of a bottom-up DIB is its last in memory: going down the
  // picture, the scaler steps backwards through the bitmap.
  *pixels = BandPixels{static_cast<uint8_t*>(bits) + ptrdiff_t(rows - 1) * stride, -stride};
  return band;
}

void DrawBand(PrinterBand& band, const FinishedBand& finished) {
  // Selected for every band. What it displaces is not put back: the memory
  // DC is deleted first, which leaves the bitmap free to delete.
  SelectObject(band.bandDC, band.bandBitmap);
  const HDC printerDC = PrinterDC();
  for (int i = 0; i < finished.pieceCount; ++i) {
    const BandPiece& p = finished.pieces[i];
    if (finished.plainCopy) {
      BitBlt(printerDC, p.dstX, p.dstY, p.dstWidth, p.dstHeight, band.bandDC, p.srcX, p.srcY,
             SRCCOPY);
    } else {
      StretchBlt(printerDC, p.dstX, p.dstY, p.dstWidth, p.dstHeight, band.bandDC, p.srcX, p.srcY,
                 p.srcWidth, p.srcHeight, SRCCOPY);
    }
  }
}

void ReleaseBand(PrinterBand* band) {
  DeleteBandObjects(*band);
  delete band;
}

void* AllocatePage(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void FreePage(void* block) { HeapFree(GetProcessHeap(), 0, block); }

const BlockAllocator& ScalerMemory() { return kGlobalBlocks; }

}  // namespace backend
}  // namespace tarnwick
