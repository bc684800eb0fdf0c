// Image placement and row feeding: the image's rectangle is split into an
// integer magnification, which the printer blit performs, and a remainder,
// which the scaler performs; the rows then arrive in chunks from a direct
// buffer and go through the page's scaler into the band.
#include <limits>

#include "native/print_session.h"

namespace tarnwick {

namespace {

// The band holds at most about 1 MiB of pixels (3 bytes each, row padding
// not counted); taller images go through it band after band.
constexpr int32_t kBandBudgetBytes = 0x100000;

struct Placement {
  int32_t magnify;
  int32_t scaledWidth;
  int32_t scaledHeight;
};

// Checks what the scaler and the blits need of the caller's numbers, so that
// no size, edge or band computation can overflow.
bool Place(int32_t srcWidth, int32_t srcHeight, int32_t left, int32_t top, int32_t dstWidth,
           int32_t dstHeight, Placement* out) {
  if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return false;
  if (srcWidth > UScale::kMaxSourceSize || srcHeight > UScale::kMaxSourceSize) return false;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (int64_t(left) + dstWidth > kMax || int64_t(top) + dstHeight > kMax) return false;
  // The quotient of the widths, formed in double precision and truncated.
  const auto magnify = static_cast<int32_t>(double(dstWidth) / double(srcWidth));
  Placement p{magnify, dstWidth, dstHeight};
  if (magnify > 0) {
    p.scaledWidth = dstWidth / magnify;
    p.scaledHeight = dstHeight / magnify;
  }
  if (p.scaledHeight < 1) return false;
  if (p.scaledWidth > UScale::kMaxDestinationWidth ||
      p.scaledHeight > UScale::kMaxDestinationHeight) {
    return false;
  }
  *out = p;
  return true;
}

int32_t BandRows(const Placement& p) {
  const int32_t budget = kBandBudgetBytes / (p.scaledWidth * 3);
  if (budget > p.scaledHeight) return p.scaledHeight;
  return budget < 2 ? 2 : budget;
}

bool ImageReady(const ScalePrint& page) {
  return page.IsSetUp() && page.State().bandStart != nullptr;
}

}  // namespace

int32_t PrepareDrawing(int32_t srcWidth, int32_t srcHeight, int32_t left, int32_t top,
                       int32_t dstWidth, int32_t dstHeight) {
  PrintSession& s = Session();
  ScalePrint* page = s.currentPage;
  if (!page) return 0;
  // Whatever an earlier image on this page left, its unfinished band included.
  page->ReleaseBand();
  page->Release();
  page->pageRowOffset = 0;

  Placement placement;
  if (!Place(srcWidth, srcHeight, left, top, dstWidth, dstHeight, &placement)) {
    page->magnify = 0;
    return 0;
  }
  page->magnify = placement.magnify;

  // Obtains the printer and its DC on first use, and fresh metrics.
  const PageMetrics* metrics = QueryPageMetrics();
  page->printableWidth = metrics ? metrics->horzRes : 0;
  page->printableHeight = metrics ? metrics->vertRes : 0;

  const Rect src{0, 0, srcWidth, srcHeight};
  const Rect dst{left, top, left + placement.scaledWidth, top + placement.scaledHeight};
  if (page->Setup(src, dst) != 0) return 0;

  const int32_t bandRows = BandRows(placement);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = placement.scaledWidth;
  info.bmiHeader.biHeight = bandRows;  // positive: rows stored bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  page->bandBitmap = CreateDIBSection(s.printDlg.hDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  DIBSECTION section{};
  if (page->bandBitmap && bits && GetObjectW(page->bandBitmap, sizeof(section), &section) != 0) {
    page->bandDC = CreateCompatibleDC(s.printDlg.hDC);
  }
  if (!page->bandDC) {
    // Without a band or its memory DC no row could reach the page: the image
    // is not ready, and nothing of it is held.
    page->ReleaseBand();
    page->Release();
    return 0;
  }
  const int32_t stride = (section.dsBm.bmWidthBytes + 3) & ~3;
  // The top row of a bottom-up DIB is its last in memory: going down the
  // picture, the scaler steps backwards through the bitmap.
  page->AttachBand(static_cast<uint8_t*>(bits) + ptrdiff_t(bandRows - 1) * stride, -stride,
                   bandRows);
  return 1;
}

bool ImageAwaitsRows() {
  const PrintSession& s = Session();
  return s.printDlg.hDC && s.currentPage && ImageReady(*s.currentPage);
}

bool DrawBytes(const uint8_t* address, int64_t capacity, int32_t rowPitch, int32_t rows) {
  PrintSession& s = Session();
  if (!s.printDlg.hDC) return false;
  ScalePrint* page = s.currentPage;
  if (!page || !ImageReady(*page)) return false;
  if (!address || rows < 0) return false;
  const int32_t width = page->State().srcMaxX + 1;
  if (rowPitch < width || rowPitch > std::numeric_limits<int32_t>::max() / 3) return false;
  // The last row needs only its pixels, not a whole pitch.
  const int64_t needed = rows == 0 ? 0 : int64_t(rows - 1) * rowPitch * 3 + int64_t(width) * 3;
  if (capacity < needed) return false;
  if (rows == 0) return true;

  page->FeedChunk(address, rowPitch * 3, rows);
  return true;
}

}  // namespace tarnwick
