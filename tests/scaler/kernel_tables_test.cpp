// The kernel tables of the instruction sets (scaler/fast_kernels.h) against the
// portable one: every entry of every table this build and processor have must
// write the portable kernels' values, over the whole row and from a pixel
// inside it (where a set hands a row to the next narrower one). Through
// UScale the sweep only reaches the widest table and the baseline one; the
// portable table, what a build without SIMD runs, is reached only here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "scaler/fast_kernels.h"
#include "scaler/fast_simd.h"
#include "scaler/uscale.h"
#include "scaler_harness.h"

namespace tarnwick::fast {
namespace {

using test::Rng;

// A plan for one row width pair, from the step table that Setup makes.
class PlanFor {
 public:
  PlanFor(int32_t srcWidth, int32_t dstWidth, bool compactRows, int32_t rowSpan) {
    scaler_.SetKernels(UScale::Kernels::kPlain);
    EXPECT_EQ(scaler_.Setup(Rect{0, 0, srcWidth, 2}, Rect{0, 0, dstWidth, 1}), 0);
    const Geometry g{
        srcWidth, dstWidth, scaler_.State().hStepTable, compactRows, true, rowSpan, rowSpan, 2, 1};
    PlanShape shape;
    block_.resize(PlanBytes(g, &shape) / 8 + 1);
    plan_ = BuildPlan(block_.data(), g, shape);
  }
  Plan& plan() { return *plan_; }

