// Images on the page: placement, magnification, bands and their blits, the
// pixels that reach the page, and the checks on what the caller hands over.
#include <limits>

#include "session_fixture.h"

namespace tarnwick::testing {
namespace {

standin::Config WidePrinterConfig() {
  standin::Config config = SessionConfig();
  config.printers[0].widthPx = 10500;
  config.printers[0].heightPx = 1300;
  return config;
}

class DrawingTest : public SessionTest {};

// PrepareDrawing splits the enlargement in two: magnify is dstW / srcW rounded down, and the
// scaler makes dstW / magnify by dstH / magnify, also rounded down. For 100 x 80 to 350 x 300 that
// is magnify 3 and 116 x 100, so the blit covers 348 x 300. With magnify 0 the scaler makes the
// full destination size.
TEST_F(DrawingTest, MagnifyAndScaledSize) {
  struct Case {
    int32_t srcW, srcH, dstW, dstH;
    int32_t magnify, scaledW, scaledH, bandRows;
  };
  const Case cases[] = {
      {100, 80, 350, 300, 3, 116, 100, 100},  // one band
      {100, 80, 80, 60, 0, 80, 60, 60},       // reduction: the scaler does it all
      {100, 80, 100, 80, 1, 100, 80, 80},     // same width
      {100, 50, 201, 101, 2, 100, 50, 50},    // the blit prints 200 x 100
      {100, 50, 250, 100, 2, 125, 50, 50},    // scaler 100 -> 125, blit doubles
      {10, 1000, 100, 200, 10, 10, 20, 20},   // height reduced, both axes x10
      {1000, 300, 1000, 300, 1, 1000, 300, 300},
      {1000, 349, 1000, 349, 1, 1000, 349, 349},
      {1000, 1000, 1000, 1000, 1, 1000, 1000, 349},
      {174763, 3, 174763, 3, 1, 174763, 3, 2},  // budget below 2
  };
  OpenPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH);
    ASSERT_EQ(PrepareDrawing(c.srcW, c.srcH, 30, 40, c.dstW, c.dstH), 1);
    const ScalePrint& page = *S().currentPage;
    EXPECT_EQ(page.magnify, c.magnify);
    EXPECT_EQ(page.State().dstMaxX + 1, c.scaledW);
    EXPECT_EQ(page.State().dstMaxY + 1, c.scaledH);
    EXPECT_EQ(page.State().dstRect.left, 30);
    EXPECT_EQ(page.State().dstRect.top, 40);
    // The corner is a page position but the extent is in scaled pixels: the first case ends at 30
    // + 116 = 146, not at 30 + 350.
    EXPECT_EQ(page.State().dstRect.right, 30 + c.scaledW);
    EXPECT_EQ(page.State().dstRect.bottom, 40 + c.scaledH);
    // The band heights match 1048576 bytes divided by the stride: 1000 pixels make a stride of
    // 3000, so 349 rows fit, and a shorter image gets just its own rows. At 174763 pixels the
    // stride is 524292 and the division gives 1, yet the band still has 2 rows.
    EXPECT_EQ(page.State().bandRows, c.bandRows);
    EXPECT_EQ(page.pageRowOffset, 0);
    // Three bytes a pixel, rounded up to a multiple of 4: 125 pixels are 375 bytes and take 376.
    const int32_t stride = (c.scaledW * 3 + 3) & ~3;
    EXPECT_EQ(page.State().dstRowStep, -stride);
    EXPECT_EQ(page.State().dstPixelStep, 3);
    DIBSECTION section{};
    ASSERT_NE(GetObjectW(page.band->bandBitmap, sizeof(section), &section), 0);
    EXPECT_EQ(section.dsBm.bmWidth, c.scaledW);
    EXPECT_EQ(section.dsBm.bmHeight, c.bandRows);
    EXPECT_EQ(section.dsBmih.biHeight, c.bandRows) << "bottom-up";
    // A bottom-up bitmap keeps its top row last in memory, so writing starts at the last row and
    // steps back by one stride. For 116 x 100 the start lies 99 * 348 = 34452 bytes past bmBits.
    EXPECT_EQ(page.State().bandStart,
              static_cast<uint8_t*>(section.dsBm.bmBits) + ptrdiff_t(c.bandRows - 1) * stride);
    EXPECT_EQ(page.State().dstRow, page.State().bandStart);
    EXPECT_NE(page.band->bandDC, nullptr);
  }
  EXPECT_EQ(standin::LiveHandles().bitmap, 1) << "each image releases the one before";
}

