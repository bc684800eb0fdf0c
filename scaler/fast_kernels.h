// The fast kernels of UScale: per-pixel tables built once in Setup, and SIMD
// row operations over them that give exactly the values of the plain kernels.
//
// Which source pixels a destination pixel reads, and at what weights, does not
// depend on the pixel values: Setup takes it once per image from the step
// table (a destination pixel starts at the sum of the spans before it) and
// stores per destination pixel the source byte offset and the weights of the
// pixels it reads, and for an area average the reciprocal of its span. The row
// operations then only load, multiply and add.
//
// Row layouts: the vertical enlargement keeps its two horizontal rows compact,
// 3 bytes per pixel (its values are byte scale), so that blending two rows is
// one pass over plain bytes. The vertical reduction keeps the plain row buffers
// (four 32-bit slots per pixel, slot 0 spare) with the plain values in them.
//
// SSE2 serves where the compiler targets it (every x86-64, and i386 built with
// -msse2), NEON on every aarch64; elsewhere the same tables run through
// portable loops. Wider
// instruction sets are used only after a run-time check of the processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaler/fast_kernels_reduce.h"
#include "scaler/fast_kernels_wide.h"

namespace tarnwick::fast {

// Division by an invariant d as (n * multiplier) >> shift, exact for every
// 0 <= n <= maxNumerator. With multiplier = floor(2^shift / d) + 1 and
// e = multiplier * d - 2^shift (0 < e <= d), n * multiplier / 2^shift equals
// n / d + n * e / (d * 2^shift). Writing n = q * d + r (0 <= r < d), its floor
// is q as long as r + n * e / 2^shift < d; with r <= d - 1 that holds when
// n * e < 2^shift, which n * d < 2^shift guarantees. Make checks exactly that
// bound for the largest numerator, and that the multiplier fits 32 bits.
struct Reciprocal {
  uint32_t multiplier;
  int32_t shift;
};
bool MakeReciprocal(uint32_t d, uint64_t maxNumerator, int32_t shift, Reciprocal* out);
// The shift that keeps every multiplier for divisors >= smallest below 2^32:
// 31 + floor(log2(smallest)), so 2^shift / d <= 2^31.
int32_t ReciprocalShift(uint32_t smallest);
// A 16-bit reciprocal for n <= maxNumerator < 2^16: the multiplier < 2^16 and
// the shift after the high half of the product; false when there is none.
bool MakeReciprocal16(uint32_t d, uint32_t maxNumerator, uint16_t* multiplier, int32_t* shift);
// The same at a given shift (0 to 15), by the bound that is exact rather
// than sufficient: with n = q * d + r, floor(n * multiplier / 2^k) is q for
// every n <= maxNumerator iff n * e < (d - r) * 2^k for each of them
// (k = 16 + shift, e as above), and along each residue that bound only
// tightens towards the largest n, so two numerators decide it: the largest
// with r = d - 1 and maxNumerator itself. It holds for many divisors that the
// sufficient bound n * d < 2^k rejects (most spans of 182 to 212 among
// them).
bool MakeReciprocal16At(uint32_t d, uint32_t maxNumerator, int32_t shift, uint16_t* multiplier);
// The other rounding, for divisors that have no such multiplier: with
// multiplier = floor(2^k / d) and e = 2^k - multiplier * d > 0,
// floor((n + 1) * multiplier / 2^k) = q + floor((r + 1 - (n + 1) * e / 2^k) / d),
// which is q iff (n + 1) * e <= (r + 1) * 2^k; the largest n with r = 0 decides
// it. n + 1 must stay in 16 bits.
bool MakeIncrementedReciprocal16At(uint32_t d, uint32_t maxNumerator, int32_t shift,
                                   uint16_t* multiplier);
// The smallest shift at which both divisors have MakeReciprocal16At (or, if
// allowIncremented, either has MakeIncrementedReciprocal16At instead, which
// incremented[k] then says), and their multipliers; -1 when there is none.
int32_t CommonReciprocal16(uint32_t d0, uint32_t max0, uint32_t d1, uint32_t max1,
                           bool allowIncremented, uint16_t multipliers[2], bool incremented[2]);

// How a source row becomes a destination-width row.
enum class Horizontal : int32_t {
  kCopy,         // equal widths
  kInterpolate,  // wider destination: two taps per pixel
  kAreaTaps,     // fewer pixels, at most kMaxPairs * 2 source pixels per destination pixel
  kAreaPlain,    // fewer pixels beyond that: the plain kernel
};

constexpr int32_t kMaxPairs = 4;
// The scaler's fixed point (its fracBits, fracOne and fracHalf) as constants
// of the compiled kernels: positions, spans and weights in 1/128 units.
constexpr int32_t kFixedBits = 7;
constexpr int32_t kFixedOne = 1 << kFixedBits;
constexpr int32_t kFixedHalf = kFixedOne / 2;

// Area with at most two taps per pixel whose pattern (taps' places from the
// group's first tap, weights) repeats every kByteTapGroup pixels, and whose
// span and weights share a factor f that leaves the span at most 128 and
// every weight at most 127: then floor((a * wa + b * wb) / span) equals
// floor((a * wa / f + b * wb / f) / (span / f)), a sum of at most 255 * 128
// = 32640 that an unsigned-by-signed byte multiply-add gives in 16 bits.
// A group of 16 pixels is 48 output bytes, six windows of eight; each
// window gathers its bytes' two taps from one 16-byte load.
constexpr int32_t kByteTapGroup = 16;
constexpr int32_t kByteTapWindows = 6;
struct ByteTaps {
  int32_t groups;                       // leading groups whose loads stay in the row; 0: unused
  int32_t start[kByteTapWindows];       // each window's load, bytes from the group's first tap
  uint8_t gather[kByteTapWindows][16];  // per output byte its two taps in the load (0x80: none)
  int8_t weights[kByteTapWindows][16];  // and their weights divided by f
  // floor(n / (span / f)) = mulhi(n, multiplier) >> shift for every
  // n <= 255 * span / f (MakeReciprocal16; the shift is often 0).
  uint16_t multiplier;
  int32_t shift;
  int32_t reducedSpan;   // span / f
  int32_t groupBytes;    // source bytes from one group's first tap to the next's
  bool wholeRowRepeats;  // a last partial group repeats the pattern too
};

// floor(n / d) for every n < 2^16 and 2 <= d < 2^16 in 16-bit lanes, after
// Granlund and Montgomery ("Division by invariant integers using
// multiplication", 1994, theorem 4.2): with l = ceil(log2 d) and the 17-bit
// multiplier 2^16 + m, m = floor(2^16 * (2^l - d) / d) + 1 < 2^16,
// t = mulhi(n, m) and floor(n / d) = (t + ((n - t) >> 1)) >> (l - 1). Unlike
// MakeReciprocal16 it exists for every divisor.
struct LaneDivisor {
  uint16_t multiplier;  // m
  int32_t shift;        // l - 1
};
bool MakeLaneDivisor(uint32_t d, LaneDivisor* out);

// The area of a row whose spans are at most two source pixels (256 fx), in
// windows of two destination pixels: the taps of both lie within 16 source
// bytes from the first one's first tap (the two spans touch at most five
// pixels), so one 16-byte load and byte shuffles gather them, two taps per
// 16-bit lane (channel c of pixel k of the window in lane 4 * k + c, lanes 3
// and 7 spare), and an unsigned-by-signed byte multiply-add weighs them. The
// weights (at most 128) are the unsigned bytes, the source bytes minus 128 the
// signed ones, so a pair sums to at most 127 * 256 and at least -128 * 256 and
// never saturates; the 16-bit sums wrap, and adding 128 * span (the weights
// add up to the span) leaves the sum S <= 255 * span < 2^16. Then the
// byte-scale value q = floor(S / span) and the weight-0 value
// floor(128 * S / span) come from per-lane multipliers (WindowSpans).
//
// The tables go in groups of two windows, 32 bytes a row, which a 256-bit set
// reads as one register and a 128-bit set as two.
constexpr int32_t kWindowPixels = 2;
constexpr int32_t kGroupWindows = 2;
constexpr int32_t kGroupPixels = kWindowPixels * kGroupWindows;
struct AreaWindows {
  int32_t start[kGroupWindows];  // each window's 16 bytes in the source row
  int32_t spans;                 // bit k: pixel k of the group has the longer span
  int32_t spare;
  uint8_t gather[32];      // per lane the bytes of taps 0 and 1; taps 2 and 3 lie 6 bytes on
  uint8_t weights[2][32];  // the weights of taps 0 and 1, then 2 and 3 (0 where none)
};
// Per 16-bit lane of a group, for one combination of its spans
// (AreaWindows::spans): 128 * span (0 in the spare lanes), the span, and the
// LaneDivisor's multiplier and its shift (as the multiplier 2^(16 - s) of a
// multiply-high), which give the byte-scale value q = floor(S / span). Where
// both spans have a 16-bit reciprocal for every sum (MakeReciprocal16At up to
// 255 * span, most spans up to 212) at one shift, q takes the shorter form
// mulhi(S, quotient) >> WindowShifts::quotient. Where a span's quotient takes
// the incremented form at that shift (spans of 213 to 256 mostly), and the
// kernels take it (KernelTable::incrementedWindows), its bias lanes hold
// 128 * span + 1, so that the sum is S + 1.
//
// The weight-0 value v = floor(128 * S / span) from the sum S (its bias
// 128 * span made from the span lanes, without the increment; the spare
// lanes' values are then of no use, as before) in four steps, for spans of
// 128 to 256: with M = floor(2^23 / span) (wholeMultiplier; 65535 for a span
// of 128), v0 = mulhi(S, M) is v or v - 1, since S * M / 2^16 lies within
// S / 2^16 < 1 below 128 * S / span; the residue R = 128 * S - v0 * span is
// then below 2 * span <= 512, so its 16-bit wrapped form (S << 7 and
// v0 * span both taken modulo 2^16) is R itself, and v = v0 + (R > span - 1).
// The lanes made from the span rather than loaded: the windows' rounds are
// bound by their loads as much as by their arithmetic.
constexpr int32_t kSpanCombinations = 1 << kGroupPixels;
// M for a span of 128 to 256.
inline uint16_t WholeValueMultiplier(uint32_t span) {
  const uint32_t m = (uint32_t(1) << 23) / span;
  return uint16_t(m > 65535 ? 65535 : m);
}
struct WindowSpans {
  uint16_t bias[16];
  uint16_t span[16];
  uint16_t multiplier[16];
  uint16_t shift[16];
  uint16_t quotient[16];
  uint16_t wholeMultiplier[16];
};
struct WindowShifts {
  bool common;  // the shorter form of q
  int32_t quotient;
};

// The enlargement's two taps in the same form: output byte j of a window of
// eight (channel j % 3 of its pixel) blends the bytes a and b three apart,
// a * (128 - frac) + b * frac + 64 >> 7, one byte multiply-add of the weights
// (at most 128, unsigned) and the bytes minus 128 (signed): the sum is
// P = a * (128 - frac) + b * frac - 128 * 128, at least -128 * 128 and at
// most 127 * 128, and the value (P + 128 * 128 + 64) >> 7. Eight output
// bytes' taps lie within 16 source bytes (they span at most three pixels and
// one more), two windows a group of 16 output bytes.
constexpr int32_t kBlendWindowBytes = 8;
struct BlendWindows {
  int32_t start[2];     // each window's 16 bytes in the source row
  uint8_t gather[32];   // per 16-bit lane: the bytes a and b in the window
  uint8_t weights[32];  // and their weights 128 - frac and frac
};

struct KernelTable;

struct Plan {
  Horizontal horizontal;
  int32_t width;               // destination pixels
  int32_t srcBytes;            // bytes of one source row
  int32_t vectorPixels;        // leading destination pixels whose 8-byte loads stay in the row
  int32_t widePixels;          // the same for 16-byte loads
  int32_t pairs;               // tap pairs per pixel (taps padded with weight 0); 1 to interpolate
  int32_t areaShift;           // area: the shift of every pixel's reciprocal
  const KernelTable* kernels;  // the row kernels of the instruction set chosen for the job
  // Per pixel: byte offset of the first tap (the left pixel when interpolating).
  int32_t* offsets;
  // Per pair k, per pixel: the pair's weights w | w' << 16 (interpolation:
  // (fracOne - frac) | frac << 16). Then, for an area, per pixel the
  // multiplier of the reciprocal of its span.
  int32_t* words;
  const int32_t* spans;  // the horizontal step table: the divisor of area pixel i
  // Area, byte scale, 16-bit lanes: floor(n / span) = mulhi(n, m) >> byteShift
  // for every n <= 255 * span < 2^16; m four times per pixel. Null when some
  // span has no such reciprocal.
  uint16_t* byteMultipliers;
  int32_t byteShift;
  // Area, weight 0, 16-bit lanes: floor(n * 128 / span) as 128 * q + floor(128 * r / span)
  // with q, r = n / span, n % span (q by byteMultipliers); the second quotient
  // is mulhi(128 * r, m) >> fineShift, m four times per pixel, and spans16 holds
  // each span four times. Null when a span has no such reciprocal.
  uint16_t* fineMultipliers;
  uint16_t* spans16;
  int32_t fineShift;
  // Every span is the same: the 16-bit tables hold only their first eight
  // pixels, which serve every pixel.
  bool uniformSpans;
  // The vertical reduction keeps its sums in 16 bits ("narrow" sums), 8
  // bytes per pixel (three channels and a spare lane) inside the row buffers,
  // when no destination row spans more than kMaxNarrowRowSpan (255 * 257 =
  // 65535); otherwise the row buffers hold the plain 32-bit slots.
  bool narrowSums;
  // The byte-tap tables of the area, when the row allows them (AVX2 only).
  ByteTaps byteTaps;
  // The windows of the area (AreaWindows), for the leading groups whose loads
  // stay in the row (0: none), and their span combinations; only where the
  // kernels have a byte shuffle.
  int32_t windowGroups;
  const AreaWindows* windows;
  const WindowSpans* windowSpans;
  WindowShifts windowShifts;
  // The enlargement's windows (BlendWindows), 16 output bytes a group, for the
  // leading groups whose loads stay in the row.
  int32_t blendGroups;
  const BlendWindows* blendWindows;
  // The vertical reduction's own row kernels (fast_kernels_reduce.h), when
  // the geometry takes one: box sums (whose column sums live in a block of
  // the scaler's, BoxSumsBytes(box) bytes) or tap sums (in the row buffers).
  Reduction reduction;
  BoxReduction box;
  TapSums tapSums;
  // The wide windows of the area (fast_kernels_wide.h: AreaWindows whose
  // taps 2 and 3 on are read from further loads six bytes apart), for the
  // leading groups whose loads stay in the row (0: none), and their span
  // combinations; wideTables holds WideWindowsOf<wideLoads>.
  int32_t wideGroups;
  int32_t wideLoads;
  const void* wideTables;
  const WideSpans* wideSpans;
  // The vertical reduction keeps whole and edge sums (fast_kernels_wide.h):
  // 16-bit, 4 lanes per pixel, the whole rows' in the accumulating row buffer
  // and the carried edge in the other.
  bool edgeSums;
  DenseSums dense;