 private:
  UScale scaler_;
  std::vector<uint64_t> block_;  // zero-filled and aligned, as the scaler's blocks
  Plan* plan_ = nullptr;
};

template <typename T>
std::vector<T> Random(size_t n, uint32_t max, Rng& rng) {
  std::vector<T> v(n);
  for (T& x : v) x = T(rng.Range(0, int32_t(max)));
  return v;
}

std::vector<const KernelTable*> WideTables() {
  std::vector<const KernelTable*> out;
  if (Sse2Kernels()) out.push_back(Sse2Kernels());
  if (Avx2Kernels()) out.push_back(Avx2Kernels());
  if (NeonKernels()) out.push_back(NeonKernels());
  return out;
}

// The values a kernel owes: the first `count` of each `stride` elements from
// `at` on, for `units` units (pixels, or bytes with a stride of 1). Spare
// lanes and the bytes that wide stores write past a row's end are left out.
struct Owed {
  size_t units;
  size_t stride = 1;
  size_t at = 0;
  size_t count = 1;
  template <typename T>
  bool Same(const std::vector<T>& a, const std::vector<T>& b) const {
    for (size_t u = 0; u < units; ++u) {
      for (size_t k = 0; k < count; ++k) {
        if (a[u * stride + at + k] != b[u * stride + at + k]) return false;
      }
    }
    return true;
  }
};

// Runs `run` with the portable table and each other one on copies of the same
// buffers, from each start pixel, and expects the same values where `same`
// looks.
template <typename Buffers, typename Run, typename Same>
void ExpectLikePortable(const Buffers& start, int32_t width, const Run& run, const Same& same) {
  for (const int32_t from : {0, 1, 7, width / 2, width - 1}) {
    if (from < 0 || from >= width) continue;
    Buffers expected = start;
    run(PortableKernels(), expected, from);
    for (const KernelTable* table : WideTables()) {
      SCOPED_TRACE(table == Avx2Kernels() ? "AVX2" : table == NeonKernels() ? "NEON" : "SSE2");
      Buffers got = start;
      run(*table, got, from);
      EXPECT_TRUE(same(got, expected)) << "from pixel " << from;
    }
  }
}

struct Case {
  int32_t srcWidth;
  int32_t dstWidth;
};

// Enlargements, equal spans with the byte taps, unequal spans, one to four
// tap pairs, rows of a few pixels, the wide windows (two to three source
// pixels per destination pixel, the pages' 2.42 and 2.03 among them) and the
// same with more loads (three to five: 3.25, 3.36, exactly 4, 4.84, 4.98,
// and rows of a few groups), and beyond them (5.38, 5.88).
const Case kCases[] = {{3, 7},       {640, 2560},  {1200, 1500}, {7, 3},       {6000, 4800},
                       {600, 470},   {1000, 130},  {97, 89},     {230, 50},    {5, 4},
                       {6000, 2480}, {5184, 2550}, {1000, 350},  {530, 257},   {61, 29},
                       {8064, 2480}, {4032, 1200}, {4000, 1000}, {1000, 301},  {101, 29},
                       {6000, 1240}, {1000, 201},  {61, 13},     {8064, 1500}, {1000, 170}};

TEST(KernelTables, EveryTableWritesThePortableValues) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.srcWidth) + " to " + std::to_string(c.dstWidth));
    Rng rng(uint64_t(c.srcWidth) * 7919 + uint64_t(c.dstWidth));
    const std::vector<uint8_t> src = Random<uint8_t>(size_t(c.srcWidth) * 3, 255, rng);
    const int32_t width = c.dstWidth;
    const size_t pixels = size_t(width);
    const size_t slots = (pixels + 2) * 4;
    // Compact rows; slots 1 to 3 of the sums and of the kept part after them;
    // lanes 0 to 2 of the narrow sums and of their kept part.
    const Owed compactBytes{3 * pixels};
    const Owed sumSlots{2 * slots / 4, 4, 1, 3};
    const Owed narrowLanes{2 * slots / 4, 4, 0, 3};
    auto sameBytes = [&](const auto& a, const auto& b) { return compactBytes.Same(a, b); };
    auto sameSlots = [&](const auto& a, const auto& b) { return sumSlots.Same(a, b); };
    auto sameLanes = [&](const auto& a, const auto& b) { return narrowLanes.Same(a, b); };
    for (const bool compact : {true, false}) {
      // Vertical spans of 1.25 rows: the reduction's sums are narrow.
      PlanFor built(c.srcWidth, c.dstWidth, compact, 160);
      const Plan& plan = built.plan();
      if (Avx2Kernels() && c.dstWidth >= 8 && c.srcWidth > 2 * c.dstWidth &&
          c.srcWidth <= 5 * c.dstWidth) {
        EXPECT_GT(plan.wideGroups, 0);
        // Two loads up to three source pixels a pixel, then one more a pixel.
        EXPECT_EQ(plan.wideLoads, std::max(2, (c.srcWidth - 1) / c.dstWidth));
      }
      const std::vector<uint8_t> bytes = Random<uint8_t>(slots * 4, 255, rng);
      if (plan.horizontal == Horizontal::kInterpolate) {
        ExpectLikePortable(
            bytes, width,
            [&](const KernelTable& t, auto& out, int32_t from) {
              t.interpolateCompact(plan, src.data(), out.data(), from);
            },
            sameBytes);
      }
      if (plan.horizontal != Horizontal::kAreaTaps) continue;
      if (compact) {
        ExpectLikePortable(
            bytes, width,
            [&](const KernelTable& t, auto& out, int32_t from) {
              t.averageCompact(plan, src.data(), out.data(), from);
            },
            sameBytes);
        continue;
      }
      const std::vector<int32_t> sums = Random<int32_t>(slots * 2, 255 * 128 * 4, rng);
      for (const bool weight0 : {true, false}) {
        for (const bool first : {true, false}) {
          ExpectLikePortable(
              sums, width,
              [&](const KernelTable& t, auto& acc, int32_t from) {
                t.averageSlots(plan, src.data(), acc.data(), weight0, first, from);
              },
              sameSlots);
        }
      }
      ExpectLikePortable(
          sums, width,
          [&](const KernelTable& t, auto& acc, int32_t from) {
            t.averageSplit(plan, src.data(), acc.data(), acc.data() + slots, 37, 91, from);
          },
          sameSlots);
      const std::vector<uint16_t> narrow = Random<uint16_t>(slots * 2, 255 * 128, rng);
      for (const bool first : {true, false}) {
        ExpectLikePortable(
            narrow, width,
            [&](const KernelTable& t, auto& acc, int32_t from) {
              t.averageNarrow(plan, src.data(), acc.data(), first, from);
            },
            sameLanes);
      }
      ExpectLikePortable(
          narrow, width,
          [&](const KernelTable& t, auto& acc, int32_t from) {
            t.averageNarrowSplit(plan, src.data(), acc.data(), acc.data() + slots, 37, 91, from);
          },
          sameLanes);
      // The split that ends a destination row, divided at once: the bytes and
      // the kept part (the sums are the row's no longer). The sums stay within
      // 255 * divisor, as a row's do.
      struct Ended {
        std::vector<uint16_t> narrow;
        std::vector<uint8_t> out;
      };
      const Owed kept{slots / 4, 4, slots, 3};
      for (const int32_t divisor : {165, 257}) {
        SCOPED_TRACE("divisor " + std::to_string(divisor));
        ExpectLikePortable(
            Ended{narrow, Random<uint8_t>(3 * pixels, 255, rng)}, width,
            [&](const KernelTable& t, auto& e, int32_t from) {
              t.averageNarrowSplitDivide(plan, src.data(), e.narrow.data(), e.narrow.data() + slots,
                                         37, 91, divisor, e.out.data(), from);
            },
            [&](const Ended& a, const Ended& b) {
              return compactBytes.Same(a.out, b.out) && kept.Same(a.narrow, b.narrow);
            });
      }
    }
  }
}

