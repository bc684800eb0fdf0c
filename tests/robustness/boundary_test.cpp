// The limits of the image arithmetic, at and just beyond each of them: sizes
// that prepareDrawing and the scaler accept are printed correctly, sizes
// beyond are refused with the documented result and hold nothing, and no
// size makes a byte count, an edge or a band computation overflow. Images at
// the limits are one pixel wide or one row high, so that memory stays small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "native/print_session.h"
#include "platform/win32/win32_backend.h"
#include "scaler/uscale.h"
#include "tests/robustness/java_side.h"
#include "tests/standin/small_printer.h"

namespace tarnwick::robustness {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kPageWidth = standin::kSmallPageWidth, kPageHeight = standin::kSmallPageHeight;

standin::Config BoundaryConfig() {
  return standin::SmallPrinterConfig(::testing::TempDir() + "tarnwick-boundary-pages");
}

class Boundary : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess(BoundaryConfig());
    ASSERT_EQ(java_.PageWidth(), kPageWidth);
    ASSERT_TRUE(java_.StartDoc("boundaries"));
    ASSERT_TRUE(java_.StartPage());
  }
  void TearDown() override {
    java_.EndPage();
    java_.EndDoc();
    EXPECT_EQ(Leftovers(), "");
  }

  // Ends the page and gives its pixels.
  const standin::Raster& PrintedPage() {
    const size_t before = standin::FinishedPages().size();
    EXPECT_TRUE(java_.EndPage());
    EXPECT_EQ(standin::FinishedPages().size(), before + 1);
    java_.StartPage();  // for TearDown's endPage
    return *standin::LastPageRaster();
  }

  JavaSide java_;
};

bool IsColour(const standin::Raster& page, int32_t x, int32_t y, const uint8_t bgr[3]) {
  const uint8_t* p = page.Pixel(x, y);
  return p[0] == bgr[0] && p[1] == bgr[1] && p[2] == bgr[2];
}

// Pixels of the page in [x0, x1) x [y0, y1) that are not the colour.
int64_t OffColour(const standin::Raster& page, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  const uint8_t bgr[3]) {
  int64_t off = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) off += IsColour(page, x, y, bgr) ? 0 : 1;
  }
  return off;
}

const uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};
const uint8_t kColour[3] = {0x12, 0x9A, 0xE7};