  int32_t* Weights(int32_t pair, int32_t pixel) {
    return words + size_t(pair) * size_t(width) + size_t(pixel);
  }
  const int32_t* Weights(int32_t pair, int32_t pixel) const {
    return words + size_t(pair) * size_t(width) + size_t(pixel);
  }
  int32_t* Multiplier(int32_t pixel) { return Weights(pairs, pixel); }
  const int32_t* Multiplier(int32_t pixel) const { return Weights(pairs, pixel); }
};

// What Setup needs to size and fill a plan.
struct Geometry {
  int32_t srcWidth;
  int32_t dstWidth;
  const int32_t* hStepTable;
  bool compactRows;    // the vertical enlargement (dyDelta >= 0)
  bool allowWide;      // wider instruction sets than the baseline, where present
  int32_t maxRowSpan;  // the vertical reduction's largest span, 0 when enlarging
  int32_t minRowSpan;  // and its smallest
  int32_t srcHeight;
  int32_t dstHeight;
};

constexpr int32_t kMaxNarrowRowSpan = 257;

// What Setup decided for a plan: its kernels and the sizes of its tables.
struct PlanShape {
  Horizontal horizontal = Horizontal::kAreaPlain;
  int32_t pairs = 0;  // weight words per pixel
  int32_t areaShift = 0;
  int32_t words = 0;  // per pixel: the weights and the multiplier
  bool narrowSums = false;
  bool byteDivide16 = false;
  int32_t byteShift = 0;
  bool fineDivide16 = false;
  int32_t fineShift = 0;
  bool uniformSpans = false;
  bool windows = false;  // the area's windows (AreaWindows)
  bool wide = false;     // the wide windows (fast_kernels_wide.h)
  int32_t wideLoads = 0;
  bool edgeSums = false;
  bool boxSums = false;  // the vertical reduction takes the box sums
  bool dense = false;    // the dense sums may serve (the kernels have them)
  BoxReduction box{};
  int32_t Pixels16(int32_t width) const { return uniformSpans ? 8 : width; }
};

// Decides the plan's shape and returns the bytes of the one block that holds
// the plan and its tables.
size_t PlanBytes(const Geometry& g, PlanShape* shape);
// Builds the plan inside a zero-filled block of PlanBytes(g, &shape) bytes.
Plan* BuildPlan(void* block, const Geometry& g, const PlanShape& shape);

// Packs the byte-scale slots 1 to 3 of a plain row buffer into a compact row.
void SlotsToCompact(const int32_t* slots, int32_t width, uint8_t* out);

// The row kernels of one instruction set, one table per set: portable, SSE2,
// AVX2, and NEON on aarch64. BuildPlan chooses the widest that the build and the processor have
// (Plan::kernels). Every entry works from pixel `from` (a byte for
// blendCompact and boxAddRow) to the row's end: a set runs its own loops on
// what they can take and hands the rest to the same entry of the next
// narrower set, down to the portable loops; an entry a set does not speed up
// is the next set's.
struct KernelTable {
  // Compact rows (3 bytes per destination pixel), byte scale.
  void (*interpolateCompact)(const Plan& plan, const uint8_t* src, uint8_t* out, int32_t from);
  void (*averageCompact)(const Plan& plan, const uint8_t* src, uint8_t* out, int32_t from);
  // out = (a * (128 - weight) + b * weight + 64) >> 7 per byte, weight 1 to 127.
  void (*blendCompact)(const uint8_t* a, const uint8_t* b, int32_t weight, int32_t bytes,
                       uint8_t* out, int32_t from);

