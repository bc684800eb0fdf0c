// Reductions strong enough that the sums of a 32-bit area mean would pass
// 2^31: the fine-scale horizontal sum beyond 514 source pixels per destination
// pixel, the byte-scale horizontal sum beyond a span of 8,421,504 units, and
// the vertical sums beyond 65,793 source rows per destination row. The output
// must still be the exact area mean; the images are one pixel wide or one row
// high to stay small.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "reference_scaler.h"
#include "scaler_harness.h"
#include "scaler/uscale.h"

namespace tarnwick::test {
namespace {

struct WideCase {
  const char* name;
  Geometry g;
  int32_t lo;  // source bytes are drawn from lo..255
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

const WideCase kCases[] = {
    // Just inside and just past the 32-bit range of the fine-scale sum.
    {"width_514_to_1", {{514, 2}, {1, 1}}, 255},
    {"width_515_to_1", {{515, 2}, {1, 1}}, 255},
    {"width_515_to_1_random", {{515, 2}, {1, 1}}, 200},
    {"width_1000_to_1", {{1000, 3}, {1, 1}}, 128},
    // Spans past 8,421,504 units: the byte-scale sum overflows too; the
    // middle row of 3 -> 2 straddles, so it goes through the byte scale.
    {"width_600000_to_1", {{600000, 1}, {1, 1}}, 255},
    {"width_600000_to_2_height_3_to_2", {{600000, 3}, {2, 2}}, 230},
    {"width_70000_to_3", {{70000, 2}, {3, 1}}, 0},
    // Vertical spans: 65,793 rows still fit, one more does not.
    {"height_65793_to_1", {{1, 65793}, {1, 1}}, 255},
    {"height_65794_to_1", {{1, 65794}, {1, 1}}, 255},
    {"height_70000_to_1", {{1, 70000}, {1, 1}}, 200},
    {"height_140001_to_2", {{1, 140001}, {1, 2}}, 240},
    {"height_140001_to_3_width_2_to_1", {{2, 140001}, {1, 3}}, 0},
    {"height_70000_to_1_width_3_to_5", {{3, 70000}, {5, 1}}, 250},
};

class WideSums : public ::testing::TestWithParam<WideCase> {};

void CheckWide(const WideCase& c, UScale::Kernels kernels) {
  Rng rng(uint64_t(c.g.src.width) * 7919u + uint64_t(c.g.src.height));
  const Image src = RandomImage(c.g.src.width, c.g.src.height, rng, c.lo, 255);
  const Image expected = ReferenceScale(src, c.g.dst);
  const BandLayout layout{2, 1, true};

  const RunResult whole = RunScaler(c.g, src, FeedPlan{{c.g.src.height}, 0}, layout, kernels);
  ASSERT_EQ(whole.setupResult, 0);
  EXPECT_TRUE(whole.MemoryIntact());
  EXPECT_TRUE(whole.Output(c.g.dst.width) == expected)
      << "output differs from the 64-bit reference";

  // Chunk boundaries must not matter to the wide sums either.
  std::vector<int32_t> chunks;
  for (int32_t left = c.g.src.height; left > 0;) {
    const int32_t n = std::min(left, rng.Range(0, 40000));
    chunks.push_back(n);
    left -= n;
  }
  const RunResult chunked = RunScaler(c.g, src, FeedPlan{chunks, 0}, layout, kernels);
  EXPECT_TRUE(chunked.MemoryIntact());
  EXPECT_TRUE(chunked.handovers == whole.handovers);
}

TEST_P(WideSums, GiveTheExactAreaMean) {
  for (const UScale::Kernels k : kAllKernels) {
    SCOPED_TRACE(KernelsName(k));
    CheckWide(GetParam(), k);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WideSums, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every span length up to 700 source pixels or rows, 1 or 3 destination
// pixels or rows, bytes near the top of the range: the divisions by the span
// must be exact for each divisor, whichever way they are computed. And every
// reduction by one pixel or row up to 300, where spans are just above one.
TEST(AreaMeans, ExactForEverySpanLength) {
  for (const UScale::Kernels k : kAllKernels) {
    for (int32_t n = 2; n <= 700; ++n) {
      std::vector<Geometry> geometries = {
          Geometry{{n, 2}, {1, 1}}, Geometry{{n, 1}, {std::min(n - 1, 3), 1}},
          Geometry{{1, n}, {1, 1}}, Geometry{{2, n}, {1, std::min(n - 1, 3)}}};
      if (n <= 300) {
        geometries.push_back(Geometry{{n, 2}, {n - 1, 1}});
        geometries.push_back(Geometry{{3, n}, {2, n - 1}});
      }
      for (const Geometry& g : geometries) {
        Rng rng(uint64_t(n) * 31 + uint64_t(g.dst.width));
        const Image src = RandomImage(g.src.width, g.src.height, rng, n % 2 ? 250 : 200, 255);
        const RunResult r =
            RunScaler(g, src, FeedPlan{{g.src.height}, 0}, BandLayout{4, 0, false}, k);
        ASSERT_EQ(r.setupResult, 0);
        ASSERT_TRUE(r.Output(g.dst.width) == ReferenceScale(src, g.dst))
            << Describe(g) << ", " << KernelsName(k);
      }
    }
  }
}

// All 255: the mean is exactly 255 however long the span.
TEST(WideSums, WhiteStaysWhite) {
  for (const Geometry& g : {Geometry{{600000, 1}, {1, 1}}, Geometry{{1, 140001}, {1, 1}},
                            Geometry{{1, 140001}, {1, 2}}}) {
    for (const UScale::Kernels k : kAllKernels) {
      SCOPED_TRACE(Describe(g) + ", " + KernelsName(k));
      const RunResult r = RunScaler(g, ConstantImage(g.src.width, g.src.height, 255, 255, 255),
                                    FeedPlan{{g.src.height}, 0}, BandLayout{1, 0, false}, k);
      ASSERT_EQ(r.setupResult, 0);
      EXPECT_TRUE(r.Output(g.dst.width) == ConstantImage(g.dst.width, g.dst.height, 255, 255, 255));
    }
  }
}

}  // namespace
}  // namespace tarnwick::test