TEST_F(DrawingTest, BandStrideIsPaddedToFourBytes) {
  OpenPage();
  // The widths need 1, 1, 0 and 3 bytes of padding; width 7, for one, has 21 bytes of pixels in a
  // stride of 24.
  for (const auto& [width, stride] : {std::pair{1, 4}, {5, 16}, {4, 12}, {7, 24}}) {
    ASSERT_EQ(PrepareDrawing(width, 2, 0, 0, width, 2), 1);
    EXPECT_EQ(S().currentPage->State().dstRowStep, -stride) << width;
  }
}

// Each band of an image lands right under the one before, stretched by magnify;
// magnify 0 is a first StretchBlt at factor 1, then BitBlt.
TEST_F(DrawingTest, BandsLandBelowEachOther) {
  struct Case {
    const char* name;
    int32_t srcW, srcH, left, top, dstW, dstH;
    std::vector<int32_t> bandRows;
    std::vector<bool> stretched;
    int32_t factor;
  };
  // A scaled width of 3480 has a stride of 10440 and bands of 100 rows, so 240 rows make 100, 100
  // and 40. At magnify 3 these cover 300, 300 and 120 page rows and start at y 500, 800 and 1100.
  const Case cases[] = {
      {"magnify 3", 3480, 240, 10, 500, 10440, 720, {100, 100, 40}, {true, true, true}, 3},
      {"magnify 1", 3480, 240, 10, 500, 3480, 240, {100, 100, 40}, {false, false, false}, 1},
      {"magnify 0", 4100, 200, 0, 20, 4000, 200, {87, 87, 26}, {true, false, false}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLoad(WidePrinterConfig());
    OpenPage();
    ASSERT_EQ(PrepareDrawing(c.srcW, c.srcH, c.left, c.top, c.dstW, c.dstH), 1);
    const Image image = PatternImage(c.srcW, c.srcH);
    ASSERT_TRUE(Feed(image, {64}));
    const auto& blits = standin::BlitCalls();
    ASSERT_EQ(blits.size(), c.bandRows.size());
    const int32_t scaledW = S().currentPage->State().dstMaxX + 1;
    int32_t y = c.top;
    for (size_t i = 0; i < blits.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(blits[i].stretch, c.stretched[i]);
      EXPECT_EQ(blits[i].dest, W().printDlg.hDC);
      EXPECT_EQ(blits[i].source, S().currentPage->band->bandDC);
      EXPECT_EQ(blits[i].x, c.left);
      EXPECT_EQ(blits[i].y, y);
      EXPECT_EQ(blits[i].width, c.factor * scaledW);
      EXPECT_EQ(blits[i].height, c.factor * c.bandRows[i]);
      EXPECT_EQ(blits[i].srcX, 0);
      EXPECT_EQ(blits[i].srcY, 0);
      EXPECT_EQ(blits[i].srcWidth, scaledW);
      EXPECT_EQ(blits[i].srcHeight, c.bandRows[i]);
      EXPECT_EQ(blits[i].rop, DWORD(SRCCOPY));
      y += c.factor * c.bandRows[i];
    }
    // The offset counts page rows below the image's top, after magnification: 720 for the first
    // case, not 240.
    EXPECT_EQ(S().currentPage->pageRowOffset, y - c.top);
    // In the magnify 0 case this reads 1, although PrepareDrawing leaves 0 there: the value
    // changes while the bands go out.
    EXPECT_EQ(S().currentPage->magnify, c.factor);
  }
}

// The pixels on the page: an image at three times its own size is each
// source pixel as a 3 x 3 block, in the page's blue-green-red order, at its
// rectangle, with white around it; a second image on the page lands at its
// own top edge.
TEST_F(DrawingTest, PixelsReachThePageAtTheirPlace) {
  OpenPage();
  Image first = PatternImage(17, 11, 7);
  ASSERT_EQ(PrepareDrawing(17, 11, 5, 9, 51, 33), 1);
  ASSERT_TRUE(Feed(first, {4, 0, 5}));
  Image second = PatternImage(6, 4, 9);
  // The row offset starts again for a new image. If the 33 page rows of the first were carried
  // over, this one would land at 183 instead of 150.
  ASSERT_EQ(PrepareDrawing(6, 4, 200, 150, 6, 4), 1);
  ASSERT_TRUE(Feed(second, {1}));
  ASSERT_TRUE(EndPage());
  const standin::Raster* page = standin::LastPageRaster();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->width, 400);
  ASSERT_EQ(page->height, 300);
  for (int32_t y = 0; y < page->height; ++y) {
    for (int32_t x = 0; x < page->width; ++x) {
      const uint8_t* expected = nullptr;
      static const uint8_t kWhite[3] = {255, 255, 255};
      if (x >= 5 && x < 5 + 51 && y >= 9 && y < 9 + 33) {
        // Dividing by 3 undoes the magnification: page pixel (11, 12) is offset (6, 3) in the
        // rectangle and must show source pixel (2, 1).
        expected = first.Pixel((x - 5) / 3, (y - 9) / 3);
      } else if (x >= 200 && x < 206 && y >= 150 && y < 154) {
        expected = second.Pixel(x - 200, y - 150);
      } else {
        expected = kWhite;
      }
      const uint8_t* got = page->Pixel(x, y);
      ASSERT_TRUE(got[0] == expected[0] && got[1] == expected[1] && got[2] == expected[2])
          << "pixel " << x << "," << y;
    }
  }
  EXPECT_TRUE(EndDoc());
}