  // Plain row buffers (four slots per pixel), the values of AverageRow at
  // weight 0 (weight0) or -1; first stores, otherwise adds.
  void (*averageSlots)(const Plan& plan, const uint8_t* src, int32_t* target, bool weight0,
                       bool first, int32_t from);
  // A source row that straddles two destination rows: with v its byte-scale
  // area values, acc += v * part and work = v * carry.
  void (*averageSplit)(const Plan& plan, const uint8_t* src, int32_t* acc, int32_t* work,
                       int32_t part, int32_t carry, int32_t from);
  // acc += work * part; work *= carry, slots 1 to 3 of width pixels; the work
  // values are byte scale.
  void (*splitSlots)(int32_t* acc, int32_t* work, int32_t width, int32_t part, int32_t carry,
                     int32_t from);
  // width pixels of sums / divisor into out (3 bytes per pixel), by a
  // reciprocal that is exact for every sum up to 255 * divisor.
  void (*divideSlots)(const int32_t* sums, int32_t width, int32_t divisor, const Reciprocal& r,
                      uint8_t* out, int32_t from);

  // The 16-bit ("narrow") sums of the vertical reduction, 4 lanes per pixel:
  // the same operations as averageSlots (at weight 0), averageSplit and
  // divideSlots (which finds its own reciprocal, or divides one by one).
  void (*averageNarrow)(const Plan& plan, const uint8_t* src, uint16_t* acc, bool first,
                        int32_t from);
  void (*averageNarrowSplit)(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                             int32_t part, int32_t carry, int32_t from);
  void (*divideNarrow)(const uint16_t* sums, int32_t width, int32_t divisor, uint8_t* out,
                       int32_t from);
  // A split row that ends its destination row: averageNarrowSplit, then that
  // row's sums (acc) divided into out as divideNarrow does; what acc holds
  // afterwards is unspecified (the row is done with it).
  void (*averageNarrowSplitDivide)(const Plan& plan, const uint8_t* src, uint16_t* acc,
                                   uint16_t* work, int32_t part, int32_t carry, int32_t divisor,
                                   uint8_t* out, int32_t from);

