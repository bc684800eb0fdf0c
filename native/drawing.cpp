// Placing an image on the page and feeding it its rows. A printer's band
// stretches only by whole numbers, so the placement divides the stretch in
// two: its whole part goes to the band's drawing, what is left to the scaler. The rows then come
// in chunks from a direct buffer and pass through the page's ScalePrint,
// which prints every band they fill.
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

}  // namespace

int32_t PrepareDrawing(int32_t srcWidth, int32_t srcHeight, int32_t left, int32_t top,
                       int32_t dstWidth, int32_t dstHeight) {
  PrintSession& s = Session();
  ScalePrint* page = s.currentPage;
  if (!page) return 0;
  page->ReleaseImage();

  Placement placement;
  if (!Place(srcWidth, srcHeight, left, top, dstWidth, dstHeight, &placement)) {
    page->magnify = 0;
    return 0;
  }
  page->magnify = placement.magnify;
  // Obtains the printer on first use, and fresh metrics.
  const PageMetrics* metrics = QueryPageMetrics();
  page->printableWidth = metrics ? metrics->horzRes : 0;
  page->printableHeight = metrics ? metrics->vertRes : 0;

  const Rect src{0, 0, srcWidth, srcHeight};
  const Rect dst{left, top, left + placement.scaledWidth, top + placement.scaledHeight};
  if (page->Setup(src, dst) != 0) return 0;

  if (!page->CreateBand(BandRows(placement))) {
    // Without a band no row could reach the page: the image is not ready,
    // and nothing of it is held.
    page->Release();
    return 0;
  }
  return 1;
}

bool DrawBytes(const uint8_t* address, int64_t capacity, int32_t rowPitch, int32_t rows) {
  if (!ImageAwaitsRows()) return false;
  ScalePrint* page = Session().currentPage;
  if (!address || rows < 0) return false;
  const int32_t width = page->State().srcMaxX + 1;
  if (rowPitch < width || rowPitch > std::numeric_limits<int32_t>::max() / 3) return false;
  // The last row needs only its pixels, not a whole pitch.
  const int64_t needed = rows == 0 ? 0 : int64_t(rows - 1) * rowPitch * 3 + int64_t(width) * 3;
  if (capacity < needed) return false;
  // A document that has failed takes no rows: they would print nowhere.
  if (backend::DocumentFailed()) return false;
  if (rows == 0) return true;

  page->DrawRows(address, rowPitch * 3, rows);
  return !backend::DocumentFailed();
}

}  // namespace tarnwick
