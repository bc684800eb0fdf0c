// Splitting a band's blit at the page's edges, at whole source pixels.
#include "band/band_clip.h"

#include <algorithm>

namespace tarnwick {

int ClipBandAxis(int64_t origin, int32_t count, int32_t factor, int32_t limit, BandSpan spans[3]) {
  if (count < 1 || factor < 1 || limit < 1) return 0;
  const int64_t end = origin + int64_t{count} * factor;
  const int64_t first = std::max<int64_t>(origin, 0);  // visible device pixels [first, last)
  const int64_t last = std::min<int64_t>(end, limit);
  if (first >= last) return 0;

  // Source pixels that touch the visible range: [head, tail].
  const int64_t head = (first - origin) / factor;
  const int64_t tail = (last - 1 - origin) / factor;
  const auto startOf = [&](int64_t pixel) { return origin + pixel * factor; };
  const auto span = [](int64_t src, int64_t srcCount, int64_t dst, int64_t dstCount) {
    return BandSpan{static_cast<int32_t>(src), static_cast<int32_t>(srcCount),
                    static_cast<int32_t>(dst), static_cast<int32_t>(dstCount)};
  };

  int n = 0;
  int64_t whole = head;  // first wholly visible source pixel
  if (startOf(head) < first || startOf(head + 1) > last) {
    // The first pixel is cut by the page's edge (on either side, when it is
    // the only one).
    spans[n++] = span(head, 1, first, std::min(startOf(head + 1), last) - first);
    whole = head + 1;
  }
  if (whole > tail) return n;
  const bool tailCut = startOf(tail + 1) > last;
  const int64_t wholeEnd = tailCut ? tail : tail + 1;  // one past the last whole pixel
  if (wholeEnd > whole) {
    spans[n++] = span(whole, wholeEnd - whole, startOf(whole), (wholeEnd - whole) * factor);
  }
  if (tailCut) spans[n++] = span(tail, 1, startOf(tail), last - startOf(tail));
  return n;
}

}  // namespace tarnwick