// The whole and edge sums' destination rows (EdgeRow) over the wide windows
// of two to four loads: none to all of a row's whole rows held back, the
// others already in the sums, a carry from the row above and a split row,
// for spans of one to four whole rows (310 = 100 + 128 + 82,
// 300 = 20 + 2 * 128 + 24, 450 = 60 + 3 * 128 + 6, 511 = 127 + 3 * 128,
// 600 = 40 + 4 * 128 + 48, 639 = 127 + 4 * 128).
// The sums stay within what such a row holds.
TEST(KernelTables, EdgeRowsWriteThePortableValues) {
  struct Span {
    int32_t divisor;
    int32_t carried;  // fx of the carry from the row above
    int32_t wholeRows;
    int32_t part;  // fx of the split row in this row
  };
  const Span spans[] = {{310, 100, 1, 82}, {300, 20, 2, 24}, {450, 60, 3, 6},
                        {511, 127, 3, 0},  {600, 40, 4, 48}, {639, 127, 4, 0}};
  for (const Case& c : {Case{6000, 2480}, Case{1000, 350}, Case{530, 257}, Case{61, 29},
                        Case{4032, 1200}, Case{101, 29}, Case{6000, 1240}, Case{1000, 201}}) {
    for (const Span& span : spans) {
      SCOPED_TRACE(std::to_string(c.srcWidth) + " to " + std::to_string(c.dstWidth) + ", span " +
                   std::to_string(span.divisor));
      Rng rng(uint64_t(c.srcWidth) * 31 + uint64_t(span.divisor));
      PlanFor built(c.srcWidth, c.dstWidth, false, span.divisor);
      const Plan& plan = built.plan();
      // The wide windows and the edge sums where the build and processor have
      // AVX2; the other tables' entries are the portable one.
      if (Avx2Kernels()) {
        ASSERT_TRUE(plan.edgeSums);
        ASSERT_GT(plan.wideGroups, 0);
      }
      const int32_t width = c.dstWidth;
      const size_t lanes = size_t(width + 2) * 4;
      std::vector<std::vector<uint8_t>> src;
      for (int32_t r = 0; r < 5; ++r) {
        src.push_back(Random<uint8_t>(size_t(c.srcWidth) * 3, 255, rng));
      }
      struct Ended {
        std::vector<uint16_t> edge;
        std::vector<uint8_t> out;
      };
      const Owed bytes{3 * size_t(width)};
      const Owed kept{size_t(width), 4, 0, 3};
      for (int32_t count = 0; count <= span.wholeRows; ++count) {
        for (const bool split : {false, true}) {
          for (const bool carried : {false, true}) {
            SCOPED_TRACE("held " + std::to_string(count) + (split ? ", split" : "") +
                         (carried ? ", carried" : ""));
            // Rows 0 and 1 of those in the sums in the whole sums, rows 2
            // and 3 in the second ones.
            const int32_t first = span.wholeRows - count;
            std::vector<uint16_t> whole =
                Random<uint16_t>(lanes, uint32_t(255 * kFixedOne * std::min(first, 2)), rng);
            const std::vector<uint16_t> second =
                Random<uint16_t>(lanes, uint32_t(255 * kFixedOne * std::max(first - 2, 0)), rng);
            whole.resize(SecondWholeSums(width));
            whole.insert(whole.end(), second.begin(), second.end());
            const EdgeRow row{{src[0].data(), src[1].data(), src[2].data(), src[3].data()},
                              count,
                              first,
                              split ? src[4].data() : nullptr,
                              span.part,
                              kFixedOne - span.part,
                              carried,
                              span.divisor};
            ExpectLikePortable(
                Ended{Random<uint16_t>(lanes, uint32_t(255 * span.carried), rng),
                      Random<uint8_t>(3 * size_t(width), 255, rng)},
                width,
                [&](const KernelTable& t, auto& e, int32_t from) {
                  t.edgeRow(plan, row, whole.data(), e.edge.data(), e.out.data(), from);
                },
                [&](const Ended& a, const Ended& b) {
                  return bytes.Same(a.out, b.out) && kept.Same(a.edge, b.edge);
                });
          }
        }
      }
    }
  }
}

