// DIB sections, memory DCs and the blits onto a printer page: real pixel
// memory in the Windows layout (rows padded to 4 bytes, bottom-up for a
// positive height, blue-green-red), selection rules, and the pixels that a
// BitBlt or StretchBlt leaves on the page, clipped to the source bitmap and
// to the page.
#include <array>
#include <cstring>
#include <vector>

#include "tests/platform/fixture.h"

namespace tarnwick::standin::testing {
namespace {

// The sign of `height` is stored as given: positive means bottom-up rows, negative top-down. The
// defaults describe the one format that the tests expect to be accepted, and the rejection cases
// vary one field at a time from it.
BITMAPINFO Info(LONG width, LONG height, WORD bits = 24, DWORD compression = BI_RGB) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits;
  info.bmiHeader.biCompression = compression;
  return info;
}

using PlatformDib = PlatformTest;

// The expected stride is width * 3 rounded up to a multiple of 4. Width 1 needs 3 bytes and gets
// 4, width 5 needs 15 and gets 16, while widths 4 and 1000 are already multiples and get no
// padding.
TEST_F(PlatformDib, RowsArePaddedToFourBytes) {
  struct Case {
    LONG width;
    LONG stride;
  };
  for (Case c : {Case{1, 4}, Case{2, 8}, Case{3, 12}, Case{4, 12}, Case{5, 16}, Case{1000, 3000}}) {
    BITMAPINFO info = Info(c.width, 3);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr) << c.width;
    DIBSECTION ds{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride) << c.width;
    EXPECT_EQ(ds.dsBm.bmWidth, c.width);
    EXPECT_EQ(ds.dsBm.bmHeight, 3);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(ds.dsBm.bmPlanes, 1);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biSizeImage, static_cast<DWORD>(c.stride * 3));
    EXPECT_EQ(ds.dshSection, nullptr);
    // The whole padded image is writable and starts zeroed.
    auto* bytes = static_cast<uint8_t*>(bits);
    // The factor 3 here is the number of rows, not the bytes per pixel, so this index is the very
    // last byte of the image, padding included.
    EXPECT_EQ(bytes[c.stride * 3 - 1], 0);
    std::memset(bits, 0x5A, static_cast<size_t>(c.stride) * 3);
    EXPECT_TRUE(DeleteObject(bitmap));
  }
}

