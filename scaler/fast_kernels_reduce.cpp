// The box sums and the tap sums of the vertical reduction
// (fast_kernels_reduce.h): their conditions and reciprocals, and their
// portable kernels (the SIMD ones are in the instruction sets' files).
//
// Value ranges (fracOne = 128):
// - a column sum of the box is at most 255 * m <= 65535, a block sum at most
//   255 * n * m <= 65535: both 16-bit lanes;
// - a reduced tap sum S' is at most 255 * d' <= 32640, so the signed 16-bit
//   sum of the byte multiply-add never saturates, and S' << preShift stays
//   below 2^16 by its choice;
// - the tap sums of one destination row are at most 255 * vStep <= 65535,
//   and a split row adds floor(S' / d') * part <= 255 * 127.
#include "scaler/fast_kernels_reduce.h"

#include <cstring>

#include "scaler/fast_simd.h"

namespace tarnwick::fast {

namespace {

bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// The portable form of one box pixel: the block sum of channel c.
inline uint32_t BlockSum(const BoxReduction& box, const uint16_t* sums, int32_t i, int32_t c) {
  const uint16_t* p = sums + size_t(3) * size_t(box.taps) * size_t(i) + size_t(c);
  uint32_t b = 0;
  for (int32_t t = 0; t < box.taps; ++t) b += p[3 * t];
  return b;
}

// Where the sum of output byte b (0 to 47) of a byte-tap group lies among the
// group's 48 lanes: register k holds the windows (0, 2), (1, 3), (4, 5), eight
// lanes each, as the gathers leave them.
inline int32_t TapLaneOf(int32_t b) {
  constexpr int32_t kRegisterHalf[6] = {0, 16, 8, 24, 32, 40};
  return kRegisterHalf[b / 8] + b % 8;
}

}  // namespace

bool MakeBoxReduction(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                      BoxReduction* out) {
  if (dstWidth < 1 || dstHeight < 1 || srcWidth % dstWidth != 0 || srcHeight % dstHeight != 0) {
    return false;
  }
  const int32_t n = srcWidth / dstWidth;
  const int32_t m = srcHeight / dstHeight;
  // n divides fracOne: the horizontal area values have no remainder.
  if (!IsPowerOfTwo(n) || n > kFixedOne || m < 2 || n * m > kMaxNarrowRowSpan) return false;
  BoxReduction box{n, srcWidth * 3, dstWidth, n * m, 0, 0};
  const uint32_t d = uint32_t(n * m);
  if (IsPowerOfTwo(int32_t(d))) {
    // floor(b / 2^j) is the high half of b * 2^(16 - j), exactly (d >= 2).
    box.multiplier = uint16_t(65536 / d);
  } else if (!MakeReciprocal16(d, 255 * d, &box.multiplier, &box.shift)) {
    return false;
  }
  *out = box;
  return true;
}

size_t BoxSumsBytes(const BoxReduction& box) { return size_t(box.srcBytes) * 2 + 32; }

namespace portable {

void BoxAddRow(const BoxReduction& box, const uint8_t* src, uint16_t* sums, bool first,
               int32_t from) {
  for (int32_t x = from; x < box.srcBytes; ++x) sums[x] = uint16_t((first ? 0 : sums[x]) + src[x]);
}

void BoxDivide(const BoxReduction& box, const uint16_t* sums, uint8_t* out, int32_t from) {
  for (int32_t i = from; i < box.width; ++i) {
    for (int32_t c = 0; c < 3; ++c) {
      out[3 * i + c] = uint8_t(BlockSum(box, sums, i, c) / uint32_t(box.divisor));
    }
  }
}

// Output bytes one division each, the groups' sums found by TapLaneOf.
void TapsDivide(const Plan& plan, const uint16_t* sums, int32_t divisor, uint8_t* out) {
  constexpr int32_t kGroupLanes = 3 * kByteTapGroup;
  for (int32_t byte = 0; byte < 3 * plan.width; ++byte) {
    const int32_t group = byte / kGroupLanes;
    out[byte] = uint8_t(sums[group * kGroupLanes + TapLaneOf(byte % kGroupLanes)] / divisor);
  }
}

}  // namespace portable

RowDivisor MakeRowDivisor(int32_t divisor) {
  RowDivisor d{divisor, false, 0, 0};
  d.exact = divisor > 0 &&
            MakeReciprocal16(uint32_t(divisor), 255 * uint32_t(divisor), &d.multiplier, &d.shift);
  return d;
}

bool MakeTapSums(const Plan& plan, int32_t span0, int32_t span1, TapSums* out) {
  const ByteTaps& t = plan.byteTaps;
  if (!plan.narrowSums || t.groups <= 0) return false;
  // The padded groups read their taps by the first group's pattern: every
  // pixel, those of a last partial group too, must repeat it.
  if (!t.wholeRowRepeats) return false;
  TapSums taps{};
  taps.reducedSpan = t.reducedSpan;
  const uint32_t d = uint32_t(taps.reducedSpan);
  taps.oneMultiply = MakeFineReciprocal16(d, &taps.preShift, &taps.fineMultiplier, &taps.fineShift);
  // The other form: q by the byte taps' reciprocal, then floor(128 * r / d')
  // for r < d' (with r = 0 when d' is 1).
  if (!taps.oneMultiply &&
      !MakeReciprocal16(d, kFixedOne * (d - 1), &taps.fineMultiplier, &taps.fineShift)) {
    return false;
  }
  taps.groups = (plan.width + kByteTapGroup - 1) / kByteTapGroup;
  taps.divisors[0] = MakeRowDivisor(span0);
  taps.divisors[1] = MakeRowDivisor(span1);
  *out = taps;
  return true;
}

bool MakeFineReciprocal16(uint32_t d, int32_t* preShift, uint16_t* multiplier, int32_t* shift) {
  if (d == 0 || d > uint32_t(kFixedOne)) return false;
  const int64_t maxReduced = 255 * int64_t(d);
  int32_t pre = 0;
  while (pre < kFixedBits && (maxReduced << (pre + 1)) <= 65535) ++pre;
  // With x = S' << pre and n = S' * 128, mulhi(x, M) >> s is
  // floor(n * M / 2^e) for e = 16 + s + 7 - pre; M = floor(2^e / d') + 1
  // gives floor(n / d') for every n <= maxN when maxN * (M * d' - 2^e) < 2^e
  // (the argument above Reciprocal in fast_kernels.h, with the exact excess).
  const int64_t maxN = maxReduced * kFixedOne;
  // A power of two divides 2^e: its multiplier has no excess at all.
  const bool exact = (d & (d - 1)) == 0;
  for (int32_t s = 0; s < 16; ++s) {
    const int32_t e = 16 + s + kFixedBits - pre;
    const int64_t power = int64_t(1) << e;
    const int64_t m = power / int64_t(d) + (exact ? 0 : 1);
    if (m > 65535) break;
    if (maxN * (m * int64_t(d) - power) < power) {
      *preShift = pre;
      *multiplier = uint16_t(m);
      *shift = s;
      return true;
    }
  }
  return false;
}

}  // namespace tarnwick::fast