// The row operations that need no plan: the blend of two compact rows, the
// split of row-buffer slots, and the divisions of 32-bit and 16-bit sums,
// with and without a 16-bit reciprocal (160 has one, 257 does not).
TEST(KernelTables, RowOperationsWriteThePortableValues) {
  Rng rng(0x7AB1E);
  for (const int32_t width : {1, 5, 11, 16, 33, 4800}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const size_t pixels = size_t(width);
    const size_t slots = (pixels + 2) * 4;
    const std::vector<uint8_t> rows = Random<uint8_t>(pixels * 9 + 32, 255, rng);
    const Owed blended{3 * pixels, 1, 6 * pixels};
    for (const int32_t weight : {1, 64, 127}) {
      ExpectLikePortable(
          rows, width * 3,
          [&](const KernelTable& t, auto& r, int32_t from) {
            t.blendCompact(r.data(), r.data() + width * 3, weight, width * 3, r.data() + width * 6,
                           from);
          },
          [&](const auto& a, const auto& b) { return blended.Same(a, b); });
    }
    const Owed split{2 * slots / 4, 4, 1, 3};
    ExpectLikePortable(
        Random<int32_t>(slots * 2, 255, rng), width,
        [&](const KernelTable& t, auto& w, int32_t from) {
          t.splitSlots(w.data(), w.data() + slots, width, 37, 91, from);
        },
        [&](const auto& a, const auto& b) { return split.Same(a, b); });
    for (const int32_t divisor : {160, 257}) {
      SCOPED_TRACE("divisor " + std::to_string(divisor));
      struct Divided {
        std::vector<int32_t> sums;
        std::vector<uint16_t> narrow;
        std::vector<uint8_t> out;
      };
      const uint32_t most = 255 * uint32_t(divisor);
      const Divided start{Random<int32_t>(slots, most, rng), Random<uint16_t>(slots, most, rng),
                          Random<uint8_t>(slots, 255, rng)};
      const Owed bytes{3 * pixels};
      auto sameBytes = [&](const Divided& a, const Divided& b) { return bytes.Same(a.out, b.out); };
      Reciprocal r{0, 0};
      ASSERT_TRUE(MakeReciprocal(uint32_t(divisor), most, ReciprocalShift(uint32_t(divisor)), &r));
      ExpectLikePortable(
          start, width,
          [&](const KernelTable& t, auto& d, int32_t from) {
            t.divideSlots(d.sums.data(), width, divisor, r, d.out.data(), from);
          },
          sameBytes);
      ExpectLikePortable(
          start, width,
          [&](const KernelTable& t, auto& d, int32_t from) {
            t.divideNarrow(d.narrow.data(), width, divisor, d.out.data(), from);
          },
          sameBytes);
    }
  }
}