// Geometry that prepareDrawing refuses: 0, nothing held, nothing drawn.
TEST_F(Boundary, PrepareDrawingRefuses) {
  struct Case {
    const char* name;
    int32_t srcW, srcH, left, top, dstW, dstH;
  };
  const Case cases[] = {
      {"source width beyond 16,777,215", 16777216, 1, 0, 0, 1, 1},
      {"source height beyond 16,777,215", 1, 16777216, 0, 0, 1, 1},
      {"source width 0", 0, 1, 0, 0, 1, 1},
      {"source height 0", 1, 0, 0, 0, 1, 1},
      {"source width negative", -1, 1, 0, 0, 1, 1},
      {"source height negative", 1, kMin, 0, 0, 1, 1},
      {"destination width 0", 1, 1, 0, 0, 0, 1},
      {"destination height 0", 1, 1, 0, 0, 1, 0},
      {"destination width negative", 1, 1, 0, 0, kMin, 1},
      {"destination height negative", 1, 1, 0, 0, 1, -5},
      {"scaled height 0 (height below magnify)", 10, 10, 0, 0, 30, 2},
      {"scaled height 0 at the largest magnify", 1, 1, 0, 0, kMax, kMax - 1},
      {"right edge one past INT32_MAX", 10, 10, kMax - 29, 0, 30, 30},
      {"bottom edge one past INT32_MAX", 10, 10, 0, kMax - 29, 30, 30},
      {"both edges far past INT32_MAX", 10, 10, kMax, kMax, kMax, kMax},
      {"scaled height beyond 536,870,910", 2, 1, 0, 0, 1, 536870911},
      {"scaled height INT32_MAX", 2, 1, 0, 0, 1, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(java_.PrepareDrawing(c.srcW, c.srcH, c.left, c.top, c.dstW, c.dstH), 0);
    EXPECT_EQ(ImageHeld(), "");
    const std::vector<uint8_t> row(3 * 64, 0);
    EXPECT_FALSE(java_.DrawBytes(row.data(), int64_t(row.size()), 1, 1)) << "no image is ready";
  }
  EXPECT_EQ(standin::BlitCalls().size(), 0u);
  const standin::Raster& page = PrintedPage();
  EXPECT_EQ(OffColour(page, 0, 0, kPageWidth, kPageHeight, kWhite), 0);
}

// An image refused after one that was ready: the earlier image is released
// and no row reaches it any more.
TEST_F(Boundary, RefusalReleasesTheImageBefore) {
  ASSERT_EQ(java_.PrepareDrawing(4, 4, 0, 0, 4, 4), 1);
  EXPECT_NE(ImageHeld(), "");
  EXPECT_EQ(java_.PrepareDrawing(16777216, 1, 0, 0, 1, 1), 0);
  EXPECT_EQ(ImageHeld(), "");
  const Picture picture = Solid(4, 4, 1, 2, 3);
  EXPECT_FALSE(java_.DrawBytes(picture.bytes.data(), int64_t(picture.bytes.size()), 4, 4));
}

// Geometry that prepareDrawing accepts, each printed with one colour and its
// covered rectangle on the page checked, pixel by pixel, against white around.
TEST_F(Boundary, PrepareDrawingAcceptsAndPrints) {
  struct Case {
    const char* name;
    int32_t srcW, srcH, left, top, dstW, dstH;
    // The printed rectangle, clipped to the page; empty when off the page.
    int32_t x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"source width 16,777,215 reduced to one pixel", 16777215, 1, 5, 6, 1, 1, 5, 6, 6, 7},
      {"source height 16,777,215 reduced to one row", 1, 16777215, 7, 8, 1, 1, 7, 8, 8, 9},
      {"scaled height 1 (height equal to magnify)", 10, 10, 20, 30, 30, 3, 20, 30, 50, 33},
      {"magnify INT32_MAX over the whole 32-bit range", 1, 1, 0, 0, kMax, kMax, 0, 0, kPageWidth,
       kPageHeight},
      {"right edge at INT32_MAX", 10, 10, kMax - 30, 0, 30, 30, 0, 0, 0, 0},
      {"bottom edge at INT32_MAX", 10, 10, 0, kMax - 30, 30, 30, 0, 0, 0, 0},
      {"left and top at INT32_MIN", 10, 10, kMin, kMin, 30, 30, 0, 0, 0, 0},
      {"from INT32_MIN to just before the page", 1, 1, kMin, kMin, kMax, kMax, 0, 0, 0, 0},
      {"magnify INT32_MAX straddling the page", 1, 1, -(kMax / 2), -(kMax / 2), kMax, kMax, 0, 0,
       kPageWidth, kPageHeight},
      {"left edge 1 before the page", 4, 4, -1, -1, 4, 4, 0, 0, 3, 3},
      {"widest scaled width, one row", 16777215, 1, 0, 0, 33554429, 1, 0, 0, kPageWidth, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture picture = Solid(c.srcW, c.srcH, kColour[0], kColour[1], kColour[2]);
    ASSERT_TRUE(DrawPicture(java_, picture, c.left, c.top, c.dstW, c.dstH, {c.srcH}));
    const standin::Raster& page = PrintedPage();
    EXPECT_EQ(OffColour(page, c.x0, c.y0, c.x1, c.y1, kColour), 0) << "inside";
    int64_t white = OffColour(page, 0, 0, kPageWidth, kPageHeight, kWhite);
    EXPECT_EQ(white, int64_t(c.x1 - c.x0) * (c.y1 - c.y0)) << "everything else stays white";
    EXPECT_EQ(ImageHeld(), "") << "endPage released the image";
  }
}

// The largest scaled height the scaler takes: accepted, and released with the
// page (its rows are not fed: the step table alone is 2 GiB).
TEST_F(Boundary, TallestScaledHeightAccepted) {
  ASSERT_EQ(java_.PrepareDrawing(2, 1, 0, 0, 1, UScale::kMaxDestinationHeight), 1);
  const ScalePrint& page = *Session().currentPage;
  EXPECT_EQ(page.magnify, 0);
  EXPECT_EQ(page.State().dstMaxY + 1, UScale::kMaxDestinationHeight);
  EXPECT_EQ(page.State().bandRows, 1048576 / 3);
  EXPECT_TRUE(java_.EndPage());
  EXPECT_EQ(ImageHeld(), "");
  java_.StartPage();
}

// Sizes whose buffers cannot be had: 0, and nothing of the image held.
TEST_F(Boundary, BuffersThatCannotBeAllocated) {
  struct Case {
    const char* function;
    int32_t srcW, srcH, dstW, dstH;
  };
  const Case cases[] = {
      {"GlobalAlloc", 2, 1, 1, UScale::kMaxDestinationHeight},  // a 2 GiB step table
      {"GlobalAlloc", 16777215, 1, 33554429, 1},                // 512 MiB row buffers
      {"CreateDIBSection", 16777215, 1, 33554429, 1},           // a 192 MiB band
      {"CreateCompatibleDC", 16777215, 1, 33554429, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.function << " refused for " << c.dstW << " x " << c.dstH);
    FreshProcess(BoundaryConfig());
    ASSERT_EQ(java_.PageWidth(), kPageWidth);
    ASSERT_TRUE(java_.StartDoc("no memory"));
    ASSERT_TRUE(java_.StartPage());
    standin::FailAlways(c.function);
    EXPECT_EQ(java_.PrepareDrawing(c.srcW, c.srcH, 0, 0, c.dstW, c.dstH), 0);
    EXPECT_EQ(ImageHeld(), "");
    const std::vector<uint8_t> row(size_t(c.srcW) * 3, 7);
    EXPECT_FALSE(java_.DrawBytes(row.data(), int64_t(row.size()), c.srcW, 1));
  }
}

// Bands at the edges of the 1 MiB budget: a budget of 3, 2, 1 and 0 rows;
// budgets below 2 still give bands of 2 rows. Same-size copies, so that the
// page must show the source's first columns exactly.
TEST_F(Boundary, BandBudgetEdges) {
  struct Case {
    int32_t width, height;
    int32_t bandRows;
    std::vector<int32_t> blits;  // rows of each band in turn
  };
  const Case cases[] = {
      {116508, 3, 3, {3}},                                // budget 3
      {116509, 3, 2, {2, 1}},                             // budget 2
      {174762, 5, 2, {2, 2, 1}}, {174763, 3, 2, {2, 1}},  // budget 1
      {349525, 2, 2, {2}},       {349526, 3, 2, {2, 1}},  // budget 0
      {349526, 1, 2, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    const Picture picture = Pattern(c.width, c.height, uint32_t(c.width));
    const size_t blitsBefore = standin::BlitCalls().size();
    ASSERT_EQ(java_.PrepareDrawing(c.width, c.height, 0, 0, c.width, c.height), 1);
    EXPECT_EQ(Session().currentPage->State().bandRows, c.bandRows);
    ASSERT_TRUE(
        java_.DrawBytes(picture.bytes.data(), int64_t(picture.bytes.size()), c.width, c.height));
    std::vector<int32_t> blits;
    int32_t y = 0;  // each band lands right below the one before
    for (size_t i = blitsBefore; i < standin::BlitCalls().size(); ++i) {
      const standin::BlitRecord& blit = standin::BlitCalls()[i];
      EXPECT_FALSE(blit.stretch);
      EXPECT_EQ(blit.y, y);
      blits.push_back(blit.height);
      y += blit.height;
    }
    EXPECT_EQ(blits, c.blits);
    const standin::Raster& page = PrintedPage();
    int64_t wrong = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      wrong += std::memcmp(page.Pixel(0, y), picture.bytes.data() + size_t(y) * size_t(c.width) * 3,
                           size_t(kPageWidth) * 3) != 0;
    }
    EXPECT_EQ(wrong, 0) << "rows that differ from the source";
  }
}

// drawBytes against the limits of its buffer, pitch and row count.
TEST_F(Boundary, DrawBytesLimits) {
  constexpr int32_t kWidth = 5, kHeight = 4;
  struct Case {
    const char* name;
    int32_t pitch, rows;
    int64_t capacity;  // bytes the buffer claims; the memory behind it is as large
    bool fed;
  };
  const int64_t exact = (int64_t(kHeight - 1) * 7 + kWidth) * 3;  // pitch 7, 4 rows
  const Case cases[] = {
      {"pitch equal to the width", kWidth, kHeight, kWidth * kHeight * 3, true},
      {"pitch one below the width", kWidth - 1, kHeight, kWidth * kHeight * 3, false},
      {"pitch 0", 0, kHeight, kWidth * kHeight * 3, false},
      {"pitch negative", -kWidth, kHeight, kWidth * kHeight * 3, false},
      {"pitch whose bytes pass 32 bits", kMax / 3 + 1, 1, kWidth * 3, false},
      {"largest pitch, one row", kMax / 3, 1, kWidth * 3, true},
      {"largest pitch, two rows, short buffer", kMax / 3, 2, 1 << 20, false},
      {"capacity exactly what the rows need", 7, kHeight, exact, true},
      {"capacity one byte short", 7, kHeight, exact - 1, false},
      {"capacity 0", kWidth, 1, 0, false},
      {"rows 0", kWidth, 0, 0, true},
      {"rows negative", kWidth, -1, kWidth * kHeight * 3, false},
      {"rows INT32_MIN", kWidth, kMin, kWidth * kHeight * 3, false},
      {"rows INT32_MAX, short buffer", kWidth, kMax, kWidth * kHeight * 3, false},
      {"rows beyond the image are ignored", kWidth, kHeight * 2, kWidth * kHeight * 2 * 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(java_.PrepareDrawing(kWidth, kHeight, 0, 0, kWidth, kHeight), 1);
    // Memory exactly as large as the buffer claims, so that a read past it
    // is caught (one byte for an empty buffer, which still has an address).
    std::vector<uint8_t> memory(std::max<size_t>(size_t(c.capacity), 1), 0x40);
    const size_t blitsBefore = standin::BlitCalls().size();
    EXPECT_EQ(java_.DrawBytes(memory.data(), c.capacity, c.pitch, c.rows), c.fed);
    const bool imageDone = c.fed && c.rows >= kHeight;
    EXPECT_EQ(standin::BlitCalls().size() - blitsBefore, imageDone ? 1u : 0u);
  }
}

// Buffers that are no direct buffers, and images that are not ready.
TEST_F(Boundary, DrawBytesWithoutImageOrBuffer) {
  std::vector<uint8_t> memory(64 * 3, 1);
  EXPECT_FALSE(java_.DrawBytes(memory.data(), int64_t(memory.size()), 1, 1)) << "no prepareDrawing";
  ASSERT_EQ(java_.PrepareDrawing(1, 1, 0, 0, 1, 1), 1);
  EXPECT_FALSE(java_.DrawBytes(nullptr, 1, 1)) << "null buffer";
  EXPECT_FALSE(java_.DrawBytes(java_.jni().MakeHeapBuffer(64), 1, 1)) << "heap buffer";
  EXPECT_FALSE(java_.DrawBytes(java_.jni().MakeObject(), 1, 1)) << "no buffer at all";
  EXPECT_FALSE(java_.DrawBytes(java_.jni().MakeDirectBuffer(nullptr, 64), 1, 1))
      << "direct, no address";
  EXPECT_TRUE(java_.DrawBytes(memory.data(), int64_t(memory.size()), 1, 1));
  EXPECT_FALSE(java_.jni().HadFatalMisuse()) << ::testing::PrintToString(java_.jni().Misuses());
}

// Without a printer DC, or with no image placed, the buffer is not looked at:
// the VM is not asked for its address or capacity.
TEST_F(Boundary, DrawBytesWithoutDcOrImageLeavesTheBufferAlone) {
  std::vector<uint8_t> memory(64 * 3, 1);
  struct Case {
    const char* name;
    void (*setup)(JavaSide& java);
  };
  const Case cases[] = {
      {"no image placed", [](JavaSide&) {}},
      // A confirmed dialog whose printer cannot be opened leaves no DC, and
      // the page's image in place.
      {"no printer DC",
       [](JavaSide& java) {
         ASSERT_EQ(java.PrepareDrawing(1, 1, 0, 0, 1, 1), 1);
         standin::FailCall("CreateDCW", 1);
         ASSERT_FALSE(java.PageSetupDialog());
         ASSERT_EQ(win32::Printer().printDlg.hDC, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(java_);
    java_.jni().ResetRecords();
    EXPECT_FALSE(java_.DrawBytes(memory.data(), int64_t(memory.size()), 1, 1));
    EXPECT_EQ(java_.jni().CallCount("GetDirectBufferAddress"), 0);
    EXPECT_EQ(java_.jni().CallCount("GetDirectBufferCapacity"), 0);
  }
}

// The scaler's own limits, with an allocator that records what Setup asks
// for and refuses anything large, so that the byte counts at the limits are
// checked without the memory behind them.
struct RecordingAllocator {
  static constexpr size_t kLargest = size_t(64) << 20;
  std::vector<size_t> requests;
  int32_t live = 0;

  static void* Alloc(size_t bytes, void* context) {
    auto& self = *static_cast<RecordingAllocator*>(context);
    self.requests.push_back(bytes);
    if (bytes > kLargest) return nullptr;
    void* block = std::calloc(1, bytes);
    if (block) ++self.live;
    return block;
  }
  static void Free(void* block, void* context) {
    --static_cast<RecordingAllocator*>(context)->live;
    std::free(block);
  }
  BlockAllocator Allocator() { return BlockAllocator{Alloc, Free, this}; }
};

// Every implementation of the row work must keep to the same limits.
class ScalerLimits : public ::testing::TestWithParam<UScale::Kernels> {};

std::string KernelName(const ::testing::TestParamInfo<UScale::Kernels>& info) {
  switch (info.param) {
    case UScale::Kernels::kPlain: return "Plain";
    case UScale::Kernels::kFastBaseline: return "FastBaseline";
    default: return "Fast";
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ScalerLimits,
                         ::testing::Values(UScale::Kernels::kPlain, UScale::Kernels::kFastBaseline,
                                           UScale::Kernels::kFast),
                         KernelName);

TEST_P(ScalerLimits, SetupAtAndBeyondEachLimit) {
  const UScale::Kernels kernels = GetParam();
  struct Case {
    const char* name;
    Rect src, dst;
    int32_t result;
    // The first requests, in order: both row buffers, then the step tables
    // (and the wide sums); a faster path may ask for its own tables after.
    std::vector<size_t> requests;
  };
  constexpr size_t kWidestRow = size_t(UScale::kMaxDestinationWidth + 1) * 16;  // 2^31 - 16
  constexpr size_t kTallestTable = size_t(UScale::kMaxDestinationHeight + 1) * 4;
  const Case cases[] = {
      {"widest destination",
       {0, 0, 1, 1},
       {0, 0, UScale::kMaxDestinationWidth, 1},
       UScale::kOutOfMemory,
       {kWidestRow, kWidestRow}},
      {"destination one wider",
       {0, 0, 1, 1},
       {0, 0, UScale::kMaxDestinationWidth + 1, 1},
       UScale::kBadGeometry,
       {}},
      {"tallest destination",
       {0, 0, 1, 1},
       {0, 0, 1, UScale::kMaxDestinationHeight},
       UScale::kOutOfMemory,
       {32, 32, 8, kTallestTable}},
      {"destination one taller",
       {0, 0, 1, 1},
       {0, 0, 1, UScale::kMaxDestinationHeight + 1},
       UScale::kBadGeometry,
       {}},
      {"widest source", {0, 0, UScale::kMaxSourceSize, 1}, {0, 0, 1, 1}, 0, {32, 32, 8, 8}},
      {"source one wider",
       {0, 0, UScale::kMaxSourceSize + 1, 1},
       {0, 0, 1, 1},
       UScale::kBadGeometry,
       {}},
      // Its one destination row sums more rows than 32 bits hold: wide sums.
      {"tallest source", {0, 0, 1, UScale::kMaxSourceSize}, {0, 0, 1, 1}, 0, {32, 32, 8, 8, 24}},
      {"source one taller",
       {0, 0, 1, UScale::kMaxSourceSize + 1},
       {0, 0, 1, 1},
       UScale::kBadGeometry,
       {}},
      {"edges at INT32_MAX",
       {kMax - 1, kMax - 1, kMax, kMax},
       {kMax - 2, kMax - 2, kMax, kMax},
       0,
       {48, 48, 12, 12}},
      {"source from INT32_MIN to INT32_MAX",
       {kMin, 0, kMax, 1},
       {0, 0, 1, 1},
       UScale::kBadGeometry,
       {}},
      {"destination from INT32_MIN to INT32_MAX",
       {0, 0, 1, 1},
       {0, kMin, 1, kMax},
       UScale::kBadGeometry,
       {}},
      {"reversed source", {5, 0, 1, 1}, {0, 0, 1, 1}, UScale::kBadGeometry, {}},
      {"empty destination", {0, 0, 1, 1}, {3, 3, 3, 4}, UScale::kBadGeometry, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAllocator recorder;
    {
      UScale scaler(recorder.Allocator());
      scaler.SetKernels(kernels);
      EXPECT_EQ(scaler.Setup(c.src, c.dst), c.result);
      EXPECT_EQ(scaler.IsSetUp(), c.result == 0);
      ASSERT_GE(recorder.requests.size(), c.requests.size());
      EXPECT_EQ(std::vector<size_t>(recorder.requests.begin(),
                                    recorder.requests.begin() + c.requests.size()),
                c.requests);
      if (c.result == UScale::kBadGeometry) {
        EXPECT_EQ(recorder.requests.size(), 0u);
      }
      for (size_t bytes : recorder.requests)
        EXPECT_LT(bytes, size_t(1) << 31) << "a 32-bit byte count";
      if (c.result != 0) {
        EXPECT_EQ(recorder.live, 0) << "a refused Setup holds no buffer";
      }
    }
    EXPECT_EQ(recorder.live, 0);
  }
}

// A reduction whose spans pass the 32-bit sums (a whole 16,777,215-pixel row
// into one pixel, and as many rows into one row) still averages exactly.
TEST_P(ScalerLimits, LongestSpansAverageExactly) {
  struct Case {
    int32_t srcW, srcH;
  };
  for (const Case& c : {Case{UScale::kMaxSourceSize, 1}, Case{1, UScale::kMaxSourceSize}}) {
    SCOPED_TRACE(::testing::Message() << c.srcW << " x " << c.srcH);
    // Two colours in equal halves (the odd middle pixel in the second), so
    // the mean is known: (255 * half + 1 * (n - half)) / n, rounded.
    const int64_t n = int64_t(c.srcW) * c.srcH, half = n / 2;
    std::vector<uint8_t> bytes(size_t(n) * 3, 1);
    std::fill(bytes.begin(), bytes.begin() + half * 3, uint8_t(255));
    uint8_t out[4] = {0, 0, 0, 0xAB};
    UScale scaler;
    scaler.SetKernels(GetParam());
    ASSERT_EQ(scaler.Setup({0, 0, c.srcW, c.srcH}, {0, 0, 1, 1}), 0);
    scaler.AttachBand(out, 4, 1);
    scaler.FeedChunk(bytes.data(), c.srcW * 3, c.srcH);
    const int64_t mean = (255 * half + (n - half) + n / 2) / n;
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out[ch], mean, 1) << "channel " << ch;
    EXPECT_EQ(out[3], 0xAB) << "nothing written past the pixel";
  }
}

}  // namespace
}  // namespace tarnwick::robustness
