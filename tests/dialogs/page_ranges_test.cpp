// The fold of GTK's page ranges into one range of offered pages.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/cups/page_ranges.h"

namespace tarnwick::cups {
namespace {

TEST(FoldPageRanges, TakesTheHullClampedToTheOfferedPages) {
  struct Case {
    const char* typed;  // what the user typed, for the failure message
    // Zero-based and inclusive at both ends, while the pages below count from 1: {1, 2} means
    // pages 2 to 3. An end of -1 runs to maxPage.
    std::vector<PageSpan> spans;
    int32_t minPage, maxPage;
    PageRange expected;
  };
  // With maxPage below minPage nothing is clamped, so {1, 2} gives 2 to 3; INT_MAX must then stay
  // as it is, because the step to one-based pages would overflow.
  const Case cases[] = {
      {"2-3", {{1, 2}}, 1, 5, {2, 3}},
      {"4", {{3, 3}}, 1, 5, {4, 4}},
      {"1-2,5", {{0, 1}, {4, 4}}, 1, 9, {1, 5}},
      {"7,2-3 (any order)", {{6, 6}, {1, 2}}, 1, 9, {2, 7}},
      {"3- (open end)", {{2, -1}}, 1, 8, {3, 8}},
      {"5-3 (reversed)", {{4, 2}}, 1, 9, {3, 5}},
      {"2-20 beyond the last page", {{1, 19}}, 1, 5, {2, 5}},
      {"8-9 all beyond the last page", {{7, 8}}, 1, 5, {5, 5}},
      {"nothing typed", {}, 1, 5, {1, 5}},
      {"a document of no pages", {{1, 2}}, 1, 0, {2, 3}},
      {"huge numbers", {{INT_MAX - 1, INT_MAX}}, 1, 70, {70, 70}},
      {"huge numbers, no pages offered", {{INT_MAX, INT_MAX}}, 1, 0, {INT_MAX, INT_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // An empty vector's data() may be null, so with a count of 0 the result has to come from
    // minPage and maxPage alone.
    const PageRange r = FoldPageRanges(c.spans.data(), c.spans.size(), c.minPage, c.maxPage);
    EXPECT_EQ(r.from, c.expected.from);
    EXPECT_EQ(r.to, c.expected.to);
  }
}

}  // namespace
}  // namespace tarnwick::cups
