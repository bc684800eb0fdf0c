// The horizontal kernels InterpolateRow and AverageRow on small rows with
// known results, at byte scale (weight -1) and fine scale (weight 0), storing
// and adding.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "scaler_harness.h"
#include "scaler/uscale.h"

namespace tarnwick::test {
namespace {

using Pixel = std::array<int32_t, 3>;
using Bytes = std::array<uint8_t, 3>;

// One kernel call: weight and first.
struct Pass {
  int32_t weight;
  int32_t first;
};

struct KernelCase {
  const char* name;
  std::vector<Bytes> source;
  int32_t dstWidth;
  std::vector<Pass> passes;  // applied in order to the same target
  std::vector<Pixel> expected;
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

std::vector<Pixel> Times(std::vector<Pixel> v, int32_t k) {
  for (Pixel& p : v)
    for (int32_t& x : p) x *= k;
  return v;
}

std::vector<Pixel> Constant(const Pixel& p, int32_t n) { return std::vector<Pixel>(size_t(n), p); }

const std::vector<Bytes> k3Pixels = {{10, 5, 245}, {110, 55, 145}, {250, 125, 5}};
const std::vector<Pixel> k3To7 = {{10, 5, 245},  {44, 22, 211},  {76, 38, 179}, {110, 55, 145},
                                  {157, 79, 98}, {203, 101, 52}, {250, 125, 5}};
// Channel 0 carries the ramp; channels 1 and 2 are constant and must stay so.
const std::vector<Bytes> k7Ramp = {{10, 0, 255}, {20, 0, 255}, {30, 0, 255}, {40, 0, 255},
                                   {50, 0, 255}, {60, 0, 255}, {70, 0, 255}};
const std::vector<Bytes> k6Ramp = {{10, 0, 255}, {20, 0, 255}, {30, 0, 255},
                                   {40, 0, 255}, {50, 0, 255}, {61, 0, 255}};
const std::vector<Bytes> k5Mixed = {
    {0, 255, 7}, {1, 254, 8}, {128, 3, 9}, {200, 100, 10}, {255, 0, 11}};

std::vector<KernelCase> Cases() {
  std::vector<Pixel> k5 = {{0, 255, 7}, {1, 254, 8}, {128, 3, 9}, {200, 100, 10}, {255, 0, 11}};
  return {
      {"widen_3_to_7_bytes", k3Pixels, 7, {{-1, 1}}, k3To7},
      {"widen_3_to_7_fine", k3Pixels, 7, {{0, 1}}, Times(k3To7, 128)},
      {"widen_3_to_7_adds",
       k3Pixels,
       7,
       {{-1, 1}, {0, 0}},
       Times(k3To7, 129)},  // channel 0: 1290, 5676, 9804, 14190, 20253, 26187, 32250
      {"narrow_7_to_3_bytes", k7Ramp, 3, {{-1, 1}}, {{17, 0, 255}, {40, 0, 255}, {62, 0, 255}}},
      {"narrow_7_to_3_fine",
       k7Ramp,
       3,
       {{0, 1}},
       {{2196, 0, 32640}, {5120, 0, 32640}, {8043, 0, 32640}}},
      {"narrow_7_to_3_adds",
       k7Ramp,
       3,
       {{-1, 1}, {0, 0}},
       {{2213, 0, 32895}, {5160, 0, 32895}, {8105, 0, 32895}}},
      {"narrow_6_to_3_bytes", k6Ramp, 3, {{-1, 1}}, {{15, 0, 255}, {35, 0, 255}, {55, 0, 255}}},
      {"narrow_6_to_3_fine",
       k6Ramp,
       3,
       {{0, 1}},
       {{1920, 0, 32640}, {4480, 0, 32640}, {7104, 0, 32640}}},
      {"widen_1_to_4", {{9, 99, 199}}, 4, {{-1, 1}}, Constant({9, 99, 199}, 4)},
      {"widen_1_to_4_fine",
       {{9, 99, 199}},
       4,
       {{0, 1}},
       Constant({9 * 128, 99 * 128, 199 * 128}, 4)},
      {"keep_5_copies", k5Mixed, 5, {{-1, 1}}, k5},
      {"keep_5_fine", k5Mixed, 5, {{0, 1}}, Times(k5, 128)},
      {"keep_5_adds_twice", k5Mixed, 5, {{0, 1}, {0, 0}, {-1, 0}}, Times(k5, 257)},
      {"keep_1", {{1, 2, 3}}, 1, {{-1, 1}}, {{1, 2, 3}}},
      {"narrow_5_to_1", k5Mixed, 1, {{-1, 1}}, {{116, 122, 9}}},
  };
}

// Runs the passes into a buffer whose unused slots hold a sentinel, from a
// source row in a block of exactly its size.
class Kernel : public ::testing::TestWithParam<KernelCase> {};

constexpr int32_t kSentinel = -12345;

TEST_P(Kernel, WritesTheKnownValues) {
  const KernelCase& c = GetParam();
  const int32_t srcWidth = int32_t(c.source.size());
  UScale s;
  ASSERT_EQ(s.Setup(Rect{0, 0, srcWidth, 1}, Rect{0, 0, c.dstWidth, 1}), 0);

  std::unique_ptr<uint8_t[]> row(new uint8_t[size_t(srcWidth) * 3]);
  for (int32_t i = 0; i < srcWidth; ++i)
    for (int ch = 0; ch < 3; ++ch)
      row[size_t(i) * 3 + size_t(ch)] = c.source[size_t(i)][size_t(ch)];
  std::vector<int32_t> target(size_t(c.dstWidth + 1) * 4, kSentinel);

  for (const Pass& p : c.passes) {
    if (c.dstWidth < srcWidth)
      s.AverageRow(row.get(), target.data(), p.weight, p.first);
    else
      s.InterpolateRow(row.get(), target.data(), p.weight, p.first);
  }

  for (int32_t i = 0; i < c.dstWidth; ++i) {
    SCOPED_TRACE("pixel " + std::to_string(i));
    EXPECT_EQ(target[size_t(i) * 4], kSentinel) << "slot 0 is spare";
    const Pixel got = {target[size_t(i) * 4 + 1], target[size_t(i) * 4 + 2],
                       target[size_t(i) * 4 + 3]};
    EXPECT_EQ(got, c.expected[size_t(i)]);
  }
  for (int32_t k = 0; k < 4; ++k)
    EXPECT_EQ(target[size_t(c.dstWidth) * 4 + size_t(k)], kSentinel) << "spare pixel";
}

INSTANTIATE_TEST_SUITE_P(Cases, Kernel, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The fraction reaches a whole pixel before the walk moves on: pixel 255 of
// 2 -> 257 is source pixel 1 exactly, though it still stands on pixel 0.
TEST(Kernel, WidenTwoTo257LandsExactlyOnTheSecondPixel) {
  UScale s;
  ASSERT_EQ(s.Setup(Rect{0, 0, 2, 1}, Rect{0, 0, 257, 1}), 0);
  std::unique_ptr<uint8_t[]> row(new uint8_t[6]{0, 100, 255, 255, 0, 7});
  std::vector<int32_t> target(258 * 4, kSentinel);
  s.InterpolateRow(row.get(), target.data(), -1, 1);
  auto pixel = [&](int32_t i) {
    return Pixel{target[size_t(i) * 4 + 1], target[size_t(i) * 4 + 2], target[size_t(i) * 4 + 3]};
  };
  EXPECT_EQ(pixel(0), (Pixel{0, 100, 255}));
  EXPECT_EQ(pixel(1), (Pixel{2, 99, 253}));  // frac 1/128: half a unit rounds up
  EXPECT_EQ(pixel(128), (Pixel{128, 50, 131}));
  EXPECT_EQ(pixel(255), (Pixel{255, 0, 7}));
  EXPECT_EQ(pixel(256), (Pixel{255, 0, 7}));
}

}  // namespace
}  // namespace tarnwick::test