TEST_F(DrawingTest, ASecondImageDropsTheUnfinishedBandOfTheFirst) {
  OpenPage();
  ASSERT_EQ(PrepareDrawing(20, 10, 0, 100, 40, 20), 1);
  const Image image = PatternImage(20, 10);
  // Six of ten rows do not complete the band, so they are still waiting in it, unblitted, when the
  // next PrepareDrawing comes.
  ASSERT_TRUE(DrawBytes(image.bytes.data(), image.bytes.size(), 20, 6));
  ASSERT_EQ(PrepareDrawing(20, 10, 0, 200, 20, 10), 1);
  EXPECT_EQ(S().currentPage->pageRowOffset, 0);
  ASSERT_TRUE(Feed(image, {10}));
  const auto& blits = standin::BlitCalls();
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].y, 200);
  EXPECT_EQ(standin::LiveHandles().bitmap, 1);
  EXPECT_EQ(standin::LiveHandles().memoryDc, 1);
}

// prepareDrawing refuses what the scaler or the blits cannot take, and the
// page stays usable for the next image.
TEST_F(DrawingTest, PrepareDrawingRejectsBadPlacements) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    int32_t srcW, srcH, left, top, dstW, dstH;
    const char* failing;  // platform function made to fail
  };
  // The scaled height of 0 comes from 30 / 10 = 3 and then 2 / 3 = 0. The two edge cases add 10 to
  // kMax - 5 and pass the int32_t range by 5.
  const Case cases[] = {
      {"zero source width", 0, 10, 0, 0, 10, 10, nullptr},
      {"negative source height", 10, -1, 0, 0, 10, 10, nullptr},
      {"zero destination width", 10, 10, 0, 0, 0, 10, nullptr},
      {"negative destination height", 10, 10, 0, 0, 10, -5, nullptr},
      {"scaled height 0", 10, 10, 0, 0, 30, 2, nullptr},
      {"source too wide", 16777216, 1, 0, 0, 16777216, 1, nullptr},
      {"source too high", 1, 16777216, 0, 0, 1, 16777216, nullptr},
      {"right edge overflows", 10, 10, kMax - 5, 0, 10, 10, nullptr},
      {"bottom edge overflows", 10, 10, 0, kMax - 5, 10, 10, nullptr},
      {"huge everything", kMax, kMax, kMax, kMax, kMax, kMax, nullptr},
      {"no band bitmap", 10, 10, 0, 0, 10, 10, "CreateDIBSection"},
      {"no memory DC", 10, 10, 0, 0, 10, 10, "CreateCompatibleDC"},
      {"no scaler memory", 10, 10, 0, 0, 10, 10, "GlobalAlloc"},
  };
  const Image image = PatternImage(10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLoad(SessionConfig());
    EXPECT_EQ(PrepareDrawing(10, 10, 0, 0, 10, 10), 0) << "no page yet";
    OpenPage();
    // The failure is armed after OpenPage so that it meets PrepareDrawing and not the set-up of
    // the page.
    if (c.failing) standin::FailCall(c.failing, 1);
    EXPECT_EQ(PrepareDrawing(c.srcW, c.srcH, c.left, c.top, c.dstW, c.dstH), 0);
    EXPECT_FALSE(DrawBytes(image.bytes.data(), image.bytes.size(), 10, 10)) << "no image ready";
    EXPECT_EQ(standin::LiveHandles().bitmap, 0);
    EXPECT_EQ(standin::LiveHandles().memoryDc, 0);
    // The two blocks are those of the chosen printer; a third would be scaler memory left behind
    // by the refusal.
    EXPECT_EQ(standin::LiveHandles().global, 2);
    ASSERT_EQ(PrepareDrawing(10, 10, 0, 0, 10, 10), 1);
    EXPECT_TRUE(Feed(image, {3}));
    EXPECT_EQ(standin::BlitCalls().size(), 1u);
    EXPECT_TRUE(EndPage());
    EXPECT_TRUE(EndDoc());
  }
}

