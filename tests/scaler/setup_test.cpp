// UScale::Setup: the step tables it builds, the state it leaves, the
// geometries it refuses and what it holds after running out of memory.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "reference_scaler.h"
#include "scaler_harness.h"
#include "scaler/uscale.h"

namespace tarnwick::test {
namespace {

// Copies a step table out of the scaler so that it can be compared and printed by value. The
// pointer carries no length, so the caller must pass the right count, and the scaler must still be
// set up.
std::vector<int32_t> Table(const int32_t* t, int32_t entries) {
  return std::vector<int32_t>(t, t + entries);
}

// Builds the entries for 2 to 257, where the ideal step is 128 x 1 / 256, half a unit. With the
// running sum rounded half up (0.5 to 1, 1 to 1, 1.5 to 2), the steps come out as 1, 0, 1, 0 and
// so on, with the 1 at the even indices.
std::vector<int32_t> Alternating(int32_t n) {
  std::vector<int32_t> v(size_t(n), 0);
  for (int32_t i = 0; i < n; i += 2) v[size_t(i)] = 1;
  return v;
}

struct TableCase {
  const char* name;
  int32_t from;
  int32_t to;
  std::vector<int32_t> entries;  // without the spare one
  // The value Setup leaves in the one entry past the last destination position; a table holds `to`
  // + 1 entries.
  int32_t spare;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name on
// failure instead of raw bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// The entries are differences of rounded running sums, so rounding errors do not pile up.
// Enlarging steps by 128 x (from - 1) / (to - 1): 3 to 7 gives 42.67, with sums 43, 85, 128, 171,
// and so steps 43, 42, 43, 43. Reducing steps by 128 x from / to: 7 to 3 gives 298.67, with sums
// 299, 597, 896, and so 299, 298, 299. A source size of 1 is special: 1 to 4 holds zeros, but 1 to
// 1 holds a single 1.
std::vector<TableCase> TableCases() {
  return {
      {"3_to_7", 3, 7, {43, 42, 43, 43, 42, 43, 43}, 0},
      {"7_to_3", 7, 3, {299, 298, 299}, 1},
      {"6_to_3", 6, 3, {256, 256, 256}, 0},
      {"2_to_3", 2, 3, {64, 64, 64}, 0},
      {"5_to_5", 5, 5, {128, 128, 128, 128, 128}, 0},
      {"2_to_257", 2, 257, Alternating(257), 0},
      {"1_to_4", 1, 4, {0, 0, 0, 0}, 0},
      {"1_to_1", 1, 1, {1}, 0},
      {"4_to_3", 4, 3, {171, 170, 171}, 1},
      {"5_to_1", 5, 1, {640}, 0},
      {"1000_to_640", 1000, 640, std::vector<int32_t>(640, 200), 0},
  };
}

// The same rule builds both tables, so every case runs on either axis.
class StepTable : public ::testing::TestWithParam<std::tuple<TableCase, bool>> {};

// The axis under test gets the case's sizes while the other stays 1 to 1, so a failure points at
// one table. The delta is signed, destination minus source: 7 to 3 gives -4.
TEST_P(StepTable, MatchesWorkedNumbers) {
  const auto& [c, vertical] = GetParam();
  UScale s;
  const Rect src = vertical ? Rect{0, 0, 1, c.from} : Rect{0, 0, c.from, 1};
  const Rect dst = vertical ? Rect{0, 0, 1, c.to} : Rect{0, 0, c.to, 1};
  ASSERT_EQ(s.Setup(src, dst), 0);
  const int32_t* table = vertical ? s.State().vStepTable : s.State().hStepTable;
  std::vector<int32_t> expected = c.entries;
  expected.push_back(c.spare);
  // Reading `to` + 1 entries takes in the spare one appended to the expected values.
  EXPECT_EQ(Table(table, c.to + 1), expected);
  EXPECT_EQ(vertical ? s.State().dyDelta : s.State().dxDelta, c.to - c.from);
}

// Combine runs each case once with false (width) and once with true (height).
INSTANTIATE_TEST_SUITE_P(Cases, StepTable,
                         ::testing::Combine(::testing::ValuesIn(TableCases()), ::testing::Bool()),
                         [](const auto& info) {
                           // The suffix keeps the two runs of a case apart, since GoogleTest needs
                           // unique test names within a suite.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_height" : "_width");
                         });

// When enlarging, the first `to` - 1 entries are the steps between neighbouring destination
// pixels, so they must sum to exactly 128 x (from - 1), or the last pixel would miss the last
// source pixel. For 3 to 7 that is 43 + 42 + 43 + 43 + 42 + 43 = 256. The final regular entry lies
// beyond that distance and is left out of the sum.
TEST(StepTable, FirstSpansAddUpToTheWholeDistance) {
  UScale s;
  ASSERT_EQ(s.Setup(Rect{0, 0, 640, 1}, Rect{0, 0, 1000, 1}), 0);
  EXPECT_EQ(std::accumulate(s.State().hStepTable, s.State().hStepTable + 999, 0),
            81792);  // 128 x 639
  s.Release();
  ASSERT_EQ(s.Setup(Rect{0, 0, 3, 1}, Rect{0, 0, 7, 1}), 0);
  EXPECT_EQ(std::accumulate(s.State().hStepTable, s.State().hStepTable + 6, 0), 256);
  s.Release();
  ASSERT_EQ(s.Setup(Rect{0, 0, 2, 1}, Rect{0, 0, 257, 1}), 0);
  EXPECT_EQ(std::accumulate(s.State().hStepTable, s.State().hStepTable + 256, 0), 128);
}

// Width goes from `from` to `to` while height goes the other way, so each Setup covers an
// enlargement and a reduction together unless the sizes are equal. The reference takes the largest
// indices, hence the - 1 on each size.
TEST(StepTable, PrefixSumsFollowTheClosedFormOnEveryAxisPair) {
  const int32_t sizes[] = {1, 2, 3, 5, 7, 13, 64, 100, 127, 128, 129, 257, 640, 1000};
  for (int32_t from : sizes) {
    for (int32_t to : sizes) {
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      UScale s;
      ASSERT_EQ(s.Setup(Rect{0, 0, from, to}, Rect{0, 0, to, from}), 0);
      EXPECT_EQ(Table(s.State().hStepTable, to + 1), ReferenceStepTable(from - 1, to - 1));
      EXPECT_EQ(Table(s.State().vStepTable, from + 1), ReferenceStepTable(to - 1, from - 1));
    }
  }
}

// The rectangles lie away from the origin to show that sizes come from differences of edges, while
// dstRect keeps its absolute coordinates.
TEST(Setup, LeavesTheStartOfBothVerticalPaths) {
  UScale scaler;
  ASSERT_EQ(scaler.Setup(Rect{5, 6, 9, 13}, Rect{100, 200, 103, 203}), 0);  // 4x7 to 3x3
  const ScalerState& s = scaler.State();
  EXPECT_EQ(s.vStep, 299);
  EXPECT_EQ(s.vRemain, 299);
  // Setup has already taken the first vertical entry, 299, into vStep and vRemain, so the cursor
  // must point at the second, 298. A cursor left at the start would use the first step twice.
  EXPECT_EQ(s.vStepCursor, s.vStepTable + 1);
  EXPECT_EQ(*s.vStepCursor, 298);
  EXPECT_EQ(s.srcMaxX, 3);
  EXPECT_EQ(s.srcMaxY, 6);
  EXPECT_EQ(s.dstMaxX, 2);
  EXPECT_EQ(s.dstMaxY, 2);
  EXPECT_EQ(s.dxDelta, -1);
  EXPECT_EQ(s.dyDelta, -4);
  EXPECT_EQ(s.dstRect.left, 100);
  EXPECT_EQ(s.dstRect.top, 200);
  EXPECT_EQ(s.dstRect.right, 103);
  EXPECT_EQ(s.dstRect.bottom, 203);
  EXPECT_EQ(s.fracBits, 7);
  EXPECT_EQ(s.fracOne, 128);
  EXPECT_EQ(s.fracHalf, 64);
  EXPECT_EQ(s.firstRow, 1);
  EXPECT_EQ(s.vFirst, 1);
  EXPECT_EQ(s.srcRowsRead, 0);
  EXPECT_EQ(s.dstRowIndex, 0);
  EXPECT_EQ(s.vError, 0);
  EXPECT_EQ(s.vWeight, 0);
  EXPECT_EQ(s.vCarry, 0);
  EXPECT_EQ(s.srcBase, nullptr);
  EXPECT_EQ(s.srcRow, nullptr);
  EXPECT_EQ(s.bandStart, nullptr);
  EXPECT_EQ(s.dstRow, nullptr);
  EXPECT_EQ(s.bandRows, 0);
  EXPECT_EQ(s.bandRowsFilled, 0);
  EXPECT_EQ(s.srcPixelStep, 3);
  EXPECT_EQ(s.dstPixelStep, 3);
  EXPECT_TRUE(scaler.IsSetUp());
}

// The sizes follow from the destination alone: 30 wide and 5 high, each plus one spare, gives 31
// pixels or entries across and 6 entries down.
TEST(Setup, AllocatesZeroFilledBlocksOfTheStatedSizes) {
  for (const UScale::Kernels k : kAllKernels) {
    SCOPED_TRACE(KernelsName(k));
    CountingAllocator counter;
    UScale s(counter.Get());
    s.SetKernels(k);
    ASSERT_EQ(s.Setup(Rect{0, 0, 10, 20}, Rect{0, 0, 30, 5}), 0);
    std::vector<size_t> sizes = counter.sizes;
    // Two row buffers of 31 pixels x 16 bytes, tables of 31 and 6 entries;
    // the fast kernels may add blocks of their own.
    const std::vector<size_t> stated = {6 * 4, 31 * 4, 31 * 16, 31 * 16};
    // Without fast kernels in use no extra block is allowed, so the lists must match exactly.
    // `stated` is written in ascending order to match the sorted sizes.
    if (k == UScale::Kernels::kPlain || !s.UsesFastKernels()) {
      std::sort(sizes.begin(), sizes.end());
      EXPECT_EQ(sizes, stated);
    } else {
      for (size_t bytes : stated) {
        auto it = std::find(sizes.begin(), sizes.end(), bytes);
        ASSERT_NE(it, sizes.end()) << bytes << " bytes";
        // Removing each match makes the two equal row buffers count as two allocations; one block
        // of 496 bytes cannot satisfy both.
        sizes.erase(it);
      }
    }
    // Sixteen bytes per pixel make four entries, so this walks both buffers to their end, spare
    // pixel included.
    for (int32_t i = 0; i < 31 * 4; ++i) {
      EXPECT_EQ(s.State().accumRow[i], 0);
      EXPECT_EQ(s.State().workRow[i], 0);
    }
    s.Release();
    EXPECT_EQ(counter.live, 0);
  }
}

TEST(Setup, ReleaseTwiceIsHarmless) {
  CountingAllocator counter;
  UScale s(counter.Get());
  ASSERT_EQ(s.Setup(Rect{0, 0, 10, 20}, Rect{0, 0, 30, 5}), 0);
  s.Release();
  EXPECT_EQ(counter.live, 0);
  s.Release();  // twice is harmless
  EXPECT_FALSE(s.IsSetUp());
  EXPECT_EQ(s.State().hStepTable, nullptr);
  EXPECT_EQ(s.State().vStepTable, nullptr);
  EXPECT_EQ(s.State().accumRow, nullptr);
  EXPECT_EQ(s.State().workRow, nullptr);
}

// `fresh` counts what the second geometry needs on its own. If the second Setup kept blocks from
// the first, `live` would exceed that count.
TEST(Setup, OnAScalerStillSetUpFreesTheOldBlocksFirst) {
  for (const UScale::Kernels k : kAllKernels) {
    SCOPED_TRACE(KernelsName(k));
    CountingAllocator fresh;
    {
      UScale s(fresh.Get());
      s.SetKernels(k);
      ASSERT_EQ(s.Setup(Rect{0, 0, 7, 7}, Rect{0, 0, 3, 3}), 0);
    }
    CountingAllocator counter;
    UScale s(counter.Get());
    s.SetKernels(k);
    ASSERT_EQ(s.Setup(Rect{0, 0, 10, 20}, Rect{0, 0, 30, 5}), 0);
    ASSERT_EQ(s.Setup(Rect{0, 0, 7, 7}, Rect{0, 0, 3, 3}), 0);
    EXPECT_EQ(counter.live, fresh.calls);
    // 299 is the first step of 7 to 3, so the table in place belongs to the new geometry.
    EXPECT_EQ(s.State().hStepTable[0], 299);
  }
}

// The fast kernels must actually serve ordinary page images, or every test of
// them would pass on the plain ones.
TEST(Setup, ChoosesTheFastKernelsForOrdinaryImages) {
  // One enlargement and one reduction, since the two directions follow different step rules.
  for (const auto& [src, dst] : {std::pair{Rect{0, 0, 100, 80}, Rect{0, 0, 116, 100}},
                                 std::pair{Rect{0, 0, 640, 480}, Rect{0, 0, 320, 240}}}) {
    for (const UScale::Kernels k : {UScale::Kernels::kFast, UScale::Kernels::kFastBaseline}) {
      UScale fast;
      fast.SetKernels(k);
      ASSERT_EQ(fast.Setup(src, dst), 0);
      EXPECT_TRUE(fast.UsesFastKernels())
          << src.right << "x" << src.bottom << ", " << KernelsName(k);
    }
    UScale plain;
    plain.SetKernels(UScale::Kernels::kPlain);
    ASSERT_EQ(plain.Setup(src, dst), 0);
    EXPECT_FALSE(plain.UsesFastKernels());
  }
}

// The counter is declared outside the inner scope because the scaler still frees through it when
// destroyed. Checking that blocks were live beforehand keeps the final zero from passing on a
// scaler that allocated nothing.
TEST(Setup, DestructionFreesEveryBlock) {
  CountingAllocator counter;
  {
    UScale s(counter.Get());
    ASSERT_EQ(s.Setup(Rect{0, 0, 10, 20}, Rect{0, 0, 30, 5}), 0);
    EXPECT_GT(counter.live, 0);
  }
  EXPECT_EQ(counter.live, 0);
}

// Geometries that the arithmetic or the buffer sizes cannot carry.
struct BadGeometry {
  const char* name;
  // Edges are left, top, right, bottom, and a size is right - left or bottom - top, so {10, 0, 3,
  // 5} has a width of -7.
  Rect src;
  Rect dst;
};

void PrintTo(const BadGeometry& c, std::ostream* os) { *os << c.name; }

// The rejected cases go one past these limits and the accepted ones sit exactly on them, so both
// tables follow if a limit changes.
const int32_t kSrcMax = UScale::kMaxSourceSize;
const int32_t kWideMax = UScale::kMaxDestinationWidth;
const int32_t kHighMax = UScale::kMaxDestinationHeight;

// Two cases need care with the subtraction. The span from -2000000000 to 2000000000 is 4000000000,
// more than int32_t can hold, so the width must be computed or checked in a wider type. The last
// case has edges that look acceptable one by one, yet its width is kWideMax + 2.
const BadGeometry kBadGeometries[] = {
    {"src_width_0", {0, 0, 0, 5}, {0, 0, 4, 4}},
    {"src_height_0", {0, 0, 5, 0}, {0, 0, 4, 4}},
    {"dst_width_0", {0, 0, 5, 5}, {10, 0, 10, 4}},
    {"dst_height_0", {0, 0, 5, 5}, {0, 10, 4, 10}},
    {"src_width_negative", {10, 0, 3, 5}, {0, 0, 4, 4}},
    {"dst_height_negative", {0, 0, 5, 5}, {0, 10, 4, 2}},
    {"src_width_above_limit", {0, 0, kSrcMax + 1, 1}, {0, 0, 1, 1}},
    {"src_height_above_limit", {0, 0, 1, kSrcMax + 1}, {0, 0, 1, 1}},
    {"dst_width_above_limit", {0, 0, 1, 1}, {0, 0, kWideMax + 1, 1}},
    {"dst_height_above_limit", {0, 0, 1, 1}, {0, 0, 1, kHighMax + 1}},
    {"width_overflows_int32", {-2000000000, 0, 2000000000, 1}, {0, 0, 1, 1}},
    {"dst_far_from_origin_but_too_wide", {0, 0, 1, 1}, {-kWideMax, 0, 2, 1}},
};

class SetupRejects : public ::testing::TestWithParam<BadGeometry> {};

// Zero allocator calls means the geometry is refused before any memory is requested, so there is
// nothing to undo.
TEST_P(SetupRejects, HoldsNoBuffersAndAllocatesNothing) {
  CountingAllocator counter;
  UScale s(counter.Get());
  EXPECT_EQ(s.Setup(GetParam().src, GetParam().dst), UScale::kBadGeometry);
  EXPECT_FALSE(s.IsSetUp());
  EXPECT_EQ(counter.calls, 0);
  EXPECT_EQ(s.FeedChunk(nullptr, 3, 3), 0);  // no buffers, no source: nothing may happen
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupRejects, ::testing::ValuesIn(kBadGeometries),
                         [](const auto& info) { return std::string(info.param.name); });

// At the limits the geometry is accepted; an allocator that refuses the big
// blocks shows it without taking gigabytes.
struct LimitCase {
  const char* name;
  Rect src;
  Rect dst;
  int32_t result;  // 0, or out of memory where a block passes 64 MiB
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// The four basic blocks depend on the destination only, so a source at its limit with a 1x1
// destination needs tiny ones and succeeds. A destination at its width limit needs huge row
// buffers, and one at its height limit a huge vertical table; these are what the allocator
// refuses.
const LimitCase kLimitCases[] = {
    {"src_width_at_limit", {0, 0, kSrcMax, 1}, {0, 0, 1, 1}, 0},
    {"src_height_at_limit", {0, 0, 1, kSrcMax}, {0, 0, 1, 1}, 0},
    {"dst_width_at_limit", {0, 0, 1, 1}, {0, 0, kWideMax, 1}, UScale::kOutOfMemory},
    {"dst_height_at_limit", {0, 0, 1, 1}, {0, 0, 1, kHighMax}, UScale::kOutOfMemory},
};

class SetupAtLimit : public ::testing::TestWithParam<LimitCase> {};

// Running out of memory counts as acceptance here: Setup got past the geometry check, which would
// have returned kBadGeometry, and went on to allocate.
TEST_P(SetupAtLimit, AcceptsTheGeometry) {
  CountingAllocator counter;
  counter.failAbove = 64 << 20;
  UScale s(counter.Get());
  EXPECT_EQ(s.Setup(GetParam().src, GetParam().dst), GetParam().result);
  s.Release();
  EXPECT_EQ(counter.live, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupAtLimit, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Setup, SourceAtTheLimitBuildsExactTables) {
  UScale s;
  ASSERT_EQ(s.Setup(Rect{0, 0, kSrcMax, kSrcMax}, Rect{0, 0, 2, 3}), 0);
  EXPECT_EQ(Table(s.State().hStepTable, 3), ReferenceStepTable(kSrcMax - 1, 1));
  EXPECT_EQ(Table(s.State().vStepTable, 4), ReferenceStepTable(kSrcMax - 1, 2));
  // When reducing, all regular entries together sum to 128 x from, as 299 + 298 + 299 = 896 = 128
  // x 7 does. The addition is done in 64 bits so that the test itself cannot overflow.
  EXPECT_EQ(int64_t(s.State().hStepTable[0]) + s.State().hStepTable[1], int64_t(128) * kSrcMax);
}

// Each allocation of a successful Setup fails in turn.
struct OomGeometry {
  const char* name;
  Rect src;
  Rect dst;
};

void PrintTo(const OomGeometry& c, std::ostream* os) { *os << c.name; }

// The two huge spans collapse a whole axis into one entry: 128 x 70000 = 8960000 and 128 x 600000
// = 76800000.
const OomGeometry kOomGeometries[] = {
    {"enlarge", {0, 0, 10, 20}, {0, 0, 30, 40}},
    {"reduce", {0, 0, 30, 40}, {0, 0, 10, 20}},
    {"huge_vertical_span", {0, 0, 1, 70000}, {0, 0, 1, 1}},
    {"huge_horizontal_span", {0, 0, 600000, 1}, {0, 0, 1, 1}},
};

class SetupOutOfMemory : public ::testing::TestWithParam<OomGeometry> {};

// The stated blocks failing always means out of memory. A block that only
// the fast kernels want may instead leave the job on the plain kernels.
void CheckOutOfMemory(const OomGeometry& g, UScale::Kernels kernels) {
  // A first run without failures learns how many allocations this geometry and kernel choice make,
  // so the loop needs no fixed count.
  CountingAllocator probe;
  {
    UScale s(probe.Get());
    s.SetKernels(kernels);
    ASSERT_EQ(s.Setup(g.src, g.dst), 0);
  }
  // Both step tables and both row buffers are always needed; fewer calls would mean the loop skips
  // one of them.
  ASSERT_GE(probe.calls, 4);
  for (int32_t n = 1; n <= probe.calls; ++n) {
    SCOPED_TRACE("failing allocation " + std::to_string(n));
    CountingAllocator counter;
    counter.failAt = n;
    UScale s(counter.Get());
    s.SetKernels(kernels);
    const int32_t result = s.Setup(g.src, g.dst);
    // Success despite a refused block is legitimate only when fast kernels were requested, since
    // the plain ones have no optional block to do without.
    if (result == 0 && kernels != UScale::Kernels::kPlain) {
      EXPECT_FALSE(s.UsesFastKernels());
      EXPECT_TRUE(s.IsSetUp());
      // Every block but the refused one is still held.
      EXPECT_EQ(counter.live, probe.calls - 1);
    } else {
      EXPECT_EQ(result, UScale::kOutOfMemory);
      EXPECT_FALSE(s.IsSetUp());
      EXPECT_EQ(s.State().hStepTable, nullptr);
      EXPECT_EQ(s.State().vStepTable, nullptr);
      EXPECT_EQ(s.State().accumRow, nullptr);
      EXPECT_EQ(s.State().workRow, nullptr);
      EXPECT_EQ(counter.live, 0);
      // Two rows from a null source would crash if FeedChunk read anything after the failed Setup.
      EXPECT_EQ(s.FeedChunk(nullptr, 3, 2), 0);
    }
    // A later Setup on the same scaler works.
    counter.failAt = 0;
    // After a fallback to the plain kernels the scaler is still set up here, so this call must
    // also free the blocks it holds; the zero after Release shows that it did.
    EXPECT_EQ(s.Setup(g.src, g.dst), 0);
    s.Release();
    EXPECT_EQ(counter.live, 0);
  }
}

TEST_P(SetupOutOfMemory, FreesEverythingAndReportsIt) {
  for (const UScale::Kernels k : kAllKernels) {
    SCOPED_TRACE(KernelsName(k));
    CheckOutOfMemory(GetParam(), k);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupOutOfMemory, ::testing::ValuesIn(kOomGeometries),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows fed into a scaler that is not set up change nothing and touch no
// memory: every pointer it could follow is garbage.
class NotSetUp : public ::testing::TestWithParam<int> {};

// Copies counters and pointer values out of the state for a before-and-after comparison. Pointers
// are compared as addresses and never followed, so garbage ones are fine. A member takes part only
// if it is listed here.
struct Snapshot {
  explicit Snapshot(const ScalerState& s)
      : ints{s.srcRowStep, s.srcPixelStep,   s.dstPixelStep, s.srcRowIndex, s.srcChunkRows,
             s.dstRowStep, s.bandRowsFilled, s.bandRows,     s.firstRow,    s.srcRowsRead,
             s.vError,     s.dstRowIndex,    s.vWeight,      s.vFirst,      s.vStep,
             s.vRemain,    s.vCarry,         s.dxDelta,      s.dyDelta},
        ptrs{s.srcBase,    s.srcRow,     s.bandStart, s.dstRow,
             s.hStepTable, s.vStepTable, s.accumRow,  s.workRow} {}
  std::vector<int32_t> ints;
  std::vector<const void*> ptrs;
  bool operator==(const Snapshot& o) const { return ints == o.ints && ptrs == o.ptrs; }
};

// Parameter 0 leaves the scaler as constructed, 1 has a Setup refused for zero width, and 2
// releases it after a good Setup.
TEST_P(NotSetUp, FeedChunkDoesNothing) {
  RecordingScaler s;
  if (GetParam() == 1) {
    EXPECT_NE(s.Setup(Rect{0, 0, 0, 3}, Rect{0, 0, 4, 4}), 0);
  } else if (GetParam() == 2) {
    ASSERT_EQ(s.Setup(Rect{0, 0, 3, 3}, Rect{0, 0, 4, 4}), 0);
    s.Release();
  }
  uint8_t* garbage = reinterpret_cast<uint8_t*>(uintptr_t(0x10));
  // The band is attached before the snapshot, so whatever AttachBand changes is not blamed on
  // FeedChunk.
  s.AttachBand(garbage, 12, 1);
  const Snapshot before(s.State());
  EXPECT_EQ(s.FeedChunk(garbage, 3, 5), 0);
  EXPECT_TRUE(Snapshot(s.State()) == before);
  EXPECT_TRUE(s.handovers.empty());
}

// The parameter indexes the names directly, so their order must match the branches in the test,
// and a new state needs a name here as well as a value in the instantiation.
std::string StateName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"fresh", "after_rejected_setup", "after_release"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(States, NotSetUp, ::testing::Values(0, 1, 2), StateName);

}  // namespace
}  // namespace tarnwick::test