  // The box sums (fast_kernels_reduce.h).
  void (*boxAddRow)(const BoxReduction& box, const uint8_t* src, uint16_t* sums, bool first,
                    int32_t from);
  void (*boxDivide)(const BoxReduction& box, const uint16_t* sums, uint8_t* out, int32_t from);

  // Whether the set runs the area's windows (AreaWindows); the tap sums need
  // the same byte shuffle.
  bool windows;

  // The tap sums (fast_kernels_reduce.h), whole rows only; null in the sets
  // that have no byte shuffle, where BuildPlan never chooses them.
  void (*tapsAddWhole)(const Plan& plan, const uint8_t* src, uint16_t* sums, bool first);
  void (*tapsSplitDivide)(const Plan& plan, const uint8_t* src, uint16_t* sums, uint16_t* kept,
                          int32_t part, int32_t divisor, uint8_t* out);
  void (*tapsDivide)(const Plan& plan, const uint16_t* sums, int32_t divisor, uint8_t* out);

  // Whether the set's windows take the incremented quotient (WindowShifts).
  bool incrementedWindows;

  // Whether the set runs the wide windows (fast_kernels_wide.h).
  bool wideWindows;
  // A destination row of whole and edge sums (fast_kernels_wide.h, EdgeRow),
  // 4 lanes per pixel: whole holds the weight-0 values of the row's whole
  // source rows that were added before (those before row.first: rows 0 and 1
  // there, rows 2 and 3 SecondWholeSums lanes on), edge the byte-scale values times
  // the carry of the row above (if row.carried). The row's other whole rows
  // and its split row, if any, are added, the sums divided into out, and the
  // split row's values times its carry kept in edge.
  void (*edgeRow)(const Plan& plan, const EdgeRow& row, const uint16_t* whole, uint16_t* edge,
                  uint8_t* out, int32_t from);

  // The dense sums (fast_kernels_reduce.h); null in the sets without them,
  // where BuildPlan never chooses them.
  void (*denseAddWhole)(const Plan& plan, const uint8_t* src, uint16_t* sums, bool first);
  void (*denseSplitDivide)(const Plan& plan, const uint8_t* src, uint16_t* sums, uint16_t* kept,
                           int32_t part, int32_t carry, int32_t divisor, uint8_t* out);
  void (*denseDivide)(const Plan& plan, const uint16_t* sums, int32_t divisor, uint8_t* out);
};

// The tables of this build; null for a set it is not built with.
const KernelTable& PortableKernels();
const KernelTable* Sse2Kernels();
const KernelTable* Avx2Kernels();
const KernelTable* NeonKernels();
// The widest table that this build and processor run (wide: beyond the
// baseline set).
const KernelTable& ChooseKernels(bool wide);

}  // namespace tarnwick::fast
