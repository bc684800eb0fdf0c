// The fast kernels' plan: Setup runs the plain horizontal walks once and
// stores, per destination pixel, where its taps start, their weights and the
// reciprocals of its span, and decides which kernels the row can take.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <numeric>

#include "scaler/fast_kernels.h"
#include "scaler/fast_simd.h"

namespace tarnwick::fast {

namespace {

constexpr int32_t kMaxTaps = kMaxPairs * 2;
constexpr size_t kAlign = 64;

size_t AlignUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// The plain AverageRow walk: for destination pixel i, the source pixels it
// reads start at `first` and weights[t] belongs to pixel first + t. Taps
// beyond kMaxTaps are counted but not stored.
template <typename Visit>
void WalkArea(const int32_t* spans, int32_t dstWidth, Visit&& visit) {
  int32_t p = 0;
  int32_t carry = 0;
  int32_t weights[kMaxTaps];
  for (int32_t i = 0; i < dstWidth; ++i) {
    int32_t remaining = spans[i];
    const int32_t first = p;
    int32_t taps = 0;
    auto take = [&](int32_t w) {
      if (taps < kMaxTaps) weights[taps] = w;
      ++taps;
    };
    if (carry > 0) {
      take(carry);
      ++p;
      remaining -= carry;
      carry = 0;
    }
    while (remaining > 0) {
      if (remaining < kFixedOne) {
        take(remaining);
        carry = kFixedOne - remaining;
        remaining = 0;
      } else {
        take(kFixedOne);
        ++p;
        remaining -= kFixedOne;
      }
    }
    visit(i, first, taps, weights);
  }
}

// MakeReciprocal along a step table, whose entries take two values: the
// last two answers are kept.
class ReciprocalMemo {
 public:
  bool Make(uint32_t d, uint64_t maxNumerator, int32_t shift, Reciprocal* out) {
    for (Entry& e : entries_) {
      if (e.valid && e.d == d && e.maxNumerator == maxNumerator && e.shift == shift) {
        *out = e.r;
        return e.ok;
      }
    }
    Entry& e = entries_[next_];
    next_ ^= 1;
    e = Entry{true, d, maxNumerator, shift, Reciprocal{0, 0}, false};
    e.ok = MakeReciprocal(d, maxNumerator, shift, &e.r);
    *out = e.r;
    return e.ok;
  }

