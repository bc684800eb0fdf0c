// The reciprocals and the geometry conditions of the reduction's box sums and
// tap sums (scaler/fast_kernels_reduce.h), and the divisions of the area's
// windows (scaler/fast_kernels.h), checked over every numerator they may
// meet. That the kernels give the plain path's bands is the fast-path
// sweep's part (fast_path_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>

#include "scaler/fast_kernels.h"
#include "scaler/fast_kernels_reduce.h"

namespace tarnwick::fast {
namespace {

uint32_t MulHi(uint32_t x, uint32_t m, int32_t shift) { return ((x * m) >> 16) >> shift; }

// The one-multiply form of a whole row's value, floor(S' * 128 / d'), for
// every reduced sum S' <= 255 * d' of every reduced span that has it; the
// spans that take the quotient-and-remainder form have its reciprocal.
TEST(ReduceKernels, FineReciprocalIsExactForEveryReducedSum) {
  int32_t oneMultiply = 0;
  for (uint32_t d = 1; d <= uint32_t(kFixedOne); ++d) {
    SCOPED_TRACE("d' = " + std::to_string(d));
    int32_t pre = 0, shift = 0;
    uint16_t m = 0;
    if (MakeFineReciprocal16(d, &pre, &m, &shift)) {
      ++oneMultiply;
      for (uint32_t s = 0; s <= 255 * d; ++s) {
        ASSERT_LE(s << pre, 65535u);
        ASSERT_EQ(MulHi(s << pre, m, shift), s * 128 / d) << "S' = " << s;
      }
    } else if (d > 1) {
      ASSERT_TRUE(MakeReciprocal16(d, kFixedOne * (d - 1), &m, &shift));
      for (uint32_t r = 0; r < d; ++r) ASSERT_EQ(MulHi(r * 128, m, shift), r * 128 / d);
    }
  }
  // Among them 5 (the 1.25 reduction) and the powers of two.
  int32_t pre = 0, shift = 0;
  uint16_t m = 0;
  EXPECT_TRUE(MakeFineReciprocal16(5, &pre, &m, &shift));
  EXPECT_TRUE(MakeFineReciprocal16(64, &pre, &m, &shift));
  EXPECT_GE(oneMultiply, 10);
}

TEST(ReduceKernels, RowDivisorIsExactWhereItSaysSo) {
  for (int32_t d = 1; d <= kMaxNarrowRowSpan; ++d) {
    const RowDivisor r = MakeRowDivisor(d);
    if (!r.exact) continue;
    for (uint32_t n = 0; n <= 255 * uint32_t(d); ++n) {
      ASSERT_EQ(MulHi(n, r.multiplier, r.shift), n / uint32_t(d)) << d << ", " << n;
    }
  }
}

// The lane divisor of the windows (LaneDivisor), as the lanes compute it in
// 16 bits, for every numerator below 2^16 of every divisor the windows and
// the narrow sums divide by (spans and vertical spans of 128 to 257); and the
// weight-0 reciprocal of every span up to 256, which the windows require.
TEST(ReduceKernels, LaneDivisorIsExactForEverySixteenBitNumerator) {
  for (uint32_t d = 2; d <= uint32_t(kMaxNarrowRowSpan); ++d) {
    SCOPED_TRACE("d = " + std::to_string(d));
    LaneDivisor divisor{0, 0};
    ASSERT_TRUE(MakeLaneDivisor(d, &divisor));
    for (uint32_t n = 0; n <= 65535; ++n) {
      const uint32_t t = (n * divisor.multiplier) >> 16;
      // The sum of t and half the rest stays in 16 bits.
      const uint32_t sum = t + ((n - t) >> 1);
      ASSERT_LE(sum, 65535u);
      ASSERT_EQ(sum >> divisor.shift, n / d) << "n = " << n;
    }
    if (d < uint32_t(kFixedOne) || d > 2 * uint32_t(kFixedOne)) continue;
    uint16_t m = 0;
    int32_t shift = 0;
    ASSERT_TRUE(MakeReciprocal16(d, kFixedOne * (d - 1), &m, &shift));
    EXPECT_GE(shift, 1);
    EXPECT_GE(divisor.shift, 1);
    for (uint32_t r = 0; r < d; ++r) ASSERT_EQ(MulHi(r * 128, m, shift), r * 128 / d);
  }
  LaneDivisor none{0, 0};
  EXPECT_FALSE(MakeLaneDivisor(1, &none));
  EXPECT_FALSE(MakeLaneDivisor(65536, &none));
}

// The weight-0 value of the windows (WindowSpans) in 16-bit lanes, as the
// kernels compute it: every sum of every span they take.
TEST(ReduceKernels, WindowsWeightZeroValueIsExactForEverySum) {
  for (uint32_t d = uint32_t(kFixedOne); d <= 2 * uint32_t(kFixedOne); ++d) {
    SCOPED_TRACE("d = " + std::to_string(d));
    const uint32_t m = WholeValueMultiplier(d);
    for (uint32_t s = 0; s <= 255 * d; ++s) {
      const uint32_t low = (s * m) >> 16;
      const int16_t rest = int16_t(uint16_t((s << kFixedBits) - low * d));
      const uint32_t v = low + (rest > int16_t(d - 1) ? 1 : 0);
      ASSERT_EQ(v, (s << kFixedBits) / d) << "s = " << s;
    }
  }
}

// The exact bound of the 16-bit reciprocals (MakeReciprocal16At), for every
// divisor of the windows and the narrow sums (1 to 257) and the numerators
// they divide (sums up to 255 * d, and the weight-0 value's 128 * r): at the
// smallest and the largest shift it accepts, every numerator up to the bound
// divides exactly.
TEST(ReduceKernels, ExactBoundReciprocalDividesEveryNumeratorUpToIt) {
  for (uint32_t d = 1; d <= uint32_t(kMaxNarrowRowSpan); ++d) {
    SCOPED_TRACE("d = " + std::to_string(d));
    for (const uint32_t most : {255 * d, kFixedOne * (d - 1)}) {
      int32_t lowest = -1, highest = -1;
      for (int32_t shift = 0; shift < 16; ++shift) {
        uint16_t m = 0;
        if (!MakeReciprocal16At(d, most, shift, &m)) continue;
        if (lowest < 0) lowest = shift;
        highest = shift;
      }
      for (const int32_t shift : {lowest, highest}) {
        if (shift < 0) continue;
        uint16_t m = 0;
        ASSERT_TRUE(MakeReciprocal16At(d, most, shift, &m));
        for (uint32_t n = 0; n <= most; ++n) {
          ASSERT_EQ(MulHi(n, m, shift), n / d) << "shift " << shift << ", n = " << n;
        }
      }
    }
  }
  // The incremented form, floor((n + 1) * m / 2^k), the same way.
  for (uint32_t d = 1; d <= uint32_t(kMaxNarrowRowSpan); ++d) {
    SCOPED_TRACE("incremented, d = " + std::to_string(d));
    const uint32_t most = 255 * d;
    for (int32_t shift = 0; shift < 16; ++shift) {
      uint16_t m = 0;
      if (!MakeIncrementedReciprocal16At(d, most, shift, &m)) continue;
      for (uint32_t n = 0; n <= most; ++n) {
        ASSERT_EQ(MulHi(n + 1, m, shift), n / d) << "shift " << shift << ", n = " << n;
      }
      break;
    }
  }
  // The spans of two of the printed ratios (5184 to 3300 and 4032 to 2480
  // pixels), which the sufficient bound rejects: their windows divide in the
  // shorter form.
  for (const uint32_t d : {201u, 202u, 208u, 209u}) {
    uint16_t m[2] = {0, 0};
    bool incremented[2] = {true, true};
    int32_t shift = 0;
    EXPECT_FALSE(MakeReciprocal16(d, 255 * d, &m[0], &shift)) << d;
    EXPECT_GE(CommonReciprocal16(d, 255 * d, d, 255 * d, false, m, incremented), 0) << d;
    EXPECT_FALSE(incremented[0] || incremented[1]) << d;
  }
  // And those of two more, which have only the incremented form for one
  // span (6000 to 3508 pixels: 218 and 219) or both (5000 to 3001).
  struct Spans {
    uint32_t shorter, longer;
    bool incremented[2];
  };
  for (const Spans& c : {Spans{218, 219, {false, true}}, Spans{213, 214, {true, true}}}) {
    uint16_t m[2] = {0, 0};
    bool incremented[2] = {false, false};
    EXPECT_LT(CommonReciprocal16(c.shorter, 255 * c.shorter, c.longer, 255 * c.longer, false, m,
                                 incremented),
              0)
        << c.shorter;
    EXPECT_GE(CommonReciprocal16(c.shorter, 255 * c.shorter, c.longer, 255 * c.longer, true, m,
                                 incremented),
              0)
        << c.shorter;
    EXPECT_EQ(incremented[0], c.incremented[0]) << c.shorter;
    EXPECT_EQ(incremented[1], c.incremented[1]) << c.shorter;
  }
  uint16_t m = 0;
  EXPECT_FALSE(MakeReciprocal16At(0, 0, 0, &m));
  EXPECT_FALSE(MakeReciprocal16At(3, 65536, 0, &m));
}

// Which geometries take the box sums: the source width a power of two (up to
// 128) times the destination width, the height a whole multiple of at least
// 2, and a block of at most 257 pixels, whose sums then fit 16 bits, with an
// exact 16-bit reciprocal (every block up to 181 pixels, and 256).
TEST(ReduceKernels, BoxSumsTakeWholePowerOfTwoBlocksOnly) {
  struct Case {
    int32_t srcWidth, srcHeight, dstWidth, dstHeight;
    bool box;
  };
  const Case cases[] = {
      {8, 8, 2, 2, true},    {6000, 4000, 1500, 1000, true},
      {7, 6, 7, 3, true},    {7, 181, 7, 1, true},
      {7, 182, 7, 1, false}, {7, 257, 7, 1, false},
      {256, 4, 2, 2, true},  {512, 2, 2, 1, false},
      {16, 256, 8, 2, true}, {16, 258, 8, 2, false},
      {12, 4, 4, 2, false},  {8, 4, 4, 4, false},
      {8, 5, 4, 2, false},   {9, 4, 4, 2, false},
      {4, 2, 8, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + " to " +
                 std::to_string(c.dstWidth) + "x" + std::to_string(c.dstHeight));
    BoxReduction box{};
    const bool made = MakeBoxReduction(c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight, &box);
    EXPECT_EQ(made, c.box);
    if (!made) continue;
    EXPECT_EQ(box.divisor, (c.srcWidth / c.dstWidth) * (c.srcHeight / c.dstHeight));
    for (uint32_t b = 0; b <= 255 * uint32_t(box.divisor); ++b) {
      ASSERT_EQ(MulHi(b, box.multiplier, box.shift), b / uint32_t(box.divisor)) << b;
    }
  }
}

}  // namespace
}  // namespace tarnwick::fast
