// The page geometry of a CUPS paper in device pixels: a pixel is printable
// only when it lies wholly inside the printable area, so the offsets round up
// and the far edges round down. Each row is worked out by hand from the
// paper in hundredths of a millimetre (2540 to the inch).
#include <gtest/gtest.h>

#include "platform/cups/queues.h"

namespace tarnwick::cups {
namespace {

struct Case {
  const char* what;
  Paper paper;  // name, width, length, left, bottom, right, top
  int32_t dpiX, dpiY;
  bool landscape;
  PageGeometry want;  // dpi, printable, physical, offsets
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
    // Landscape at 600 x 300 dpi: the page's width lies along the feed (300 dpi), its
    // height across it (600 dpi); its left is the paper's bottom (423 = 49.96 -> 50), its
    // top the paper's left (423 = 99.9 -> 100).
    {"600 x 300 dpi landscape",
     {"", 21590, 27940, 423, 423, 423, 423},
     600,
     300,
     true,
     {300, 600, 3200, 4900, 3300, 5100, 50, 100}},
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
    PageGeometry g = GeometryFor(c.paper, c.dpiX, c.dpiY, c.landscape);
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
  PageGeometry g = GeometryFor(paper, 300, 300, false);
  EXPECT_EQ(g.width, 0);
  EXPECT_GT(g.height, 0);
}

}  // namespace
}  // namespace tarnwick::cups
