// The page geometry of a CUPS paper in device pixels: a pixel is printable
// only when it lies wholly inside the printable area, so the offsets round up
// and the far edges round down. Each row is worked out by hand from the
// paper in hundredths of a millimetre (2540 to the inch). And the runs in
// which a magnified image that the printable area cuts goes into the PDF.
#include <gtest/gtest.h>

#include "platform/cups/cups_platform.h"
#include "platform/cups/queues.h"

namespace tarnwick::cups {
namespace {

struct Case {
  const char* what;
  Paper paper;  // name, width, length, left, bottom, right, top
  int32_t dpiX, dpiY;
  bool landscape;
  platform::PageGeometry want;  // dpi, printable, physical, offsets
};

const Case kCases[] = {
    // 20990 * 300 / 2540 = 2479.13, 29704 * 300 / 2540 = 3508.35: both down.
    {"A4, no margins, 300 dpi",
     {"", 20990, 29704, 0, 0, 0, 0},
     300,
     300,
     false,
     {300, 300, 2479, 3508, 2479, 3508, 0, 0}},
    // 4958.27 x 7016.69.
    {"A4, no margins, 600 dpi",
     {"", 20990, 29704, 0, 0, 0, 0},
     600,
     600,
     false,
     {600, 600, 4958, 7016, 4958, 7016, 0, 0}},
    // Margins 423 = 49.96 px: offset 50; far edges (21590 - 423) = 2500.04 -> 2500 and
    // (27940 - 423) = 3250.04 -> 3250; so 2450 x 3200 (the fractions 2450.08 x 3200.08 lost).
    {"Letter, margins 423, 300 dpi",
     {"", 21590, 27940, 423, 423, 423, 423},
     300,
     300,
     false,
     {300, 300, 2450, 3200, 2550, 3300, 50, 50}},
    // Margins of exactly 30 and 60 px stay as they are.
    {"whole-pixel margins",
     {"", 21590, 27940, 254, 508, 254, 508},
     300,
     300,
     false,
     {300, 300, 2490, 3180, 2550, 3300, 30, 60}},
    // Different axes: 600 across, 300 along.
    {"600 x 300 dpi",
     {"", 21590, 27940, 423, 423, 423, 423},
     600,
     300,
     false,
     {600, 300, 4900, 3200, 5100, 3300, 100, 50}},
    // Landscape: the page's left is the paper's bottom (900 = 106.3 -> 107), its top the
    // paper's left (100 = 11.8 -> 12), its right the paper's top (300), its bottom the
    // paper's right (200): 27940 - 300 = 3264.6 -> 3264 minus 107; 21590 - 200 = 2526.4 ->
    // 2526 minus 12.
    {"Letter landscape, four margins",
     {"", 21590, 27940, 100, 900, 200, 300},
     300,
     300,
     true,
     {300, 300, 3157, 2514, 3300, 2550, 107, 12}},
    {"Letter portrait, four margins",
     {"", 21590, 27940, 100, 900, 200, 300},
     300,
     300,
     false,
     {300, 300, 2514, 3157, 2550, 3300, 12, 36}},
};

TEST(CupsGeometry, RoundsToWholePrintablePixels) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    platform::PageGeometry g = GeometryFor(c.paper, c.dpiX, c.dpiY, c.landscape);
    EXPECT_EQ(g.dpiX, c.want.dpiX);
    EXPECT_EQ(g.dpiY, c.want.dpiY);
    EXPECT_EQ(g.width, c.want.width);
    EXPECT_EQ(g.height, c.want.height);
    EXPECT_EQ(g.physicalWidth, c.want.physicalWidth);
    EXPECT_EQ(g.physicalHeight, c.want.physicalHeight);
    EXPECT_EQ(g.offsetX, c.want.offsetX);
    EXPECT_EQ(g.offsetY, c.want.offsetY);
  }
}

TEST(CupsGeometry, MarginsThatLeaveNothingGiveAnEmptyArea) {
  Paper paper{"", 1000, 1000, 600, 0, 600, 0};
  platform::PageGeometry g = GeometryFor(paper, 300, 300, false);
  EXPECT_EQ(g.width, 0);
  EXPECT_GT(g.height, 0);
}

struct RunCase {
  const char* what;
  int64_t origin, factor, firstSource, from, to;
  std::vector<Run> want;  // source, count, device, size
};

bool operator==(const Run& a, const Run& b) {
  return a.source == b.source && a.count == b.count && a.device == b.device && a.size == b.size;
}

TEST(CupsImageRuns, WholeSourcePixelsAndTheCutOnesApart) {
  const RunCase cases[] = {
      {"all visible, x3", 10, 3, 0, 10, 25, {{0, 5, 10, 15}}},
      {"cut at a source pixel's edge", 10, 3, 0, 13, 22, {{1, 3, 13, 9}}},
      // Source pixel 0 covers 10..12: 12 alone is visible; pixel 4 covers 22..24: 22, 23.
      {"cut inside the first and the last",
       10,
       3,
       0,
       12,
       24,
       {{0, 1, 12, 1}, {1, 3, 13, 9}, {4, 1, 22, 2}}},
      {"cut inside one pixel on both sides", 10, 7, 5, 12, 15, {{5, 1, 12, 3}}},
      {"two cut pixels, none whole", 0, 4, 0, 2, 6, {{0, 1, 2, 2}, {1, 1, 4, 2}}},
      {"left of the page (origin -4)", -4, 3, 0, 0, 11, {{1, 1, 0, 2}, {2, 3, 2, 9}}},
      {"factor 1", 5, 1, 2, 7, 9, {{4, 2, 7, 2}}},
  };

  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<cups::Run> got = Runs(c.origin, c.factor, c.firstSource, c.from, c.to);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i] == c.want[i])
          << "run " << i << ": " << got[i].source << "+" << got[i].count << " at " << got[i].device
          << "+" << got[i].size;
    }
  }
}

}  // namespace
}  // namespace tarnwick::cups