TEST_F(PlatformDib, GetObjectFillsBitmapOrDibSectionByTheSizeAsked) {
  BITMAPINFO info = Info(5, -2);
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  BITMAP bm{};
  EXPECT_EQ(GetObjectW(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmHeight, 2);  // top-down: the height is still positive here
  DIBSECTION ds{};
  GetObjectW(bitmap, sizeof ds, &ds);
  EXPECT_EQ(ds.dsBmih.biHeight, -2);  // ... and keeps its sign in the header
  // A buffer one byte too small for a BITMAP gets nothing, and a null buffer returns the size
  // needed, which for a DIB section is that of the larger structure.
  EXPECT_EQ(GetObjectW(bitmap, sizeof bm - 1, &bm), 0);
  EXPECT_EQ(GetObjectW(bitmap, 0, nullptr), static_cast<int>(sizeof(DIBSECTION)));
  DeleteObject(bitmap);
  EXPECT_EQ(GetObjectW(bitmap, sizeof ds, &ds), 0);
  // Only the call on the deleted bitmap counts. Asking with a short or null buffer used a live
  // handle.
  EXPECT_EQ(InvalidHandleUses(), 1);
}

TEST_F(PlatformDib, OnlyPlain24BitDibsAreMade) {
  struct Case {
    const char* what;
    BITMAPINFO info;
    UINT usage;
    HANDLE section;
  };
  BITMAPINFO badPlanes = Info(4, 4);
  badPlanes.bmiHeader.biPlanes = 2;
  BITMAPINFO badSize = Info(4, 4);
  badSize.bmiHeader.biSize = 12;
  // Each entry departs from a valid 4 x 4 request in one respect. In the last one the row takes
  // 120,000 bytes, so 40,000 rows need 4,800,000,000 bytes, which is past even an unsigned 32-bit
  // size.
  const Case cases[] = {
      {"32 bits", Info(4, 4, 32), DIB_RGB_COLORS, nullptr},
      {"8 bits", Info(4, 4, 8), DIB_RGB_COLORS, nullptr},
      {"bit fields", Info(4, 4, 24, BI_BITFIELDS), DIB_RGB_COLORS, nullptr},
      {"zero width", Info(0, 4), DIB_RGB_COLORS, nullptr},
      {"negative width", Info(-4, 4), DIB_RGB_COLORS, nullptr},
      {"zero height", Info(4, 0), DIB_RGB_COLORS, nullptr},
      {"two planes", badPlanes, DIB_RGB_COLORS, nullptr},
      {"core header", badSize, DIB_RGB_COLORS, nullptr},
      {"palette colours", Info(4, 4), DIB_PAL_COLORS, nullptr},
      {"file mapping", Info(4, 4), DIB_RGB_COLORS, reinterpret_cast<HANDLE>(uintptr_t{0x1238})},
      {"over 2 GiB", Info(40000, 40000), DIB_RGB_COLORS, nullptr},
  };
  for (const Case& c : cases) {
    // Starts as a non-null dummy, so that the check below proves the failing call itself cleared
    // the pointer.
    void* bits = reinterpret_cast<void*>(uintptr_t{1});
    EXPECT_EQ(CreateDIBSection(nullptr, &c.info, c.usage, &bits, c.section, 0), nullptr) << c.what;
    EXPECT_EQ(bits, nullptr) << c.what;
  }
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  // A refused request must not leave a half-made bitmap behind.
  EXPECT_EQ(LiveHandles(), HandleCounts{});
}

TEST_F(PlatformDib, SelectionFollowsWindowsRules) {
  HDC printer = SmallDc();
  HDC memory = CreateCompatibleDC(printer);
  HDC other = CreateCompatibleDC(printer);
  BITMAPINFO info = Info(2, 2);
  HBITMAP a = CreateDIBSection(printer, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HBITMAP b = CreateDIBSection(printer, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);

  // Keep the returned handle: the stock bitmap is examined below and later passed to DeleteObject.
  HGDIOBJ stock = SelectObject(memory, a);
  ASSERT_NE(stock, nullptr);  // a memory DC starts with the 1 x 1 stock bitmap
  BITMAP bm{};
  EXPECT_EQ(GetObjectW(stock, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  EXPECT_EQ(SelectObject(memory, a), a);         // selecting again returns itself
  EXPECT_EQ(SelectObject(other, a), nullptr);    // a bitmap lives in one DC at a time
  // At this point `b` is selected nowhere, so the refusal can only come from the kind of DC.
  EXPECT_EQ(SelectObject(printer, b), nullptr);  // not into a printer DC
  EXPECT_FALSE(DeleteObject(a));                 // still selected
  // Selecting `b` pushes `a` out of the DC, which is what lets the next DeleteObject succeed after
  // the one above failed.
  EXPECT_EQ(SelectObject(memory, b), a);         // a is free again
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_TRUE(DeleteObject(stock));  // stock objects ignore deletion
  EXPECT_TRUE(DeleteDC(memory));     // releases b
  EXPECT_TRUE(DeleteObject(b));
  // The three are the refused calls: `a` into a second DC, `b` into the printer DC, and deleting
  // `a` while selected. Deleting the stock bitmap is not counted.
  EXPECT_EQ(InvalidHandleUses(), 3);
  DeleteDC(other);
  DeleteDC(printer);
  EXPECT_EQ(LiveHandles(), HandleCounts{});
}

// A printer page and a source bitmap whose pixel (x, y) holds the bytes
// (x, y, 0x80 + x + y), so every copied pixel names where it came from.
class PlatformBlit : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    printer_ = SmallDc();  // 40 x 30 pixels
    DOCINFOW doc{sizeof(DOCINFOW), u"blit", nullptr, nullptr, 0};
    StartDocW(printer_, &doc);
    StartPage(printer_);
    memory_ = CreateCompatibleDC(printer_);
  }
  // The order matters: the memory DC goes first because it still holds `bitmap_`, and deleting a
  // selected bitmap is refused and counted as an invalid use. The closing checks then apply to
  // every blit test, so even the blits given a null DC must leave the count at zero.
  void TearDown() override {
    DeleteDC(memory_);
    if (bitmap_) DeleteObject(bitmap_);
    EndPage(printer_);
    EndDoc(printer_);
    DeleteDC(printer_);
    EXPECT_EQ(LiveHandles(), HandleCounts{});
    EXPECT_EQ(InvalidHandleUses(), 0);
  }

  // Call it once per bitmap: it overwrites `bitmap_` without deleting the old one, so a test that
  // needs a second source must first delete the memory DC and the bitmap, then make a new DC.
  void MakeSource(LONG width, LONG height) {
    BITMAPINFO info = Info(width, height);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(printer_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    LONG rows = height < 0 ? -height : height;
    // Same rounding as the DIB itself: width 5 gives (15 + 3) / 4 * 4 = 16.
    LONG stride = (width * 3 + 3) / 4 * 4;
    for (LONG y = 0; y < rows; ++y) {
      // `y` counts picture rows from the top. With height 6, picture row 0 is written to memory
      // row 5; with height -6 it goes to memory row 0.
      LONG memoryRow = height > 0 ? rows - 1 - y : y;  // bottom-up for a positive height
      auto* row = static_cast<uint8_t*>(bits) + memoryRow * stride;
      for (LONG x = 0; x < width; ++x) {
        row[x * 3] = static_cast<uint8_t>(x);
        row[x * 3 + 1] = static_cast<uint8_t>(y);
        row[x * 3 + 2] = static_cast<uint8_t>(0x80 + x + y);
      }
    }
    SelectObject(memory_, bitmap_);
  }

  // The source pixel at page (x, y), or {-1, -1} for white.
  std::array<int, 2> From(int x, int y) const {
    // Needs an open page, so a test that ends the page must start another before it looks at
    // pixels.
    const uint8_t* p = OpenPageRaster(printer_)->Pixel(x, y);
    // No source pixel can be taken for white, since the sources are only a few pixels wide and
    // high and their first two bytes stay small.
    if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) return {-1, -1};
    // The third byte acts as a check sum: source pixel (2, 3) must read 2, 3, 0x85. Blended,
    // shifted or stray bytes break the relation. EXPECT is used because ASSERT cannot return from
    // a function with a result.
    EXPECT_EQ(p[2], static_cast<uint8_t>(0x80 + p[0] + p[1]))
        << "not a source pixel at " << x << "," << y;
    return {p[0], p[1]};
  }

  // Every page pixel: the expected source pixel, computed by `map`.
  template <typename Map>
  void ExpectPage(Map map) const {
    // Covers the whole 40 x 30 page, so stray pixels outside the target are caught too. ASSERT
    // leaves this function at the first mismatch instead of reporting up to 1,200, but the calling
    // test goes on.
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(From(x, y), map(x, y)) << "page pixel " << x << "," << y;
    }
  }

  HDC printer_ = nullptr;
  HDC memory_ = nullptr;
  // Null until MakeSource runs; owned by the fixture and deleted in TearDown.
  HBITMAP bitmap_ = nullptr;
};

// -1 cannot come from a byte, so white never equals a source position.
constexpr std::array<int, 2> kWhite = {-1, -1};

TEST_F(PlatformBlit, BitBltCopiesOneToOneWithPictureRowsTopDown) {
  for (LONG height : {6, -6}) {
    SCOPED_TRACE(height > 0 ? "bottom-up" : "top-down");
    // Both passes expect the same picture in the same place, so the second needs a fresh page;
    // otherwise pixels left by the first could satisfy it. The old DC goes before its bitmap to
    // release it.
    if (bitmap_) {
      DeleteDC(memory_);
      DeleteObject(bitmap_);
      memory_ = CreateCompatibleDC(printer_);
      EndPage(printer_);
      StartPage(printer_);
    }
    MakeSource(5, height);
    EXPECT_TRUE(BitBlt(printer_, 10, 20, 5, 6, memory_, 0, 0, SRCCOPY));
    ExpectPage([](int x, int y) {
      bool inside = x >= 10 && x < 15 && y >= 20 && y < 26;
      return inside ? std::array<int, 2>{x - 10, y - 20} : kWhite;
    });
  }
}

TEST_F(PlatformBlit, BitBltIsClippedToTheSourceAndThePage) {
  MakeSource(5, 6);
  struct Case {
    const char* what;
    int x, y, cx, cy, sx, sy;
  };
  // Worked examples: source offset (2, 3) leaves only 3 x 3 pixels to copy; offset (-2, -1) puts
  // source (0, 0) at page (2, 1); a target at (-2, -3) shows source (2, 3) in the page corner; and
  // a target at (37, 26) keeps 3 columns and 4 rows.
  const Case cases[] = {
      {"larger than the source", 3, 4, 9, 9, 0, 0},
      {"source offset", 0, 0, 5, 6, 2, 3},
      {"negative source offset", 0, 0, 5, 6, -2, -1},
      {"over the left and top edges", -2, -3, 5, 6, 0, 0},
      {"over the right and bottom edges", 37, 26, 5, 6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EndPage(printer_);
    StartPage(printer_);
    EXPECT_TRUE(BitBlt(printer_, c.x, c.y, c.cx, c.cy, memory_, c.sx, c.sy, SRCCOPY));
    ExpectPage([&](int x, int y) {
      // Maps the page pixel back to the source; it is drawn only if it lies inside both the target
      // rectangle and the 5 x 6 source.
      int sx = x - c.x + c.sx, sy = y - c.y + c.sy;
      bool inDest = x >= c.x && x < c.x + c.cx && y >= c.y && y < c.y + c.cy;
      bool inSource = sx >= 0 && sx < 5 && sy >= 0 && sy < 6;
      return inDest && inSource ? std::array<int, 2>{sx, sy} : kWhite;
    });
  }
}

TEST_F(PlatformBlit, StretchBltReplicatesExactlyAtIntegerFactors) {
  MakeSource(4, 3);
  struct Case {
    int factorX, factorY;
  };
  // The largest factor still fits the page: 2 + 4 * 9 = 38 of 40 columns and 1 + 3 * 9 = 28 of 30
  // rows, so clipping plays no part here.
  for (Case c : {Case{1, 1}, Case{3, 3}, Case{2, 5}, Case{9, 9}}) {
    SCOPED_TRACE(std::to_string(c.factorX) + "x" + std::to_string(c.factorY));
    EndPage(printer_);
    StartPage(printer_);
    EXPECT_TRUE(
        StretchBlt(printer_, 2, 1, 4 * c.factorX, 3 * c.factorY, memory_, 0, 0, 4, 3, SRCCOPY));
    ExpectPage([&](int x, int y) {
      bool inside = x >= 2 && x < 2 + 4 * c.factorX && y >= 1 && y < 1 + 3 * c.factorY;
      // Integer division makes blocks: at factor 3, page columns 2 to 4 show source column 0 and
      // column 5 starts source column 1.
      return inside ? std::array<int, 2>{(x - 2) / c.factorX, (y - 1) / c.factorY} : kWhite;
    });
  }
}

TEST_F(PlatformBlit, StretchBltTakesTheNearestPixelAtOtherRatios) {
  MakeSource(4, 4);
  // 4 -> 6 across: destination centres 0.5..5.5 map to 0.33, 1, 1.67, 2.33, 3, 3.67.
  // 4 -> 2 down: centres 0.5, 1.5 map to source rows 1 and 3.
  EXPECT_TRUE(StretchBlt(printer_, 0, 0, 6, 2, memory_, 0, 0, 4, 4, SRCCOPY));
  // The whole part of each mapped centre is the source index. Centres that fall exactly on a pixel
  // boundary, such as 1 and 3, take the pixel after it.
  const int columns[] = {0, 1, 1, 2, 3, 3};
  const int rows[] = {1, 3};
  ExpectPage([&](int x, int y) {
    return x < 6 && y < 2 ? std::array<int, 2>{columns[x], rows[y]} : kWhite;
  });
}

TEST_F(PlatformBlit, BlitsAreRecorded) {
  MakeSource(4, 3);
  BitBlt(printer_, 1, 2, 4, 3, memory_, 0, 0, SRCCOPY);
  StretchBlt(printer_, 5, 6, 8, 6, memory_, 0, 0, 4, 3, SRCCOPY);
  const auto& calls = BlitCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].stretch);
  EXPECT_EQ(calls[0].x, 1);
  EXPECT_EQ(calls[0].y, 2);
  EXPECT_EQ(calls[0].width, 4);
  // BitBlt has no source size of its own, so the record repeats the target width.
  EXPECT_EQ(calls[0].srcWidth, 4);
  EXPECT_TRUE(calls[0].drawn);
  EXPECT_TRUE(calls[1].stretch);
  EXPECT_EQ(calls[1].width, 8);
  EXPECT_EQ(calls[1].height, 6);
  EXPECT_EQ(calls[1].srcWidth, 4);
  EXPECT_EQ(calls[1].srcHeight, 3);
  EXPECT_EQ(calls[1].rop, static_cast<DWORD>(SRCCOPY));
}