// drawBytes reads nothing it was not given.
TEST_F(DrawingTest, DrawBytesRejectsBadChunks) {
  const Image image = PatternImage(10, 4);
  const uint8_t* bytes = image.bytes.data();
  const int64_t size = int64_t(image.bytes.size());
  struct Case {
    const char* name;
    const uint8_t* address;
    int64_t capacity;
    int32_t pitch, rows;
    bool expected;
  };
  // Pitch is in pixels of 3 bytes, and the last row needs just the image's width. Four rows at
  // pitch 10 need 120 bytes, so 119 are refused; two rows at pitch 20 need 60 + 30 = 90, not 120.
  // Zero rows need nothing and succeed with a capacity of 0.
  const Case cases[] = {
      {"null address", nullptr, size, 10, 4, false},
      {"unknown capacity", bytes, -1, 10, 4, false},
      {"negative rows", bytes, size, 10, -1, false},
      {"pitch below width", bytes, size, 9, 4, false},
      {"negative pitch", bytes, size, -10, 4, false},
      {"huge pitch", bytes, size, std::numeric_limits<int32_t>::max(), 1, false},
      {"one byte short", bytes, size - 1, 10, 4, false},
      {"zero rows", bytes, 0, 10, 0, true},
      {"tight last row", bytes, 20 * 3 + 10 * 3, 20, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLoad(SessionConfig());
    OpenPage();
    ASSERT_EQ(PrepareDrawing(10, 4, 0, 0, 10, 4), 1);
    EXPECT_EQ(DrawBytes(c.address, c.capacity, c.pitch, c.rows), c.expected);
    if (!c.expected) {
      // The row index still at 0 shows that the checks come before the first row is scaled, so a
      // bad chunk is not taken in part.
      EXPECT_EQ(S().currentPage->State().dstRowIndex, 0) << "nothing fed";
    }
  }
}

// The three requirements are met one at a time, so each refusal is seen with the earlier ones
// already in place.
TEST_F(DrawingTest, DrawBytesNeedsADcAPageAndAnImage) {
  const Image image = PatternImage(10, 4);
  EXPECT_FALSE(DrawBytes(image.bytes.data(), image.bytes.size(), 10, 4)) << "no DC";
  ASSERT_NE(QueryPageMetrics(), nullptr);
  EXPECT_FALSE(DrawBytes(image.bytes.data(), image.bytes.size(), 10, 4)) << "no page";
  OpenPage();
  EXPECT_FALSE(DrawBytes(image.bytes.data(), image.bytes.size(), 10, 4)) << "no image";
}

}  // namespace
}  // namespace tarnwick::testing
