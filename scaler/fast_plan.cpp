// The fast kernels' plan, built from the step tables that Setup made: per
// destination pixel where its taps start, their weights and the reciprocals of
// its span, and which kernels the row can take.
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

// Destination pixel i of an area covers the fx from the sum of the spans
// before it (start) to start + span: it reads the source pixels from
// start / fracOne on, each weighted by the fx of it inside that range.
struct AreaCover {
  int64_t start;
  int64_t end;

  int32_t First() const { return int32_t(start >> kFixedBits); }
  int32_t Taps() const { return int32_t((end + kFixedOne - 1) >> kFixedBits) - First(); }
  // The weight of source pixel First() + t.
  int32_t Weight(int32_t t) const {
    const int64_t pixel = int64_t(First() + t) << kFixedBits;
    return int32_t(std::min(end, pixel + kFixedOne) - std::max(start, pixel));
  }
};

// visit(i, cover) for every destination pixel of an area, along the step table.
template <typename Visit>
void ForEachCover(const int32_t* spans, int32_t dstWidth, Visit&& visit) {
  int64_t start = 0;
  for (int32_t i = 0; i < dstWidth; ++i) {
    visit(i, AreaCover{start, start + spans[i]});
    start += spans[i];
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
  PlanShape shape;
  shape.boxSums = !g.compactRows &&
                  MakeBoxReduction(g.srcWidth, g.srcHeight, g.dstWidth, g.dstHeight, &shape.box);
  if (g.dstWidth == g.srcWidth) {
    shape.horizontal = Horizontal::kCopy;
    return shape;
  }
  if (g.dstWidth > g.srcWidth) {
    shape.horizontal = Horizontal::kInterpolate;
    shape.pairs = 1;
    shape.words = 1;
    shape.windows = ChooseKernels(g.allowWide).windows;
    return shape;
  }
  int32_t maxTaps = 0;
  int32_t minSpan = INT32_MAX;
  ForEachCover(g.hStepTable, g.dstWidth, [&](int32_t i, const AreaCover& cover) {
    maxTaps = std::max(maxTaps, cover.Taps());
    minSpan = std::min(minSpan, g.hStepTable[i]);
  });
  if (maxTaps > kMaxTaps || minSpan < 1) return shape;  // kAreaPlain
  const int32_t shift = ReciprocalShift(uint32_t(minSpan));
  ReciprocalMemo memo;
  for (int32_t i = 0; i < g.dstWidth; ++i) {
    Reciprocal r{0, 0};
    const int32_t span = g.hStepTable[i];
    if (!memo.Make(uint32_t(span), MaxAreaNumerator(span), shift, &r)) return shape;
  }
  shape.horizontal = Horizontal::kAreaTaps;
  shape.pairs = (maxTaps + 1) / 2;
  shape.areaShift = shift;
  shape.words = shape.pairs + 1;
  shape.narrowSums = !g.compactRows && g.maxRowSpan > 0 && g.maxRowSpan <= kMaxNarrowRowSpan;
  int32_t maxSpan = 0;
  for (int32_t i = 0; i < g.dstWidth; ++i) maxSpan = std::max(maxSpan, g.hStepTable[i]);
  shape.uniformSpans = maxSpan == minSpan;
  // Spans of at most two source pixels: three taps, five pixels a window.
  shape.windows = ChooseKernels(g.allowWide).windows && maxSpan <= 2 * kFixedOne;
  if (shape.windows && shape.narrowSums && !shape.boxSums &&
      ChooseKernels(g.allowWide).denseAddWhole) {
    // Whether their taps fit is known only once BuildPlan has tried them.
    shape.dense = true;
  }
  // The windows divide by their own lanes: the per-pixel 16-bit tables would
  // only cost their memory and the time to fill them.
  if (shape.windows) return shape;
  // Spans of two to five source pixels: the wide windows (more loads from
  // three on), with whole and edge sums where the rows' spans are too long
  // for one 16-bit sum.
  shape.wide = ChooseKernels(g.allowWide).wideWindows && minSpan >= kMinWideSpan &&
               maxSpan <= kMaxWidestSpan && maxTaps <= 6;
  shape.wideLoads = WideLoadsFor(maxSpan);
  if (shape.wide) {
    shape.edgeSums = !g.compactRows && !shape.narrowSums && !shape.boxSums &&
                     g.minRowSpan >= kMinEdgeRowSpan && g.maxRowSpan <= kMaxEdgeRowSpan;
    return shape;
  }
  shape.byteDivide16 = CommonShift16(g, maxSpan, MaxByteSum, &shape.byteShift);
  shape.fineDivide16 = shape.byteDivide16 && shape.narrowSums &&
                       CommonShift16(g, maxSpan, MaxFineNumerator, &shape.fineShift);
  return shape;
}

// Per pixel the left source pixel and the fraction past it: destination pixel
// i lies at the sum of the spans before it, in fx. Where that sum is rounded up
// onto a whole pixel, the plain walk stays on the pixel before with a fraction
// of fracOne, which blends to the same value.
void BuildInterpolation(Plan& plan, const Geometry& g) {
  int64_t position = 0;
  for (int32_t i = 0; i < g.dstWidth; ++i) {
    const int32_t frac = int32_t(position & (kFixedOne - 1));
    plan.offsets[i] = int32_t(position >> kFixedBits) * 3;
    *plan.Weights(0, i) = (kFixedOne - frac) | frac << 16;
    if (plan.offsets[i] + 8 <= plan.srcBytes) plan.vectorPixels = i + 1;
    if (plan.offsets[i] + 16 <= plan.srcBytes) plan.widePixels = i + 1;
    position += g.hStepTable[i];
  }
}

void BuildArea(Plan& plan, const Geometry& g) {
  // Pair k lies in the 16-byte load k / 2, at byte 6 * (k % 2).
  const int32_t lastLoad = 12 * ((plan.pairs - 1) / 2);
  ReciprocalMemo memo;
  ForEachCover(g.hStepTable, g.dstWidth, [&](int32_t i, const AreaCover& cover) {
    plan.offsets[i] = cover.First() * 3;
    const int32_t taps = cover.Taps();
    for (int32_t k = 0; k < plan.pairs; ++k) {
      // Pairs past the pixel's taps are padding of weight 0.
      const int32_t w0 = 2 * k < taps ? cover.Weight(2 * k) : 0;
      const int32_t w1 = 2 * k + 1 < taps ? cover.Weight(2 * k + 1) : 0;
      *plan.Weights(k, i) = w0 | w1 << 16;
    }
    Reciprocal r{0, 0};
    const int32_t span = g.hStepTable[i];
    memo.Make(uint32_t(span), MaxAreaNumerator(span), plan.areaShift, &r);
    *plan.Multiplier(i) = int32_t(r.multiplier);
    if (plan.offsets[i] + 6 * (plan.pairs - 1) + 8 <= plan.srcBytes) plan.vectorPixels = i + 1;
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
  // Groups that repeat the first one's weights start on whole source pixels.
  t.groupBytes = kByteTapGroup * span / kFixedOne * 3;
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

// Whether the byte taps (or their tap sums) serve every row of the area, so
// that the windows would never run: then they are not built (their room in
// the block stays untouched).
bool ByteTapsServe(const Plan& plan, const Geometry& g) {
  return plan.byteTaps.groups > 0 && (g.compactRows || plan.reduction == Reduction::kTapSums);
}

// Groups of whole windows in a row of width pixels.
size_t GroupCount(int32_t width) { return size_t(width / kGroupPixels); }

// The windows (AreaWindows) from the area plan, and the lanes of each
// combination of spans; stops at the first group whose loads would pass the
// row's end or whose taps would not fit them, or uses none when a span has
// no reciprocal.
void BuildWindows(Plan& plan, const Geometry& g, AreaWindows* windows, WindowSpans* spans) {
  const int32_t* steps = g.hStepTable;
  const int32_t shorter = *std::min_element(steps, steps + g.dstWidth);
  const int32_t longer = *std::max_element(steps, steps + g.dstWidth);
  // The shorter form of q, where both spans have it at one shift.
  uint16_t quotient[2] = {0, 0};
  bool incremented[2] = {false, false};
  const int32_t quotientShift = CommonReciprocal16(
      uint32_t(shorter), MaxByteSum(shorter), uint32_t(longer), MaxByteSum(longer),
      plan.kernels->incrementedWindows, quotient, incremented);
  const bool common = quotientShift >= 0;
  plan.windowShifts = WindowShifts{common, quotientShift};
  for (int32_t code = 0; code < kSpanCombinations; ++code) {
    WindowSpans& lanes = spans[code];
    for (int32_t k = 0; k < kGroupPixels; ++k) {
      const int32_t span = (code >> k) & 1 ? longer : shorter;
      LaneDivisor d{0, 0};
      // The weight-0 value's multiplier needs 128 <= span <= 256.
      if (!MakeLaneDivisor(uint32_t(span), &d) || d.shift < 1 || span < kFixedOne ||
          span > 2 * kFixedOne) {
        return;
      }
      const uint16_t whole = WholeValueMultiplier(uint32_t(span));
      for (int32_t c = 0; c < 4; ++c) {
        const int32_t lane = 4 * k + c;
        // The spare lane too: its byte-scale sum is then 0 (or 1), its quotient 0.
        const bool plusOne = common && incremented[span == shorter ? 0 : 1];
        lanes.bias[lane] = uint16_t((c < 3 ? kFixedOne * span : 0) + (plusOne ? 1 : 0));
        lanes.span[lane] = uint16_t(span);
        lanes.multiplier[lane] = d.multiplier;
        lanes.shift[lane] = uint16_t(1 << (16 - d.shift));
        lanes.quotient[lane] = quotient[span == shorter ? 0 : 1];
        lanes.wholeMultiplier[lane] = whole;
      }
    }
  }
  const int32_t count = int32_t(GroupCount(plan.width));
  int32_t group = 0;
  for (; group < count; ++group) {
    AreaWindows& t = windows[group];
    bool fits = true;
    for (int32_t k = 0; k < kGroupPixels; ++k) {
      const int32_t pixel = kGroupPixels * group + k;
      const int32_t window = k / kWindowPixels;
      if (k % kWindowPixels == 0) {
        t.start[window] = plan.offsets[pixel];
        if (t.start[window] + 16 > plan.srcBytes) fits = false;
      }
      const int32_t at = plan.offsets[pixel] - t.start[window];
      if (steps[pixel] == longer && longer != shorter) t.spans |= 1 << k;
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t lane = 4 * k + c;
        for (int32_t tap = 0; tap < 4; ++tap) {
          const int32_t word = tap / 2 < plan.pairs ? *plan.Weights(tap / 2, pixel) : 0;
          const int32_t weight = tap % 2 ? word >> 16 : word & 0xFFFF;
          const int32_t byte = at + c + 3 * tap;
          // A tap of weight 0 may name any byte; the shuffle reads the low
          // four bits of an index whose top bit is clear.
          if (weight != 0 && byte > 15) fits = false;
          if (tap < 2) t.gather[2 * lane + tap] = uint8_t(byte);
          t.weights[tap / 2][2 * lane + tap % 2] = uint8_t(weight);
        }
      }
    }
    if (!fits) break;
  }
  plan.windowGroups = group;
  plan.windows = windows;
  plan.windowSpans = spans;
}

// The dense sums' groups of a row of width pixels, groupBytes output bytes
// each.
int32_t DenseGroupCount(int32_t width, int32_t groupBytes) {
  return (3 * width + groupBytes - 1) / groupBytes;
}

// The room of the dense sums' tables, for groups of either size.
size_t DenseBytes(int32_t width) {
  return AlignUp(size_t(DenseGroupCount(width, kDenseWholeGroupBytes)) * sizeof(DenseGroup)) +
         AlignUp(kMaxDenseSpans * sizeof(DenseSpans));
}

// The dense sums' tables (DenseSums) in groups of groupBytes output bytes,
// where they fit: every group's taps within its windows, one shift for the
// byte-scale quotient of both spans, spans of 128 to 256, and at most
// kMaxDenseSpans span tables. Returns their number, 0 when they do not fit
// (having written some of the tables).
int32_t BuildDense(const Geometry& g, int32_t groupBytes, DenseSums* dense, DenseGroup* table,
                   DenseSpans* spans) {
  const int32_t* steps = g.hStepTable;
  const int32_t shorter = *std::min_element(steps, steps + g.dstWidth);
  const int32_t longer = *std::max_element(steps, steps + g.dstWidth);
  if (shorter < kFixedOne || longer > 2 * kFixedOne) return 0;
  uint16_t quotient[2] = {0, 0};
  bool incremented[2] = {false, false};
  const int32_t quotientShift =
      CommonReciprocal16(uint32_t(shorter), MaxByteSum(shorter), uint32_t(longer),
                         MaxByteSum(longer), true, quotient, incremented);
  if (quotientShift < 0) return 0;
  // Per pixel its first tap, as AreaCover gives it, and its three weights.
  struct Taps {
    int32_t first;
    int32_t weight[3];
  };
  auto tapsOf = [&](int32_t pixel, int64_t start) {
    const AreaCover cover{start, start + steps[pixel]};
    Taps t{cover.First(), {0, 0, 0}};
    for (int32_t k = 0; k < std::min(cover.Taps(), 3); ++k) t.weight[k] = cover.Weight(k);
    return t;
  };
  const int32_t rowBytes = 3 * g.dstWidth;
  const int32_t srcBytes = 3 * g.srcWidth;
  const int32_t groups = DenseGroupCount(g.dstWidth, groupBytes);
  // The span tables' codes: the phase of the group's first byte, and which of
  // its pixels (up to six) have the longer span.
  int32_t codes[kMaxDenseSpans];
  int32_t count = 0;
  int32_t inPlace = 0;
  bool stillInPlace = true;
  int64_t pixelStart = 0;  // fx where the pixel of the group's first byte starts
  int32_t pixel = 0;
  for (int32_t group = 0; group < groups; ++group) {
    const int32_t firstByte = groupBytes * group;
    while (pixel < firstByte / 3) pixelStart += steps[pixel++];
    Taps lane[kDenseGroupBytes];
    int32_t code = (firstByte % 3) << 6;
    const int32_t pixels = (firstByte % 3 + groupBytes + 2) / 3;
    for (int32_t k = 0; k < pixels && pixel + k < g.dstWidth; ++k) {
      if (steps[pixel + k] == longer && longer != shorter) code |= 1 << k;
    }
    {
      int64_t at = pixelStart;
      int32_t p = pixel;
      Taps current = tapsOf(p, at);
      for (int32_t j = 0; j < kDenseGroupBytes; ++j) {
        const int32_t byte = firstByte + j;
        // Past the row's end, or a lane that the group leaves unused.
        if (byte >= rowBytes || j >= groupBytes) {
          lane[j] = Taps{-1, {0, 0, 0}};
          continue;
        }
        while (p < byte / 3) {
          at += steps[p++];
          current = tapsOf(p, at);
        }
        lane[j] = current;
        lane[j].first = 3 * current.first + byte % 3;  // the first tap's byte
      }
    }
    DenseGroup t{};
    for (int32_t w = 0; w < 2; ++w) {
      int32_t start = INT32_MAX;
      for (int32_t j = 8 * w; j < 8 * w + 8; ++j) {
        if (lane[j].first >= 0) start = std::min(start, lane[j].first);
      }
      // A window of lanes past the row's end reads where the one before does.
      if (start == INT32_MAX) start = w > 0 ? t.start[0] : 0;
      t.start[w] = start;
      for (int32_t j = 8 * w; j < 8 * w + 8; ++j) {
        // Lanes past the row's end read byte 0 of their window.
        const int32_t first = lane[j].first >= 0 ? lane[j].first - start : 0;
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t weight = lane[j].weight[k];
          const int32_t byte = first + 3 * k;
          // A tap of weight 0 may name any byte: the shuffle reads the low
          // four bits of an index whose top bit is clear.
          if (weight != 0 && byte > 15) return 0;
          if (k < 2) t.gather[2 * j + k] = uint8_t(byte);
          t.weights[k / 2][2 * j + k % 2] = uint8_t(weight);
        }
      }
    }
    if (t.start[1] - t.start[0] + 16 > kDenseReach) return 0;
    if (stillInPlace && t.start[1] + 16 <= srcBytes) {
      inPlace = group + 1;
    } else {
      stillInPlace = false;
    }
    int32_t index = 0;
    while (index < count && codes[index] != code) ++index;
    if (index == count) {
      if (count == kMaxDenseSpans) return 0;
      codes[count++] = code;
      DenseSpans& lanes = spans[index];
      for (int32_t j = 0; j < kDenseGroupBytes; ++j) {
        // Byte j of the group belongs to its pixel (phase + j) / 3.
        const int32_t longest = (code >> (((code >> 6) + j) / 3)) & 1;
        const int32_t span = longest ? longer : shorter;
        lanes.bias[j] = uint16_t(kFixedOne * span + (incremented[longest] ? 1 : 0));
        lanes.quotient[j] = quotient[longest];
        lanes.wholeMultiplier[j] = WholeValueMultiplier(uint32_t(span));
        lanes.span[j] = uint16_t(span);
      }
    }
    t.spans = index;
    table[group] = t;
  }
  *dense = DenseSums{groups, groupBytes, inPlace, quotientShift, table, spans};
  return count;
}

// Groups of 16 whole output bytes in a row of width pixels.
size_t BlendGroupCount(int32_t width) { return size_t(width) * 3 / (2 * kBlendWindowBytes); }

// The enlargement's windows (BlendWindows) from its plan; stops at the first
// group whose loads would pass the row's end or whose taps would not fit.
void BuildBlendWindows(Plan& plan, BlendWindows* windows) {
  const int32_t count = int32_t(BlendGroupCount(plan.width));
  int32_t group = 0;
  for (; group < count; ++group) {
    BlendWindows& t = windows[group];
    bool fits = true;
    for (int32_t j = 0; j < 2 * kBlendWindowBytes; ++j) {
      const int32_t byte = 2 * kBlendWindowBytes * group + j;
      const int32_t pixel = byte / 3;
      const int32_t window = j / kBlendWindowBytes;
      if (j % kBlendWindowBytes == 0) {
        t.start[window] = plan.offsets[pixel];
        if (t.start[window] + 16 > plan.srcBytes) fits = false;
      }
      const int32_t a = plan.offsets[pixel] + byte % 3 - t.start[window];
      const int32_t word = *plan.Weights(0, pixel);
      const int32_t frac = word >> 16;
      // Where frac is 0, b may be any byte (the shuffle reads the low four
      // bits of an index whose top bit is clear).
      if (a + (frac != 0 ? 3 : 0) > 15) fits = false;
      t.gather[2 * (j % kBlendWindowBytes) + 16 * window] = uint8_t(a);
      t.gather[2 * (j % kBlendWindowBytes) + 16 * window + 1] = uint8_t(a + 3);
      t.weights[2 * (j % kBlendWindowBytes) + 16 * window] = uint8_t(word & 0xFFFF);
      t.weights[2 * (j % kBlendWindowBytes) + 16 * window + 1] = uint8_t(frac);
    }
    if (!fits) break;
  }
  plan.blendGroups = group;
  plan.blendWindows = windows;
}

}  // namespace

bool MakeLaneDivisor(uint32_t d, LaneDivisor* out) {
  if (d < 2 || d > 65535) return false;
  int32_t l = 0;
  while ((uint32_t(1) << l) < d) ++l;
  out->multiplier = uint16_t(((uint64_t(1) << 16) * ((uint64_t(1) << l) - d)) / d + 1);
  out->shift = l - 1;
  return true;
}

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

bool MakeReciprocal16At(uint32_t d, uint32_t maxNumerator, int32_t shift, uint16_t* multiplier) {
  if (d == 0 || maxNumerator > 65535 || shift < 0 || shift > 15) return false;
  const uint64_t power = uint64_t(1) << (16 + shift);
  const uint64_t m = power / d + 1;
  if (m > 65535) return false;
  const uint64_t e = m * d - power;
  const uint64_t rest = maxNumerator % d;
  const uint64_t n = maxNumerator;
  // The largest numerator with remainder d - 1, when there is one below.
  if (n >= d && (n - rest - 1) * e >= power) return false;
  if (n * e >= (d - rest) * power) return false;
  *multiplier = uint16_t(m);
  return true;
}

bool MakeIncrementedReciprocal16At(uint32_t d, uint32_t maxNumerator, int32_t shift,
                                   uint16_t* multiplier) {
  if (d == 0 || maxNumerator >= 65535 || shift < 0 || shift > 15) return false;
  const uint64_t power = uint64_t(1) << (16 + shift);
  const uint64_t m = power / d;
  const uint64_t e = power - m * d;
  if (m == 0 || m > 65535 || e == 0) return false;
  // The largest numerator with remainder 0.
  const uint64_t whole = maxNumerator - maxNumerator % d;
  if ((whole + 1) * e > power) return false;
  *multiplier = uint16_t(m);
  return true;
}

int32_t CommonReciprocal16(uint32_t d0, uint32_t max0, uint32_t d1, uint32_t max1,
                           bool allowIncremented, uint16_t multipliers[2], bool incremented[2]) {
  const uint32_t d[2] = {d0, d1};
  const uint32_t most[2] = {max0, max1};
  for (int32_t shift = 0; shift < 16; ++shift) {
    bool both = true;
    for (int32_t k = 0; k < 2 && both; ++k) {
      incremented[k] = false;
      if (MakeReciprocal16At(d[k], most[k], shift, &multipliers[k])) continue;
      incremented[k] =
          allowIncremented && MakeIncrementedReciprocal16At(d[k], most[k], shift, &multipliers[k]);
      both = incremented[k];
    }
    if (both) return shift;
  }
  incremented[0] = incremented[1] = false;
  return -1;
}

size_t PlanBytes(const Geometry& g, PlanShape* shape) {
  *shape = Decide(g);
  // The plan; offsets and weight words per pixel; then one, or with the fine
  // divisions three, 16-bit tables of four lanes per pixel.
  const size_t tables16 = (shape->byteDivide16 ? 1 : 0) + (shape->fineDivide16 ? 2 : 0);
  size_t windows = 0;
  if (shape->windows && shape->horizontal == Horizontal::kInterpolate) {
    windows = AlignUp(BlendGroupCount(g.dstWidth) * sizeof(BlendWindows));
  } else if (shape->wide) {
    windows = AlignUp(GroupCount(g.dstWidth) * WideWindowsBytes(shape->wideLoads)) +
              AlignUp(kSpanCombinations * sizeof(WideSpans));
  } else if (shape->windows) {
    windows = AlignUp(GroupCount(g.dstWidth) * sizeof(AreaWindows)) +
              AlignUp(kSpanCombinations * sizeof(WindowSpans));
  }
  // The dense sums' tables, where they may serve, take the windows' room:
  // a plan builds one or the other.
  if (shape->dense) {
    windows = std::max(windows, DenseBytes(g.dstWidth));
  }
  return AlignUp(sizeof(Plan)) + AlignUp(size_t(g.dstWidth) * 4) +
         AlignUp(size_t(g.dstWidth) * size_t(shape->words) * 4) +
         tables16 * AlignUp(size_t(shape->Pixels16(g.dstWidth)) * 8) + windows;
}

Plan* BuildPlan(void* block, const Geometry& g, const PlanShape& shape) {
  uint8_t* at = static_cast<uint8_t*>(block);
  Plan* plan = new (at) Plan{};
  at += AlignUp(sizeof(Plan));
  plan->horizontal = shape.horizontal;
  plan->width = g.dstWidth;
  plan->srcBytes = g.srcWidth * 3;
  plan->pairs = shape.pairs;
  plan->areaShift = shape.areaShift;
  plan->kernels = &ChooseKernels(g.allowWide);
  plan->offsets = reinterpret_cast<int32_t*>(at);
  at += AlignUp(size_t(g.dstWidth) * 4);
  plan->words = reinterpret_cast<int32_t*>(at);
  at += AlignUp(size_t(g.dstWidth) * size_t(shape.words) * 4);
  plan->spans = g.hStepTable;
  plan->narrowSums = shape.narrowSums;
  const int32_t pixels16 = shape.Pixels16(g.dstWidth);
  plan->uniformSpans = shape.uniformSpans;
  // A 16-bit table: per pixel four times its span, or the multiplier of its
  // reciprocal for numerators up to bound(span).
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
  if (shape.byteDivide16) {
    plan->byteMultipliers = reinterpret_cast<uint16_t*>(at);
    plan->byteShift = shape.byteShift;
    fill16(plan->byteMultipliers, shape.byteShift, MaxByteSum, false);
    at += AlignUp(size_t(pixels16) * 8);
  }
  if (shape.fineDivide16) {
    plan->fineMultipliers = reinterpret_cast<uint16_t*>(at);
    plan->fineShift = shape.fineShift;
    fill16(plan->fineMultipliers, shape.fineShift, MaxFineNumerator, false);
    at += AlignUp(size_t(pixels16) * 8);
    plan->spans16 = reinterpret_cast<uint16_t*>(at);
    fill16(plan->spans16, 0, MaxFineNumerator, true);
    at += AlignUp(size_t(pixels16) * 8);
  }
  if (shape.horizontal == Horizontal::kInterpolate) BuildInterpolation(*plan, g);
  if (shape.horizontal == Horizontal::kAreaTaps) BuildArea(*plan, g);
  if (shape.horizontal == Horizontal::kAreaTaps && shape.pairs == 1 && shape.uniformSpans &&
      plan->kernels->tapsAddWhole) {
    BuildByteTaps(*plan, g);
  }
  // The reduction's own kernels: the box sums where the geometry allows
  // them, else the tap sums where the byte-tap tables and 16-bit sums do.
  if (shape.boxSums) {
    plan->reduction = Reduction::kBoxSums;
    plan->box = shape.box;
  } else if (!g.compactRows && MakeTapSums(*plan, g.minRowSpan, g.maxRowSpan, &plan->tapSums)) {
    plan->reduction = Reduction::kTapSums;
  }
  if (shape.windows && shape.horizontal == Horizontal::kInterpolate) {
    BlendWindows* windows = reinterpret_cast<BlendWindows*>(at);
    at += AlignUp(BlendGroupCount(g.dstWidth) * sizeof(BlendWindows));
    BuildBlendWindows(*plan, windows);
    return plan;
  }
  if (shape.wide) {
    void* windows = at;
    at += AlignUp(GroupCount(g.dstWidth) * WideWindowsBytes(shape.wideLoads));
    BuildWideWindows(*plan, g.hStepTable, shape.wideLoads, windows,
                     reinterpret_cast<WideSpans*>(at));
    at += AlignUp(kSpanCombinations * sizeof(WideSpans));
    plan->edgeSums = shape.edgeSums;
    return plan;
  }
  if (shape.dense && plan->reduction == Reduction::kNone) {
    DenseGroup* table = reinterpret_cast<DenseGroup*>(at);
    DenseSpans* spans = reinterpret_cast<DenseSpans*>(
        at +
        AlignUp(size_t(DenseGroupCount(g.dstWidth, kDenseWholeGroupBytes)) * sizeof(DenseGroup)));
    // Groups of 16 bytes, else of five whole pixels, whose windows reach less
    // far (each build writes every group and span table it uses).
    for (const int32_t groupBytes : {kDenseGroupBytes, kDenseWholeGroupBytes}) {
      if (BuildDense(g, groupBytes, &plan->dense, table, spans) > 0) {
        plan->reduction = Reduction::kDenseSums;
        return plan;
      }
    }
    // The windows below rely on a zero-filled room.
    plan->dense = DenseSums{};
    std::memset(at, 0, DenseBytes(g.dstWidth));
  }
  if (shape.windows && !ByteTapsServe(*plan, g)) {
    AreaWindows* windows = reinterpret_cast<AreaWindows*>(at);
    at += AlignUp(GroupCount(g.dstWidth) * sizeof(AreaWindows));
    BuildWindows(*plan, g, windows, reinterpret_cast<WindowSpans*>(at));
    at += AlignUp(kSpanCombinations * sizeof(WindowSpans));
  }
  return plan;
}

}  // namespace tarnwick::fast