 private:
  struct Entry {
    bool valid;
    uint32_t d;
    uint64_t maxNumerator;
    int32_t shift;
    Reciprocal r;
    bool ok;
  };
  Entry entries_[2] = {};
  int32_t next_ = 0;
};

// One shift for every span of the row: the largest span's, if the smallest
// span's multiplier then still fits 16 bits. maxNumerator(span) bounds n.
template <typename Bound>
bool CommonShift16(const Geometry& g, int32_t maxSpan, Bound&& maxNumerator, int32_t* shift) {
  uint16_t m;
  if (!MakeReciprocal16(uint32_t(maxSpan), maxNumerator(maxSpan), &m, shift)) return false;
  ReciprocalMemo memo;
  for (int32_t i = 0; i < g.dstWidth; ++i) {
    Reciprocal r{0, 0};
    const uint32_t d = uint32_t(g.hStepTable[i]);
    if (maxNumerator(int32_t(d)) > 65535 ||
        !memo.Make(d, maxNumerator(int32_t(d)), 16 + *shift, &r) || r.multiplier >= 65536) {
      return false;
    }
  }
  return true;
}

uint32_t MaxByteSum(int32_t span) { return 255 * uint32_t(span); }
// 128 times a remainder of the division by span.
uint32_t MaxFineNumerator(int32_t span) { return 128 * uint32_t(span - 1); }

// The largest numerator of an area division: the weight-0 sum, 255 * W << 7.
uint64_t MaxAreaNumerator(int32_t span) { return uint64_t(255) * uint64_t(span) << kFixedBits; }

PlanShape Decide(const Geometry& g) {
  PlanShape l;
  l.boxSums =
      !g.compactRows && MakeBoxReduction(g.srcWidth, g.srcHeight, g.dstWidth, g.dstHeight, &l.box);
  if (g.dstWidth == g.srcWidth) {
    l.horizontal = Horizontal::kCopy;
    return l;
  }
  if (g.dstWidth > g.srcWidth) {
    l.horizontal = Horizontal::kInterpolate;
    l.pairs = 1;
    l.words = 1;
    return l;
  }
  int32_t maxTaps = 0;
  int32_t minSpan = INT32_MAX;
  WalkArea(g.hStepTable, g.dstWidth, [&](int32_t i, int32_t, int32_t taps, const int32_t*) {
    maxTaps = std::max(maxTaps, taps);
    minSpan = std::min(minSpan, g.hStepTable[i]);
  });
  if (maxTaps > kMaxTaps || minSpan < 1) return l;  // kAreaPlain
  const int32_t shift = ReciprocalShift(uint32_t(minSpan));
  ReciprocalMemo memo;
  for (int32_t i = 0; i < g.dstWidth; ++i) {
    Reciprocal r{0, 0};
    const int32_t span = g.hStepTable[i];
    if (!memo.Make(uint32_t(span), MaxAreaNumerator(span), shift, &r)) return l;
  }
  l.horizontal = Horizontal::kAreaTaps;
  l.pairs = (maxTaps + 1) / 2;
  l.areaShift = shift;
  l.words = l.pairs + 1;
  l.narrowSums = !g.compactRows && g.maxRowSpan > 0 && g.maxRowSpan <= kMaxNarrowRowSpan;
  int32_t maxSpan = 0;
  for (int32_t i = 0; i < g.dstWidth; ++i) maxSpan = std::max(maxSpan, g.hStepTable[i]);
  l.uniformSpans = maxSpan == minSpan;
  l.byteDivide16 = CommonShift16(g, maxSpan, MaxByteSum, &l.byteShift);
  l.fineDivide16 =
      l.byteDivide16 && l.narrowSums && CommonShift16(g, maxSpan, MaxFineNumerator, &l.fineShift);
  return l;
}

// Runs the plain InterpolateRow walk once: per pixel the left source pixel
// and the fraction past it.
void BuildInterpolation(Plan& plan, const Geometry& g) {
  const int32_t srcMax = g.srcWidth - 1;
  const int32_t dstMax = g.dstWidth - 1;
  int32_t p = 0;
  int32_t error = 0;
  int32_t frac = 0;
  for (int32_t i = 0; i < g.dstWidth; ++i) {
    plan.offsets[i] = p * 3;
    plan.words[i] = (kFixedOne - frac) | frac << 16;
    if (plan.offsets[i] + 8 <= plan.srcBytes) plan.vectorPixels = i + 1;
    if (plan.offsets[i] + 16 <= plan.srcBytes) plan.widePixels = i + 1;
    error += srcMax;
    frac += g.hStepTable[i];
    if (error >= dstMax) {
      error -= dstMax;
      frac -= kFixedOne;
      ++p;
    }
  }
}

void BuildArea(Plan& plan, const Geometry& g) {
  // Pair k lies in the 16-byte load k / 2, at byte 6 * (k % 2).
  const int32_t lastLoad = 12 * ((plan.pairs - 1) / 2);
  ReciprocalMemo memo;
  WalkArea(g.hStepTable, g.dstWidth,
           [&](int32_t i, int32_t first, int32_t taps, const int32_t* weights) {
             plan.offsets[i] = first * 3;
             for (int32_t k = 0; k < plan.pairs; ++k) {
               const int32_t w0 = 2 * k < taps ? weights[2 * k] : 0;
               const int32_t w1 = 2 * k + 1 < taps ? weights[2 * k + 1] : 0;
               const_cast<int32_t&>(*plan.Weights(k, i)) = w0 | w1 << 16;
             }
             Reciprocal r{0, 0};
             const int32_t span = g.hStepTable[i];
             memo.Make(uint32_t(span), MaxAreaNumerator(span), plan.areaShift, &r);
             const_cast<int32_t&>(*plan.Multiplier(i)) = int32_t(r.multiplier);
             if (plan.offsets[i] + 6 * (plan.pairs - 1) + 8 <= plan.srcBytes)
               plan.vectorPixels = i + 1;
             if (plan.offsets[i] + lastLoad + 16 <= plan.srcBytes) plan.widePixels = i + 1;
           });
}

// The byte-tap tables (ByteTaps): from the area plan of a row of equal spans
// and one tap pair, when its pattern repeats every group of 16 pixels, the
// common factor keeps the reduced weights in signed bytes and every window's
// taps lie within its 16-byte load. Leaves groups at 0 otherwise.
void BuildByteTaps(Plan& plan, const Geometry& g) {
  ByteTaps& t = plan.byteTaps;
  const int32_t fullGroups = plan.width / kByteTapGroup;
  if (fullGroups == 0) return;
  auto relative = [&](int32_t i) { return plan.offsets[i] - plan.offsets[i - i % kByteTapGroup]; };
  // Every full group repeats the first one: the kernel reads one table.
  t.wholeRowRepeats = true;
  for (int32_t i = kByteTapGroup; i < plan.width; ++i) {
    const int32_t j = i % kByteTapGroup;
    if (relative(i) == relative(j) && *plan.Weights(0, i) == *plan.Weights(0, j)) continue;
    if (i < fullGroups * kByteTapGroup) return;
    t.wholeRowRepeats = false;
  }
  const int32_t span = g.hStepTable[0];
  int32_t factor = span;
  for (int32_t i = 0; i < kByteTapGroup; ++i) {
    const int32_t word = *plan.Weights(0, i);
    factor = std::gcd(factor, std::gcd(word & 0xFFFF, word >> 16));
  }
  const int32_t reducedSpan = span / factor;
  // Sums up to 255 * 128 = 32640 stay below the multiply-add's 16-bit limit.
  if (reducedSpan > kFixedOne) return;
  t.reducedSpan = reducedSpan;
  int32_t shift = 0;
  if (!MakeReciprocal16(uint32_t(reducedSpan), 255 * uint32_t(reducedSpan), &t.multiplier,
                        &shift)) {
    return;
  }
  t.shift = shift;
  int32_t maxStart = 0;
  for (int32_t w = 0; w < kByteTapWindows; ++w) {
    // Output byte k of the group: channel k % 3 of pixel k / 3.
    int32_t first[8], second[8], weight0[8], weight1[8];
    for (int32_t j = 0; j < 8; ++j) {
      const int32_t k = 8 * w + j;
      const int32_t word = *plan.Weights(0, k / 3);
      first[j] = relative(k / 3) + k % 3;
      weight0[j] = (word & 0xFFFF) / factor;
      weight1[j] = (word >> 16) / factor;
      second[j] = weight1[j] != 0 ? first[j] + 3 : first[j];
      if (weight0[j] > 127 || weight1[j] > 127) return;
    }
    const int32_t start = *std::min_element(first, first + 8);
    if (*std::max_element(second, second + 8) - start > 15) return;
    t.start[w] = start;
    maxStart = std::max(maxStart, start);
    for (int32_t j = 0; j < 8; ++j) {
      t.gather[w][2 * j] = uint8_t(first[j] - start);
      t.gather[w][2 * j + 1] = weight1[j] != 0 ? uint8_t(second[j] - start) : 0x80;
      t.weights[w][2 * j] = int8_t(weight0[j]);
      t.weights[w][2 * j + 1] = int8_t(weight1[j]);
    }
  }
  // Offsets grow along the row: the leading groups whose last load fits.
  int32_t groups = 0;
  while (groups < fullGroups &&
         plan.offsets[groups * kByteTapGroup] + maxStart + 16 <= plan.srcBytes) {
    ++groups;
  }
  t.groups = groups;
}

}  // namespace

int32_t ReciprocalShift(uint32_t smallest) {
  int32_t log2 = 0;
  while ((smallest >> (log2 + 1)) != 0) ++log2;
  return 31 + log2;
}

bool MakeReciprocal(uint32_t d, uint64_t maxNumerator, int32_t shift, Reciprocal* out) {
  if (d == 0 || shift < 0 || shift > 63) return false;
  const uint64_t multiplier = (uint64_t(1) << shift) / d + 1;
  if (multiplier > UINT32_MAX) return false;
  // maxNumerator * d < 2^shift, without overflowing 64 bits.
  if (maxNumerator != 0 && d > ((uint64_t(1) << shift) - 1) / maxNumerator) return false;
  out->multiplier = uint32_t(multiplier);
  out->shift = shift;
  return true;
}

bool MakeReciprocal16(uint32_t d, uint32_t maxNumerator, uint16_t* multiplier, int32_t* shift) {
  if (d == 0 || maxNumerator > 65535) return false;
  for (int32_t s16 = 0; s16 < 16; ++s16) {
    Reciprocal r{0, 0};
    if (MakeReciprocal(d, maxNumerator, 16 + s16, &r)) {
      if (r.multiplier >= 65536) return false;
      *multiplier = uint16_t(r.multiplier);
      *shift = s16;
      return true;
    }
  }
  return false;
}

size_t PlanBytes(const Geometry& g, PlanShape* shape) {
  *shape = Decide(g);
  const PlanShape& l = *shape;
  size_t bytes = AlignUp(sizeof(Plan)) + AlignUp(size_t(g.dstWidth) * 4) +
                 AlignUp(size_t(g.dstWidth) * size_t(l.words) * 4);
  if (l.byteDivide16) bytes += AlignUp(size_t(l.Pixels16(g.dstWidth)) * 8);
  if (l.fineDivide16) bytes += 2 * AlignUp(size_t(l.Pixels16(g.dstWidth)) * 8);
  return bytes;
}

Plan* BuildPlan(void* block, const Geometry& g, const PlanShape& l) {
  uint8_t* at = static_cast<uint8_t*>(block);
  Plan* plan = new (at) Plan{};
  at += AlignUp(sizeof(Plan));
  plan->horizontal = l.horizontal;
  plan->width = g.dstWidth;
  plan->srcBytes = g.srcWidth * 3;
  plan->pairs = l.pairs;
  plan->areaShift = l.areaShift;
  plan->kernels = &ChooseKernels(g.allowWide);
  plan->offsets = reinterpret_cast<int32_t*>(at);
  at += AlignUp(size_t(g.dstWidth) * 4);
  plan->words = reinterpret_cast<int32_t*>(at);
  at += AlignUp(size_t(g.dstWidth) * size_t(l.words) * 4);
  plan->spans = g.hStepTable;
  plan->narrowSums = l.narrowSums;
  const int32_t pixels16 = l.Pixels16(g.dstWidth);
  plan->uniformSpans = l.uniformSpans;
  auto fill16 = [&](uint16_t* table, int32_t shift, uint32_t (*bound)(int32_t), bool divisor) {
    ReciprocalMemo memo;
    for (int32_t i = 0; i < pixels16; ++i) {
      Reciprocal r{0, 0};
      const int32_t d = g.hStepTable[std::min(i, g.dstWidth - 1)];
      memo.Make(uint32_t(d), bound(d), 16 + shift, &r);
      for (int32_t lane = 0; lane < 4; ++lane)
        table[4 * i + lane] = uint16_t(divisor ? d : r.multiplier);
    }
  };
  if (l.byteDivide16) {
    plan->byteMultipliers = reinterpret_cast<uint16_t*>(at);
    plan->byteShift = l.byteShift;
    fill16(plan->byteMultipliers, l.byteShift, MaxByteSum, false);
    at += AlignUp(size_t(pixels16) * 8);
  }
  if (l.fineDivide16) {
    plan->fineMultipliers = reinterpret_cast<uint16_t*>(at);
    plan->fineShift = l.fineShift;
    fill16(plan->fineMultipliers, l.fineShift, MaxFineNumerator, false);
    at += AlignUp(size_t(pixels16) * 8);
    plan->spans16 = reinterpret_cast<uint16_t*>(at);
    fill16(plan->spans16, 0, MaxFineNumerator, true);
    at += AlignUp(size_t(pixels16) * 8);
  }
  if (l.horizontal == Horizontal::kInterpolate) BuildInterpolation(*plan, g);
  if (l.horizontal == Horizontal::kAreaTaps) BuildArea(*plan, g);
  if (l.horizontal == Horizontal::kAreaTaps && l.pairs == 1 && l.uniformSpans &&
      plan->kernels->tapsAddWhole) {
    BuildByteTaps(*plan, g);
  }
  // The reduction's own kernels: the box sums where the geometry allows
  // them, else the tap sums where the byte-tap tables and 16-bit sums do.
  if (l.boxSums) {
    plan->reduction = Reduction::kBoxSums;
    plan->box = l.box;
  } else if (!g.compactRows && MakeTapSums(*plan, g.minRowSpan, g.maxRowSpan, &plan->tapSums)) {
    plan->reduction = Reduction::kTapSums;
  }
  return plan;
}

}  // namespace tarnwick::fast