TEST_F(PlatformBlit, WhatIsNotDrawn) {
  MakeSource(4, 3);
  EXPECT_FALSE(BitBlt(printer_, 0, 0, 4, 3, memory_, 0, 0, 0x00EE0086));  // SRCPAINT: not modelled
  EXPECT_FALSE(BitBlt(printer_, 0, 0, 4, 3, nullptr, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(nullptr, 0, 0, 4, 3, memory_, 0, 0, SRCCOPY));
  EXPECT_FALSE(
      StretchBlt(printer_, 0, 0, -4, 3, memory_, 0, 0, 4, 3, SRCCOPY));  // mirroring: not modelled
  // An empty target and one beyond the page count as success although nothing is drawn, unlike the
  // refused calls above. The return value therefore does not tell whether pixels changed.
  EXPECT_TRUE(BitBlt(printer_, 0, 0, 0, 3, memory_, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(printer_, 40, 30, 4, 3, memory_, 0, 0, SRCCOPY));  // entirely off the page
  ExpectPage([](int, int) { return kWhite; });
  for (const BlitRecord& r : BlitCalls()) EXPECT_FALSE(r.drawn);
}

TEST_F(PlatformBlit, ExtremeCoordinatesStayInsideBothBuffers) {
  MakeSource(4, 3);
  const int lo = INT32_MIN, hi = INT32_MAX;
  struct Case {
    int x, y, w, h, sx, sy, sw, sh;
  };
  // The edges go beyond 32 bits: hi + hi is 4,294,967,294, while lo + hi is only -1, so that
  // target ends left of the page. Clipping has to survive such sums without wrapping round into
  // the page or the source.
  const Case cases[] = {
      {lo, lo, hi, hi, 0, 0, 4, 3}, {0, 0, hi, hi, lo, lo, hi, hi}, {-1, -1, hi, hi, 0, 0, hi, hi},
      {hi, hi, hi, hi, 0, 0, 4, 3}, {0, 0, 40, 30, hi, hi, hi, hi}, {0, 0, 1, 1, 0, 0, hi, hi},
  };
  for (const Case& c : cases) {
    // Return values are ignored on purpose, and all cases draw on the same page; only what ends up
    // there is judged.
    StretchBlt(printer_, c.x, c.y, c.w, c.h, memory_, c.sx, c.sy, c.sw, c.sh, SRCCOPY);
    BitBlt(printer_, c.x, c.y, c.w, c.h, memory_, c.sx, c.sy, SRCCOPY);
  }
  for (int y = 0; y < 30; ++y) {
    // The result is dropped because the check sits inside From, which fails for any pixel that is
    // neither white nor consistent.
    for (int x = 0; x < 40; ++x) From(x, y);  // every pixel is white or a source pixel
  }
}

TEST_F(PlatformBlit, DrawingOutsideAnOpenPageHasNoEffect) {
  MakeSource(4, 3);
  EndPage(printer_);
  EXPECT_TRUE(BitBlt(printer_, 0, 0, 4, 3, memory_, 0, 0, SRCCOPY));
  // The page opened here gives ExpectPage something to read, shows that the earlier blit was not
  // carried over to it, and leaves TearDown a page to end.
  StartPage(printer_);
  ExpectPage([](int, int) { return kWhite; });
  EXPECT_FALSE(BlitCalls()[0].drawn);
}

}  // namespace
}  // namespace tarnwick::standin::testing