// The division of narrow sums by every vertical span the reduction's rows
// take (one to two source rows and a little more), so that each of the
// divisions' forms is reached: a reciprocal, the other rounding, the lane
// divisor. The sums reach 255 * divisor, the largest a row has.
TEST(KernelTables, NarrowSumsDivideByEverySpan) {
  Rng rng(0xD1715);
  const int32_t width = 200;
  const size_t slots = size_t(width + 2) * 4;
  for (int32_t divisor = kFixedOne; divisor <= kMaxNarrowRowSpan; ++divisor) {
    SCOPED_TRACE("divisor " + std::to_string(divisor));
    const uint32_t most = 255 * uint32_t(divisor);
    struct Divided {
      std::vector<uint16_t> narrow;
      std::vector<uint8_t> out;
    };
    Divided start{Random<uint16_t>(slots, most, rng), Random<uint8_t>(slots, 255, rng)};
    for (size_t k = 0; k < slots; k += 7) start.narrow[k] = uint16_t(most - k % 3);
    const Owed bytes{3 * size_t(width)};
    ExpectLikePortable(
        start, width,
        [&](const KernelTable& t, auto& d, int32_t from) {
          t.divideNarrow(d.narrow.data(), width, divisor, d.out.data(), from);
        },
        [&](const Divided& a, const Divided& b) { return bytes.Same(a.out, b.out); });
    if (HasFailure()) return;
  }
}

// The box sums of every power of two up to 128 source pixels per destination
// pixel, with rows of one pixel and more.
TEST(KernelTables, BoxSumsWriteThePortableValues) {
  Rng rng(0xB0C5);
  for (const int32_t taps : {1, 2, 4, 8, 16, 32, 64, 128}) {
    for (const int32_t width : {1, 3, 5, 40}) {
      SCOPED_TRACE(std::to_string(taps) + " taps, width " + std::to_string(width));
      BoxReduction box{};
      ASSERT_TRUE(MakeBoxReduction(taps * width, 2, width, 1, &box));
      const std::vector<uint8_t> src = Random<uint8_t>(size_t(box.srcBytes), 255, rng);
      // Column sums of one row: the block sums stay within 255 * n * m.
      const std::vector<uint16_t> sums = Random<uint16_t>(BoxSumsBytes(box) / 2, 255, rng);
      const Owed columns{size_t(box.srcBytes)};
      for (const bool first : {true, false}) {
        ExpectLikePortable(
            sums, box.srcBytes,
            [&](const KernelTable& t, auto& s, int32_t from) {
              t.boxAddRow(box, src.data(), s.data(), first, from);
            },
            [&](const auto& a, const auto& b) { return columns.Same(a, b); });
      }
      struct Divided {
        std::vector<uint16_t> sums;
        std::vector<uint8_t> out;
      };
      const Owed bytes{size_t(width) * 3};
      ExpectLikePortable(
          Divided{sums, Random<uint8_t>(size_t(width) * 3 + 16, 255, rng)}, width,
          [&](const KernelTable& t, auto& d, int32_t from) {
            t.boxDivide(box, d.sums.data(), d.out.data(), from);
          },
          [&](const Divided& a, const Divided& b) { return bytes.Same(a.out, b.out); });
    }
  }
}

// Each build runs its baseline set on every processor it targets (SSE2 on
// x86-64, NEON on aarch64) and AVX2 only where it may go wider and the
// processor has it; a build whose compiler targets NEON has its table.
TEST(KernelTables, TheWidestTableOfTheBuildIsChosen) {
#if defined(__aarch64__)
  ASSERT_NE(NeonKernels(), nullptr) << "an aarch64 build without its NEON table";
#endif
  const KernelTable* baseline = NeonKernels()   ? NeonKernels()
                                : Sse2Kernels() ? Sse2Kernels()
                                                : &PortableKernels();
  const KernelTable* wide = Avx2Kernels() ? Avx2Kernels() : baseline;
  EXPECT_EQ(&ChooseKernels(false), baseline);
  EXPECT_EQ(&ChooseKernels(true), wide);
}

}  // namespace
}  // namespace tarnwick::fast
