#include "platform/cups/page_ranges.h"

#include <algorithm>

namespace tarnwick::cups {

PageRange FoldPageRanges(const PageSpan* spans, size_t count, int32_t minPage, int32_t maxPage) {
  const bool bounded = minPage <= maxPage;
  if (count == 0 || spans == nullptr) return {minPage, bounded ? maxPage : minPage};
  // 64 bits: GTK's numbers are any int, and 1-based they can pass INT32_MAX.
  int64_t low = INT64_MAX, high = INT64_MIN;
  for (size_t i = 0; i < count; ++i) {
    int64_t first = int64_t{spans[i].first} + 1;
    // An open end runs to the last page offered (or, offered none, stays put).
    int64_t last = spans[i].last >= 0 ? int64_t{spans[i].last} + 1 : bounded ? maxPage : first;
    if (last < first) std::swap(first, last);
    low = std::min(low, first);
    high = std::max(high, last);
  }
  const int64_t top = bounded ? maxPage : INT32_MAX;
  low = std::clamp<int64_t>(low, minPage, top);
  high = std::clamp<int64_t>(high, low, top);
  return {static_cast<int32_t>(low), static_cast<int32_t>(high)};
}

}  // namespace tarnwick::cups
