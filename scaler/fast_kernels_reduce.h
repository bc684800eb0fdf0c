// Three row-operation sets of the vertical reduction for common kinds of
// geometry, each with sums in a layout of its own: a whole source
// row added to the sums, a source row split between two destination rows, and
// the sums divided into a destination row. Both give exactly the values of
// the plain kernels; Setup takes one only when its conditions below hold.
//
// Box sums: the source width is n times the destination width with n a power
// of two up to 128, and the source height m >= 2 times the destination
// height. Every weight of the horizontal area is then fracOne and every span
// n * fracOne, so a whole row's area value 128 * (sum of n bytes) / n has no
// remainder: the horizontal pass is linear, and a destination row's sums may
// be taken down the source columns first (16-bit sums of source bytes) and
// across the n pixels once per destination row. The vertical span is m whole
// rows (no row is split), and the destination byte is
// floor(128 / n * block sum / (128 * m)) = floor(block sum / (n * m)).
//
// Tap sums: the horizontal area of the byte-tap tables (ByteTaps: equal spans,
// at most two taps, a pattern that repeats every 16 pixels), and vertical
// spans of at most kMaxNarrowRowSpan. One 16-byte gather and one byte
// multiply-add give the reduced sums S' = S / f of 16 output bytes; a whole
// row adds floor(S' * 128 / d') (d' = span / f) by one 16-bit multiply-high
// where that is exact (by quotient and remainder elsewhere), a split row
// floor(S' / d') times its parts. The sums keep the order that
// the gathers leave, 48 lanes per group of 16 pixels; the row's last groups
// read a zero-padded copy of its end. AVX2 only.
//
// Dense sums: spans of at most two source pixels short enough that the taps
// of every eight consecutive output bytes lie within 16 source bytes
// (reductions by up to about 4 / 3, where the windows of AreaWindows leave a
// quarter of their lanes spare). The sums keep one 16-bit lane per output
// byte, in the row's byte order, 16 lanes a group (two windows of eight) for
// its 16 or 15 output bytes; each group's lanes take their spans' values from one of
// a few span tables (DenseSpans: the spans of a group's six pixels repeat
// along a row in few patterns). The values are those of the windows
// (fast_kernels.h): a whole row adds floor(128 * S / span), a split row
// floor(S / span) times its parts, by the same lane forms. The row's last
// groups read a zero-padded copy of its end. AVX2 only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::fast {

struct Plan;

// Which of the two the vertical reduction takes (Plan::reduction).
enum class Reduction : int32_t { kNone, kBoxSums, kTapSums, kDenseSums };

struct BoxReduction {
  int32_t taps;      // n: source pixels per destination pixel
  int32_t srcBytes;  // bytes of one source row: the column sums per row
  int32_t width;     // destination pixels
  int32_t divisor;   // n * m
  // floor(b / (n * m)) = mulhi(b, multiplier) >> shift for every block sum
  // b <= 255 * n * m (at most 65535).
  uint16_t multiplier;
  int32_t shift;
};

// The box sums for a reduction of src to dst pixels, when the geometry
// allows them (see above, and n * m <= 257 so that block sums fit 16 bits)
// and the block's division has an exact 16-bit reciprocal.
bool MakeBoxReduction(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                      BoxReduction* out);
// Bytes of the column sums: the row's bytes and room for the loads of the
// last destination pixels, which read up to 16 bytes past them.
size_t BoxSumsBytes(const BoxReduction& box);
// floor(n / divisor) = mulhi(n, multiplier) >> shift for every n <= 255 *
// divisor, when exact (MakeReciprocal16); otherwise one division per byte.
struct RowDivisor {
  int32_t divisor;
  bool exact;
  uint16_t multiplier;
  int32_t shift;
};
RowDivisor MakeRowDivisor(int32_t divisor);

struct TapSums {
  int32_t reducedSpan;  // d'
  // The whole row's values floor(S' * 128 / d'), in one of two forms:
  // oneMultiply: mulhi(S' << preShift, fineMultiplier) >> fineShift;
  // otherwise, with q = floor(S' / d') by the byte taps' reciprocal and
  // r = S' - q * d': 128 * q + (mulhi(r << 7, fineMultiplier) >> fineShift).
  bool oneMultiply;
  int32_t preShift;
  uint16_t fineMultiplier;
  int32_t fineShift;
  // Groups of 16 pixels that cover the row: the byte-tap groups, then those
  // whose loads would pass the row's end, which read a zero-padded copy of
  // it. The sums take 48 lanes per group, in the order the gathers leave
  // (TapLaneOf in the .cpp).
  int32_t groups;
  // The reciprocals of the vertical spans, which take at most two values.
  RowDivisor divisors[2];
};

// The tap sums for a plan whose byte-tap tables are in use and whose
// reduction has 16-bit sums, with vertical spans of the two values given;
// false otherwise, or when no 16-bit reciprocal is exact.
bool MakeTapSums(const Plan& plan, int32_t span0, int32_t span1, TapSums* out);
// The one-multiply form of TapSums for a reduced span d' (1 to 128); false
// when the bound that proves it exact does not hold.
bool MakeFineReciprocal16(uint32_t d, int32_t* preShift, uint16_t* multiplier, int32_t* shift);

// The dense sums' group: 16 lanes from two 16-byte windows, the first eight
// from the first; its output bytes are the lanes, or, where eight bytes that
// begin inside a pixel reach too far for one window, the first 15 (five
// whole pixels, DenseSums::groupBytes): reductions by up to about 4 / 3.
constexpr int32_t kDenseGroupBytes = 16;
constexpr int32_t kDenseWholeGroupBytes = 15;
struct DenseGroup {
  int32_t start[2];  // each window's 16 bytes in the source row
  int32_t spans;     // the group's DenseSpans
  int32_t spare;
  uint8_t gather[32];      // per lane the bytes of taps 0 and 1; tap 2 lies 6 bytes on
  uint8_t weights[2][32];  // the weights of taps 0 and 1, then of tap 2 (and none: 0)
};
// Per lane of a group: as WindowSpans (bias, quotient: the byte-scale value
// by the shorter form, which the dense sums require; span, wholeMultiplier:
// the weight-0 value).
struct DenseSpans {
  uint16_t bias[16];
  uint16_t quotient[16];
  uint16_t span[16];
  uint16_t wholeMultiplier[16];
};
constexpr int32_t kMaxDenseSpans = 32;
struct DenseSums {
  int32_t groups;      // groups that cover the row (the last may pass its end)
  int32_t groupBytes;  // output bytes per group; its sums take kDenseGroupBytes lanes
  int32_t inPlace;     // leading groups whose loads stay in the row
  int32_t quotientShift;
  const DenseGroup* table;
  const DenseSpans* spans;
};
// The dense sums' loads of a group from its first window's start reach this
// far (a zero-padded copy of the row's end holds them).
constexpr int32_t kDenseReach = 64;

// The kernels (KernelTable::tapsAddWhole, tapsSplitDivide, tapsDivide) keep
// sums of 48 lanes per group: a whole row adds (first: stores) its area values
// at weight 0; a split row adds its byte-scale values times part and stores
// them times the carry, fracOne - part, into kept, and the row that it ends is
// divided as its sums are made (they are not stored); divide writes
// floor(sums / divisor) as bytes. The dense sums' kernels (denseAddWhole,
// denseSplitDivide, denseDivide) do the same in their layout; the kept
// part of a split row is its values times the carry.

}  // namespace tarnwick::fast
