// Images placed partly or wholly off the printable area: the band sink blits
// only what can reach the page, never a coordinate or extent beyond it, and
// the page shows exactly what the whole image, placed where it fits, shows at
// the same place.
#include <limits>

#include "band/band_clip.h"
#include "session_fixture.h"

namespace tarnwick::testing {
namespace {

struct Printout {
  standin::Raster page;
  std::vector<standin::BlitRecord> blits;
  int32_t bandWidth = 0, bandRows = 0;
};

// One image on one page of a printer of the given size.
Printout PrintImageOn(int32_t pageW, int32_t pageH, const Image& image, int32_t left, int32_t top,
                      int32_t dstW, int32_t dstH) {
  standin::Config config = SessionConfig();
  config.printers[0].widthPx = pageW;
  config.printers[0].heightPx = pageH;
  FreshLoad(config);
  Printout out;
  OpenPage();
  EXPECT_EQ(PrepareDrawing(image.width, image.height, left, top, dstW, dstH), 1);
  if (!Session().currentPage->State().bandStart) return out;
  out.bandWidth = Session().currentPage->State().dstMaxX + 1;
  out.bandRows = Session().currentPage->State().bandRows;
  EXPECT_TRUE(Feed(image, {37, 500}));
  out.blits = standin::BlitCalls();
  EXPECT_TRUE(EndPage());
  EXPECT_TRUE(EndDoc());
  if (const standin::Raster* page = standin::LastPageRaster()) out.page = *page;
  return out;
}

bool SamePixel(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Every blit lies on the page, reads inside the band, and keeps the band's
// magnification on whole source pixels.
void ExpectBlitsOnThePage(const Printout& p, int32_t factor) {
  for (const standin::BlitRecord& b : p.blits) {
    SCOPED_TRACE(::testing::Message()
                 << "blit at " << b.x << "," << b.y << " size " << b.width << "x" << b.height);
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.y, 0);
    EXPECT_GE(b.width, 1);
    EXPECT_GE(b.height, 1);
    EXPECT_LE(int64_t{b.x} + b.width, p.page.width);
    EXPECT_LE(int64_t{b.y} + b.height, p.page.height);
    EXPECT_GE(b.srcX, 0);
    EXPECT_GE(b.srcY, 0);
    EXPECT_LE(b.srcX + b.srcWidth, p.bandWidth);
    EXPECT_LE(b.srcY + b.srcHeight, p.bandRows);
    // A cut source pixel is blitted alone onto what is visible of it.
    EXPECT_TRUE(b.width == factor * b.srcWidth || (b.srcWidth == 1 && b.width < factor));
    EXPECT_TRUE(b.height == factor * b.srcHeight || (b.srcHeight == 1 && b.height < factor));
  }
}

class ClippingTest : public SessionTest {};

// The 400 x 300 page against the same image printed whole on a page of the
// image's own size: each page pixel is the reference pixel at the same place
// relative to the image, or white where the image is not.
TEST_F(ClippingTest, PartlyVisibleImagesMatchTheWholeImage) {
  struct Case {
    const char* name;
    int32_t srcW, srcH, left, top, dstW, dstH;
    int32_t factor, bands;  // blit magnification, bands of the image
  };
  const Case cases[] = {
      {"1: fully off left", 40, 30, -40, 100, 40, 30, 1, 1},
      {"1: fully off right", 40, 30, 400, 100, 40, 30, 1, 1},
      {"1: fully off top", 40, 30, 100, -30, 40, 30, 1, 1},
      {"1: fully off bottom", 40, 30, 100, 300, 40, 30, 1, 1},
      {"1: partly left", 40, 30, -25, 100, 40, 30, 1, 1},
      {"1: partly right", 40, 30, 380, 100, 40, 30, 1, 1},
      {"1: partly top", 40, 30, 100, -20, 40, 30, 1, 1},
      {"1: partly bottom", 40, 30, 100, 290, 40, 30, 1, 1},
      {"1: over all four edges", 500, 350, -50, -20, 500, 350, 1, 1},
      {"1: bands above, across and below the page", 350, 2000, 20, -1500, 350, 2000, 1, 3},
      {"1: first band across the top", 350, 2000, 20, -990, 350, 2000, 1, 3},
      {"0: reduced, partly right and bottom", 60, 50, 370, 280, 45, 40, 1, 1},
      {"3: cut inside a pixel, left", 40, 30, -61, 10, 125, 95, 3, 1},
      {"3: cut inside a pixel, right and bottom", 40, 30, 350, 250, 125, 95, 3, 1},
      {"3: cut inside a pixel, top", 40, 30, 10, -50, 125, 95, 3, 1},
      {"3: two bands, cut on all sides", 1200, 400, -3500, -800, 3600, 1200, 3, 2},
      {"3: fully off left", 40, 30, -123, 10, 125, 95, 3, 1},
      {"150: one pixel over the whole page", 5, 4, -700, -500, 750, 600, 150, 1},
      {"150: cut right and bottom", 5, 4, 300, 200, 750, 600, 150, 1},
      {"150: corner pixel only", 5, 4, -745, -595, 750, 600, 150, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = PatternImage(c.srcW, c.srcH, 3);
    const Printout whole = PrintImageOn(c.dstW, c.dstH, image, 0, 0, c.dstW, c.dstH);
    ASSERT_EQ(whole.page.width, c.dstW);
    const Printout cut = PrintImageOn(400, 300, image, c.left, c.top, c.dstW, c.dstH);
    ASSERT_EQ(cut.page.width, 400);
    ASSERT_EQ(cut.page.height, 300);
    ASSERT_EQ(whole.blits.size(), size_t(c.bands)) << "the reference is printed whole";
    ExpectBlitsOnThePage(cut, c.factor);
    static const uint8_t kWhite[3] = {255, 255, 255};
    int64_t visible = 0;
    for (int32_t y = 0; y < 300; ++y) {
      for (int32_t x = 0; x < 400; ++x) {
        const int32_t rx = x - c.left, ry = y - c.top;
        const bool inside = rx >= 0 && rx < c.dstW && ry >= 0 && ry < c.dstH;
        visible += inside;
        const uint8_t* expected = inside ? whole.page.Pixel(rx, ry) : kWhite;
        ASSERT_TRUE(SamePixel(cut.page.Pixel(x, y), expected)) << "pixel " << x << "," << y;
      }
    }
    if (visible == 0) {
      EXPECT_TRUE(cut.blits.empty()) << "nothing of it is on the page";
    }
  }
}

// Placements at the edges of 32-bit coordinates, where the whole image
// cannot be printed for reference: an image of the destination's size in
// whole multiples is copied unchanged by the scaler, so the page shows each
// source pixel as a block of factor x factor device pixels.
TEST_F(ClippingTest, HugePlacementsShowTheirVisiblePixels) {
  constexpr int32_t kTwo30 = int32_t{1} << 30;
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    int32_t srcW, srcH, left, top, dstW, dstH;
  };
  // 2^30 + 500 over 1000 source pixels: factor 1073742, right edge at 176.
  const Case cases[] = {
      {"last column from 2^30 to the left", 1000, 3, -kTwo30, 10, kTwo30 + 500, 3 * 1073742},
      {"last row from 2^30 above", 1000, 1000, 0, -kTwo30, kTwo30 + 500, kTwo30 + 500},
      {"both", 1000, 1000, -kTwo30, -kTwo30, kTwo30 + 500, kTwo30 + 500},
      {"first column of 10^9", 1000, 2, 300, 250, 1000000000, 2000000},
      {"one pixel up to the last coordinate", 1, 1, -5, -5, kMax - 5, kMax - 5},
      {"two pixels of almost 2^30, cut on both sides", 2, 2, -kTwo30 + 3, -kTwo30 + 100,
       2 * (kTwo30 - 1), 2 * (kTwo30 - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = PatternImage(c.srcW, c.srcH, 5);
    const Printout cut = PrintImageOn(400, 300, image, c.left, c.top, c.dstW, c.dstH);
    ASSERT_EQ(cut.page.width, 400);
    const int64_t factor = c.dstW / c.srcW;
    ASSERT_EQ(c.dstH / factor, c.srcH) << "the scaler copies the image unchanged";
    ExpectBlitsOnThePage(cut, int32_t(factor));
    static const uint8_t kWhite[3] = {255, 255, 255};
    for (int32_t y = 0; y < 300; ++y) {
      for (int32_t x = 0; x < 400; ++x) {
        const int64_t sx = (int64_t{x} - c.left) / factor, sy = (int64_t{y} - c.top) / factor;
        const bool inside = x >= c.left && y >= c.top && sx < c.srcW && sy < c.srcH;
        const uint8_t* expected =
            inside ? image.bytes.data() + (sy * image.pitch + sx) * 3 : kWhite;
        ASSERT_TRUE(SamePixel(cut.page.Pixel(x, y), expected)) << "pixel " << x << "," << y;
      }
    }
  }
}

// The split of one axis, worked out by hand.
TEST(ClipBandAxis, SpansAtTheEdges) {
  struct Case {
    const char* name;
    int64_t origin;
    int32_t count, factor, limit;
    std::vector<BandSpan> spans;
  };
  const auto span = [](int32_t s, int32_t sc, int32_t d, int32_t dc) {
    return BandSpan{s, sc, d, dc};
  };
  const Case cases[] = {
      {"inside", 10, 5, 3, 100, {span(0, 5, 10, 15)}},
      {"exactly the page", 0, 10, 10, 100, {span(0, 10, 0, 100)}},
      {"off before", -15, 5, 3, 100, {}},
      {"off after", 100, 5, 3, 100, {}},
      {"empty band", 0, 0, 3, 100, {}},
      {"cut before, at a pixel edge", -6, 5, 3, 100, {span(2, 3, 0, 9)}},
      {"cut before, inside a pixel", -7, 5, 3, 100, {span(2, 1, 0, 2), span(3, 2, 2, 6)}},
      {"cut after, inside a pixel", 95, 5, 3, 100, {span(0, 1, 95, 3), span(1, 1, 98, 2)}},
      {"cut after, at a pixel edge", 94, 5, 3, 100, {span(0, 2, 94, 6)}},
      {"cut on both sides",
       -1,
       40,
       3,
       100,
       {span(0, 1, 0, 2), span(1, 32, 2, 96), span(33, 1, 98, 2)}},
      {"one pixel over the whole page", -50, 3, 200, 100, {span(0, 1, 0, 100)}},
      {"two pixels, both cut", -150, 3, 200, 100, {span(0, 1, 0, 50), span(1, 1, 50, 50)}},
      {"factor 1 is never cut", -3, 10, 1, 5, {span(3, 5, 0, 5)}},
      {"far before, last pixel visible",
       -(int64_t{1} << 30),
       1000,
       1073742,
       2479,
       {span(999, 1, 0, 176)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandSpan spans[3];
    const int n = ClipBandAxis(c.origin, c.count, c.factor, c.limit, spans);
    ASSERT_EQ(size_t(n), c.spans.size());
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(spans[i].src, c.spans[i].src) << i;
      EXPECT_EQ(spans[i].srcCount, c.spans[i].srcCount) << i;
      EXPECT_EQ(spans[i].dst, c.spans[i].dst) << i;
      EXPECT_EQ(spans[i].dstCount, c.spans[i].dstCount) << i;
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
