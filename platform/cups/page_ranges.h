// Folding the page ranges of GTK's print dialog into the one range that a
// Windows print dialog reports.
//
// GTK lets the user type several ranges ("1-2,5,7-"); PRINTDLGW has room for
// one. The fold takes their hull, from the lowest first page to the highest
// last page, so that every page the user asked for is printed; the pages in
// the gaps are printed too, which is the lesser harm than dropping pages. The
// result is clamped to the pages offered, since GTK, unlike Windows, does not
// know the document's page count and accepts any number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::cups {

// One range as GTK reports it: 0-based, last -1 for a range open at its end.
struct PageSpan {
  int32_t first;
  int32_t last;
};

// 1-based, inclusive.
struct PageRange {
  int32_t from;
  int32_t to;
};

// With no spans at all the whole offered range. When minPage > maxPage (a
// document of no pages) nothing is clamped from above.
PageRange FoldPageRanges(const PageSpan* spans, size_t count, int32_t minPage, int32_t maxPage);

}  // namespace tarnwick::cups
