// The NEON row kernels (every aarch64 processor). The enlargement and the
// area of spans up to two source pixels run their windows (fast_kernels.h)
// through the width-generic layer, one group a round; the rest of a row, and
// the other areas, take the SSE2 kernels' loops and arithmetic in 128-bit
// registers, one pixel's channels per register for the 32-bit values, over
// the leading pixels whose 8-byte loads stay in the row (Plan::vectorPixels);
// the portable kernels take what is left. Stores of pixels are exact: 12
// bytes for four pixels.
#include "scaler/fast_simd.h"

#if TARNWICK_FAST_NEON

#include <cstring>

namespace tarnwick::fast {

namespace neon {

namespace {

#define TARNWICK_TARGET

// Four pixels of four 32-bit lanes (values 0..255) to their 12 channel bytes:
// the byte indices, after a narrowing to bytes, of lanes 0 to 2 or 1 to 3.
alignas(16) constexpr uint8_t kChannelsFirst[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
alignas(16) constexpr uint8_t kChannelsAfterSpare[16] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15};

inline void Store12(uint8_t* out, uint8x16_t bytes) {
  vst1_u8(out, vget_low_u8(bytes));
  const uint32_t rest = vgetq_lane_u32(vreinterpretq_u32_u8(bytes), 2);
  std::memcpy(out + 8, &rest, 4);
}

// Four pixels of 32-bit values 0..255 as 3-byte pixels.
inline void PackPixels(uint32x4_t p0, uint32x4_t p1, uint32x4_t p2, uint32x4_t p3,
                       bool channelsFirst, uint8_t* out) {
  const uint16x8_t lo = vcombine_u16(vmovn_u32(p0), vmovn_u32(p1));
  const uint16x8_t hi = vcombine_u16(vmovn_u32(p2), vmovn_u32(p3));
  const uint8x16_t bytes = vcombine_u8(vmovn_u16(lo), vmovn_u16(hi));
  const uint8x16_t index = vld1q_u8(channelsFirst ? kChannelsFirst : kChannelsAfterSpare);
  Store12(out, vqtbl1q_u8(bytes, index));
}

struct Vec {
  using Reg = uint32x4_t;
  static constexpr int32_t kBytes = 16;
  static constexpr int32_t kPixels = 1;
  static constexpr int32_t kPixelStoreReach = 12;

  static Reg Load(const void* p) {
    return vreinterpretq_u32_u8(vld1q_u8(static_cast<const uint8_t*>(p)));
  }
  static void Store(void* p, Reg v) { vst1q_u8(static_cast<uint8_t*>(p), vreinterpretq_u8_u32(v)); }
  static Reg Add16(Reg a, Reg b) {
    return vreinterpretq_u32_u16(vaddq_u16(vreinterpretq_u16_u32(a), vreinterpretq_u16_u32(b)));
  }
  static void WidenBytes(const uint8_t* p, Reg* lo, Reg* hi) {
    const uint8x16_t v = vld1q_u8(p);
    *lo = vreinterpretq_u32_u16(vmovl_u8(vget_low_u8(v)));
    *hi = vreinterpretq_u32_u16(vmovl_high_u8(v));
  }
  static Reg Sums32(const int32_t* p) { return Load(p); }
  static Reg Sums32(const uint16_t* p) { return vmovl_u16(vld1_u16(p)); }
  static Reg Splat32(int32_t x) { return vdupq_n_u32(uint32_t(x)); }
  // A right shift is a left shift by the negated count.
  using Shift = int64x2_t;
  static Shift MakeShift(int32_t s) { return vdupq_n_s64(-int64_t(s)); }
  // The 64-bit products shifted; each lane keeps the low half, as SSE2's.
  static Reg Divide32(Reg n, Reg multiplier, Shift shift) {
    const uint64x2_t lo = vshlq_u64(vmull_u32(vget_low_u32(n), vget_low_u32(multiplier)), shift);
    const uint64x2_t hi = vshlq_u64(vmull_high_u32(n, multiplier), shift);
    return vuzp1q_u32(vreinterpretq_u32_u64(lo), vreinterpretq_u32_u64(hi));
  }
  static void StorePixels(const Reg q[4], bool channelsFirst, uint8_t* out) {
    PackPixels(q[0], q[1], q[2], q[3], channelsFirst, out);
  }

  static constexpr int32_t kWindows = 1;
  template <typename At>
  static Reg LoadWindows(const At& at) {
    return Load(at(0));
  }
  // The table lookup reads index % 16 as the x86 shuffle does (whose indices
  // here have their top bit clear).
  static Reg ShuffleBytes(Reg v, Reg index) {
    return U32(vqtbl1q_u8(U8(v), vandq_u8(U8(index), vdupq_n_u8(0x0F))));
  }
  // Weights of at most 128 times bytes of -128 to 127: each product fits 16
  // bits, and the pairs' sums do too (see AreaWindows, BlendWindows).
  static Reg MaddUbs(Reg u, Reg s) {
    const int16x8_t lo = vmulq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(U8(u)))),
                                   vmovl_s8(vget_low_s8(vreinterpretq_s8_u32(s))));
    const int16x8_t hi = vmulq_s16(vreinterpretq_s16_u16(vmovl_high_u8(U8(u))),
                                   vmovl_high_s8(vreinterpretq_s8_u32(s)));
    return vreinterpretq_u32_s16(vpaddq_s16(lo, hi));
  }
  static Reg Splat8(int8_t x) { return U32(vdupq_n_u8(uint8_t(x))); }
  static Reg Splat16(int16_t x) { return vreinterpretq_u32_u16(vdupq_n_u16(uint16_t(x))); }
  static Reg Xor(Reg a, Reg b) { return veorq_u32(a, b); }
  static Reg Add8(Reg a, Reg b) { return U32(vaddq_u8(U8(a), U8(b))); }
  static Reg Sub16(Reg a, Reg b) { return U32(vsubq_u16(U16(a), U16(b))); }
  static Reg MulHi16(Reg a, Reg b) {
    const uint32x4_t lo = vmull_u16(vget_low_u16(U16(a)), vget_low_u16(U16(b)));
    const uint32x4_t hi = vmull_high_u16(U16(a), U16(b));
    return U32(vuzp2q_u16(U16(lo), U16(hi)));
  }
  static Reg MulLo16(Reg a, Reg b) { return U32(vmulq_u16(U16(a), U16(b))); }
  static Reg CmpGt16(Reg a, Reg b) {
    return U32(vcgtq_s16(vreinterpretq_s16_u32(a), vreinterpretq_s16_u32(b)));
  }
  template <int32_t kBits>
  static Reg Srli16(Reg a) {
    return U32(vshrq_n_u16(U16(a), kBits));
  }
  template <int32_t kBits>
  static Reg Slli16(Reg a) {
    return U32(vshlq_n_u16(U16(a), kBits));
  }
  // A right shift is a left shift by the negated count.
  using Count = int16x8_t;
  static Count ShiftCount(int32_t n) { return vdupq_n_s16(int16_t(-n)); }
  static Reg Srl16(Reg a, Count count) { return U32(vshlq_u16(U16(a), count)); }

 private:
  static uint8x16_t U8(Reg v) { return vreinterpretq_u8_u32(v); }
  static uint16x8_t U16(Reg v) { return vreinterpretq_u16_u32(v); }
  static Reg U32(uint8x16_t v) { return vreinterpretq_u32_u8(v); }
  static Reg U32(uint16x8_t v) { return vreinterpretq_u32_u16(v); }
};

// The narrower set, which takes what the loops here leave.
const KernelTable& Next() { return PortableKernels(); }

#define TARNWICK_BYTE_SHUFFLE 1
#include "scaler/fast_any_width.h"
#undef TARNWICK_BYTE_SHUFFLE

#undef TARNWICK_TARGET

// The weighted sum a * wa + b * wb per channel (lanes 0 to 2) of the pixel
// pair (a, b) at p, with the pair's weight word wa | wb << 16, whose halves
// are the multiplies' 16-bit lanes 0 and 1 as loaded.
inline uint32x4_t PairSum(const uint8_t* p, const int32_t* word) {
  const uint16x4_t w = vreinterpret_u16_u32(
      vld1_lane_u32(reinterpret_cast<const uint32_t*>(word), vdup_n_u32(0), 0));
  const uint16x8_t v = vmovl_u8(vld1_u8(p));
  const uint16x4_t a = vget_low_u16(v);
  const uint16x4_t b = vget_low_u16(vextq_u16(v, v, 3));
  return vmlal_lane_u16(vmull_lane_u16(a, w, 0), b, w, 1);
}

// The pairs' loop unrolled for each count of pairs (ByPairs).
template <int32_t kPairs>
inline uint32x4_t AreaSums(const Plan& plan, const uint8_t* src, int32_t i) {
  const uint8_t* p = src + plan.offsets[i];
  uint32x4_t sum = PairSum(p, plan.Weights(0, i));
  for (int32_t k = 1; k < kPairs; ++k) sum = vaddq_u32(sum, PairSum(p + 6 * k, plan.Weights(k, i)));
  return sum;
}

template <int32_t kPairs>
inline uint32x4_t AreaValues(const Plan& plan, const uint8_t* src, int32_t i, bool weight0,
                             Vec::Shift shift) {
  uint32x4_t sums = AreaSums<kPairs>(plan, src, i);
  if (weight0) sums = vshlq_n_u32(sums, kFixedBits);
  return Vec::Divide32(sums, Vec::Splat32(*plan.Multiplier(i)), shift);
}

inline uint32x4_t InterpolateVector(const Plan& plan, const uint8_t* src, int32_t i) {
  const uint32x4_t sum = PairSum(src + plan.offsets[i], plan.Weights(0, i));
  return vshrq_n_u32(vaddq_u32(sum, vdupq_n_u32(kFixedHalf)), kFixedBits);
}

// Four pixels a round into a compact row, from value(i), the pixel's channels
// in lanes 0 to 2; returns the next pixel.
template <typename Value>
int32_t CompactRow(const Plan& plan, uint8_t* out, int32_t from, const Value& value) {
  int32_t i = from;
  for (; i + 4 <= plan.vectorPixels; i += 4) {
    PackPixels(value(i), value(i + 1), value(i + 2), value(i + 3), true, out + size_t(i) * 3);
  }
  return i;
}

// The enlargement by its windows, 16 output bytes a group while they stay in
// the row; returns the next pixel (whose bytes the loops after may write
// again).
int32_t BlendWindowRow(const Plan& plan, const uint8_t* src, uint8_t* out) {
  const BlendWindows* const t = plan.blendWindows;
  const int32_t groups = plan.blendGroups;
  for (int32_t g = 0; g < groups; ++g) {
    const uint16x8_t low = vreinterpretq_u16_u32(BlendValues(t[g], 0, src));
    const uint16x8_t high = vreinterpretq_u16_u32(BlendValues(t[g], 1, src));
    vst1q_u8(out + size_t(g) * 2 * kBlendWindowBytes, vcombine_u8(vmovn_u16(low), vmovn_u16(high)));
  }
  return groups * 2 * kBlendWindowBytes / 3;
}

void InterpolateCompact(const Plan& plan, const uint8_t* src, uint8_t* out, int32_t from) {
  int32_t i = from;
  if (from == 0 && plan.blendGroups > 0) i = BlendWindowRow(plan, src, out);
  i = CompactRow(plan, out, i, [&](int32_t at) { return InterpolateVector(plan, src, at); });
  Next().interpolateCompact(plan, src, out, i);
}

// The area by its windows, a group of four pixels at a time, 16-bit values
// (four lanes a pixel, channels first) of pixels i to i + 1 in low and i + 2
// to i + 3 in high into a store (CompactWindows, NarrowWindows); returns the
// next pixel.
template <int32_t kPairs, bool kWeight0, bool kCommon, typename Store>
int32_t WindowRow(const Plan& plan, const uint8_t* src, const Store& store) {
  const AreaWindows* const t = plan.windows;
  const WindowSpans* const spans = plan.windowSpans;
  const int32_t groups = plan.windowGroups;
  const Vec::Count quotientShift = Vec::ShiftCount(plan.windowShifts.quotient);
  for (int32_t g = 0; g < groups; ++g) {
    store(kGroupPixels * g,
          vreinterpretq_u16_u32(
              WindowValues<kPairs, kWeight0, kCommon>(t[g], 0, spans, src, quotientShift)),
          vreinterpretq_u16_u32(
              WindowValues<kPairs, kWeight0, kCommon>(t[g], 1, spans, src, quotientShift)));
  }
  return kGroupPixels * groups;
}

template <bool kWeight0, typename Store>
int32_t WindowRow(const Plan& plan, const uint8_t* src, const Store& store) {
  // The weight-0 values have one form.
  if (plan.windowShifts.common && !kWeight0) {
    return plan.pairs == 1 ? WindowRow<1, kWeight0, true>(plan, src, store)
                           : WindowRow<2, kWeight0, true>(plan, src, store);
  }
  return plan.pairs == 1 ? WindowRow<1, kWeight0, false>(plan, src, store)
                         : WindowRow<2, kWeight0, false>(plan, src, store);
}

// Four pixels of byte-scale values into a compact row.
struct CompactWindows {
  uint8_t* out;
  void operator()(int32_t i, uint16x8_t low, uint16x8_t high) const {
    const uint8x16_t bytes = vcombine_u8(vmovn_u16(low), vmovn_u16(high));
    Store12(out + size_t(i) * 3, vqtbl1q_u8(bytes, vld1q_u8(kChannelsFirst)));
  }
};

// Four pixels of values into the narrow sums: a whole row adds them (first:
// stores them); a split row adds them times part and stores them times carry
// into work.
struct NarrowWindows {
  uint16_t* acc;
  uint16_t* work;  // null for a whole row
  bool first;
  uint16_t part;
  uint16_t carry;
  void operator()(int32_t i, uint16x8_t low, uint16x8_t high) const {
    uint16_t* a = acc + size_t(i) * 4;
    if (work) {
      uint16_t* w = work + size_t(i) * 4;
      vst1q_u16(w, vmulq_n_u16(low, carry));
      vst1q_u16(w + 8, vmulq_n_u16(high, carry));
      low = vmulq_n_u16(low, part);
      high = vmulq_n_u16(high, part);
    }
    if (work || !first) {
      low = vaddq_u16(vld1q_u16(a), low);
      high = vaddq_u16(vld1q_u16(a + 8), high);
    }
    vst1q_u16(a, low);
    vst1q_u16(a + 8, high);
  }
};

void AverageCompact(const Plan& plan, const uint8_t* src, uint8_t* out, int32_t from) {
  int32_t i = from;
  if (from == 0 && plan.windowGroups > 0) i = WindowRow<false>(plan, src, CompactWindows{out});
  const Vec::Shift shift = Vec::MakeShift(plan.areaShift);
  i = ByPairs(plan, [&](auto pairs) {
    return CompactRow(plan, out, i, [&](int32_t at) {
      return AreaValues<decltype(pairs)::value>(plan, src, at, false, shift);
    });
  });
  Next().averageCompact(plan, src, out, i);
}

void BlendCompact(const uint8_t* a, const uint8_t* b, int32_t weight, int32_t bytes, uint8_t* out,
                  int32_t from) {
  if (bytes - from < 16) return Next().blendCompact(a, b, weight, bytes, out, from);
  const uint8x8_t keep = vdup_n_u8(uint8_t(kFixedOne - weight));
  const uint8x8_t take = vdup_n_u8(uint8_t(weight));
  // The rounding shift adds fracHalf before it shifts.
  auto blend16 = [&](int32_t at) {
    const uint8x16_t va = vld1q_u8(a + at);
    const uint8x16_t vb = vld1q_u8(b + at);
    const uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(va), keep), vget_low_u8(vb), take);
    const uint16x8_t hi =
        vmlal_high_u8(vmull_high_u8(va, vcombine_u8(keep, keep)), vb, vcombine_u8(take, take));
    vst1q_u8(out + at, vcombine_u8(vrshrn_n_u16(lo, kFixedBits), vrshrn_n_u16(hi, kFixedBits)));
  };
  int32_t j = from;
  for (; j + 16 <= bytes; j += 16) blend16(j);
  // The last block again, ending at the last byte: the same values.
  if (j < bytes) blend16(bytes - 16);
}

// The reduction's rows in 32-bit slots (one pixel per register, channels in
// lanes 1 to 3) or in 16-bit narrow sums (two pixels per register, channels
// in lanes 0 to 2 of each): the pixels' area values and what the sums do with
// them.
struct SlotSums {
  using Sum = int32_t;
  static constexpr int32_t kPixels = 1;
  template <int32_t kPairs>
  static uint32x4_t Values(const Plan& plan, const uint8_t* src, int32_t i, bool weight0,
                           Vec::Shift shift) {
    return vextq_u32(vdupq_n_u32(0), AreaValues<kPairs>(plan, src, i, weight0, shift), 3);
  }
  static uint32x4_t Times(uint32x4_t v, int32_t f) { return vmulq_n_u32(v, uint32_t(f)); }
  static uint32x4_t Add(uint32x4_t a, uint32x4_t b) { return vaddq_u32(a, b); }
};

struct NarrowSums {
  using Sum = uint16_t;
  static constexpr int32_t kPixels = 2;
  // Values of at most 32640 fit the 16-bit lanes.
  template <int32_t kPairs>
  static uint32x4_t Values(const Plan& plan, const uint8_t* src, int32_t i, bool weight0,
                           Vec::Shift shift) {
    return vreinterpretq_u32_u16(
        vcombine_u16(vmovn_u32(AreaValues<kPairs>(plan, src, i, weight0, shift)),
                     vmovn_u32(AreaValues<kPairs>(plan, src, i + 1, weight0, shift))));
  }
  // Byte-scale values times parts below fracOne: below 2^15.
  static uint32x4_t Times(uint32x4_t v, int32_t f) {
    return vreinterpretq_u32_u16(vmulq_n_u16(vreinterpretq_u16_u32(v), uint16_t(f)));
  }
  static uint32x4_t Add(uint32x4_t a, uint32x4_t b) { return Vec::Add16(a, b); }
};

// A whole row's area values stored into (first) or added to the sums; returns
// the next pixel.
template <typename Sums, int32_t kPairs>
int32_t AddValues(const Plan& plan, const uint8_t* src, typename Sums::Sum* acc, bool weight0,
                  bool first, int32_t from) {
  const Vec::Shift shift = Vec::MakeShift(plan.areaShift);
  int32_t i = from;
  for (; i + Sums::kPixels <= plan.vectorPixels; i += Sums::kPixels) {
    const uint32x4_t v = Sums::template Values<kPairs>(plan, src, i, weight0, shift);
    typename Sums::Sum* a = acc + size_t(i) * 4;
    Vec::Store(a, first ? v : Sums::Add(Vec::Load(a), v));
  }
  return i;
}

// A split row: acc += v * part, work = v * carry; returns the next pixel.
template <typename Sums, int32_t kPairs>
int32_t SplitValues(const Plan& plan, const uint8_t* src, typename Sums::Sum* acc,
                    typename Sums::Sum* work, int32_t part, int32_t carry, int32_t from) {
  const Vec::Shift shift = Vec::MakeShift(plan.areaShift);
  int32_t i = from;
  for (; i + Sums::kPixels <= plan.vectorPixels; i += Sums::kPixels) {
    const uint32x4_t v = Sums::template Values<kPairs>(plan, src, i, false, shift);
    typename Sums::Sum* a = acc + size_t(i) * 4;
    Vec::Store(a, Sums::Add(Vec::Load(a), Sums::Times(v, part)));
    Vec::Store(work + size_t(i) * 4, Sums::Times(v, carry));
  }
  return i;
}

void AverageSlots(const Plan& plan, const uint8_t* src, int32_t* target, bool weight0, bool first,
                  int32_t from) {
  const int32_t i = ByPairs(plan, [&](auto pairs) {
    return AddValues<SlotSums, decltype(pairs)::value>(plan, src, target, weight0, first, from);
  });
  Next().averageSlots(plan, src, target, weight0, first, i);
}

void AverageSplit(const Plan& plan, const uint8_t* src, int32_t* acc, int32_t* work, int32_t part,
                  int32_t carry, int32_t from) {
  const int32_t i = ByPairs(plan, [&](auto pairs) {
    return SplitValues<SlotSums, decltype(pairs)::value>(plan, src, acc, work, part, carry, from);
  });
  Next().averageSplit(plan, src, acc, work, part, carry, i);
}

void AverageNarrow(const Plan& plan, const uint8_t* src, uint16_t* acc, bool first, int32_t from) {
  int32_t i = from;
  if (from == 0 && plan.windowGroups > 0) {
    i = WindowRow<true>(plan, src, NarrowWindows{acc, nullptr, first, 0, 0});
  }
  i = ByPairs(plan, [&](auto pairs) {
    return AddValues<NarrowSums, decltype(pairs)::value>(plan, src, acc, true, first, i);
  });
  Next().averageNarrow(plan, src, acc, first, i);
}

void AverageNarrowSplit(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                        int32_t part, int32_t carry, int32_t from) {
  int32_t i = from;
  if (from == 0 && plan.windowGroups > 0) {
    i = WindowRow<false>(plan, src,
                         NarrowWindows{acc, work, false, uint16_t(part), uint16_t(carry)});
  }
  i = ByPairs(plan, [&](auto pairs) {
    return SplitValues<NarrowSums, decltype(pairs)::value>(plan, src, acc, work, part, carry, i);
  });
  Next().averageNarrowSplit(plan, src, acc, work, part, carry, i);
}

void SplitSlots(int32_t* acc, int32_t* work, int32_t width, int32_t part, int32_t carry,
                int32_t from) {
  for (int32_t i = from; i < width; ++i) {
    int32_t* a = acc + size_t(i) * 4;
    int32_t* w = work + size_t(i) * 4;
    const uint32x4_t v = Vec::Load(w);
    Vec::Store(a, vmlaq_n_u32(Vec::Load(a), v, uint32_t(part)));
    Vec::Store(w, vmulq_n_u32(v, uint32_t(carry)));
  }
}

// Narrow sums (all below 2^16) by the divisor's LaneDivisor, four pixels a
// round; returns the next pixel.
int32_t DivideNarrowByLanes(const uint16_t* sums, int32_t width, const LaneDivisor& divisor,
                            uint8_t* out, int32_t from) {
  const Vec::Reg m = Vec::Splat16(int16_t(divisor.multiplier));
  const Vec::Reg shift = Vec::Splat16(int16_t(1 << (16 - divisor.shift)));
  int32_t i = from;
  for (; i + 4 <= width; i += 4) {
    const uint16_t* s = sums + size_t(i) * 4;
    CompactWindows{out}(i, vreinterpretq_u16_u32(DivideLanes(Vec::Load(s), m, shift)),
                        vreinterpretq_u16_u32(DivideLanes(Vec::Load(s + 8), m, shift)));
  }
  return i;
}

void DivideNarrow(const uint16_t* sums, int32_t width, int32_t divisor, uint8_t* out,
                  int32_t from) {
  LaneDivisor d{0, 0};
  Reciprocal r{0, 0};
  int32_t i = from;
  if (MakeLaneDivisor(uint32_t(divisor), &d) && d.shift >= 1) {
    i = DivideNarrowByLanes(sums, width, d, out, from);
  } else if (MakeReciprocal(uint32_t(divisor), uint64_t(255) * uint32_t(divisor),
                            ReciprocalShift(uint32_t(divisor)), &r)) {
    // Divisors 1 and 2, which have no lane divisor with a shift: divisors of
    // narrow sums are at most 257, and 255 * 257^2 < 2^39 makes the
    // reciprocal exact.
    i = DivideRowBy32(sums, width, r, true, out, from);
  }
  Next().divideNarrow(sums, width, divisor, out, i);
}

// A split row by the windows with its destination row divided at once: the
// sums are made and divided in registers (never stored), the kept part goes
// to work; returns the next pixel.
template <int32_t kPairs, bool kCommon>
int32_t WindowSplitDivideRow(const Plan& plan, const uint8_t* src, const uint16_t* acc,
                             uint16_t* work, int32_t part, int32_t carry,
                             const LaneDivisor& divisor, uint8_t* out) {
  const AreaWindows* const t = plan.windows;
  const WindowSpans* const spans = plan.windowSpans;
  const int32_t groups = plan.windowGroups;
  const Vec::Count quotientShift = Vec::ShiftCount(plan.windowShifts.quotient);
  const Vec::Reg m = Vec::Splat16(int16_t(divisor.multiplier));
  const Vec::Reg shift = Vec::Splat16(int16_t(1 << (16 - divisor.shift)));
  for (int32_t g = 0; g < groups; ++g) {
    const size_t at = size_t(kGroupPixels) * size_t(g) * 4;
    uint16x8_t q[2];
    for (int32_t h = 0; h < 2; ++h) {
      const uint16x8_t v = vreinterpretq_u16_u32(
          WindowValues<kPairs, false, kCommon>(t[g], h, spans, src, quotientShift));
      vst1q_u16(work + at + 8 * h, vmulq_n_u16(v, uint16_t(carry)));
      const uint16x8_t sums = vmlaq_n_u16(vld1q_u16(acc + at + 8 * h), v, uint16_t(part));
      q[h] = vreinterpretq_u16_u32(DivideLanes(vreinterpretq_u32_u16(sums), m, shift));
    }
    CompactWindows{out}(kGroupPixels * g, q[0], q[1]);
  }
  return kGroupPixels * groups;
}

void AverageNarrowSplitDivide(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                              int32_t part, int32_t carry, int32_t divisor, uint8_t* out,
                              int32_t from) {
  int32_t i = from;
  LaneDivisor d{0, 0};
  if (from == 0 && plan.windowGroups > 0 && MakeLaneDivisor(uint32_t(divisor), &d) &&
      d.shift >= 1) {
    const bool common = plan.windowShifts.common;
    if (plan.pairs == 1) {
      i = common ? WindowSplitDivideRow<1, true>(plan, src, acc, work, part, carry, d, out)
                 : WindowSplitDivideRow<1, false>(plan, src, acc, work, part, carry, d, out);
    } else {
      i = common ? WindowSplitDivideRow<2, true>(plan, src, acc, work, part, carry, d, out)
                 : WindowSplitDivideRow<2, false>(plan, src, acc, work, part, carry, d, out);
    }
  }
  // The rest of the row: the split, then the division.
  AverageNarrowSplit(plan, src, acc, work, part, carry, i);
  DivideNarrow(acc, plan.width, divisor, out, i);
}

// Block sums of pixel i in lanes 0 to 2: the sums of its n source pixels, 3
// lanes each, two pixels a load, the second of each pair then folded onto the
// first.
template <int32_t kTaps>
inline uint16x4_t BlockSums(const uint16_t* sums, int32_t i) {
  const uint16_t* p = sums + size_t(3 * kTaps) * size_t(i);
  if (kTaps == 1) return vld1_u16(p);
  uint16x8_t v = vld1q_u16(p);
  for (int32_t k = 1; k < kTaps / 2; ++k) v = vaddq_u16(v, vld1q_u16(p + 6 * k));
  return vadd_u16(vget_low_u16(v), vget_low_u16(vextq_u16(v, v, 3)));
}

// Pixels up to the row's last, whose 4-byte store stays in the row.
template <int32_t kTaps>
void BoxDivideWith(const BoxReduction& box, const uint16_t* sums, uint8_t* out, int32_t from) {
  const int16x4_t shift = vdup_n_s16(int16_t(-box.shift));
  const int32_t last = box.width - 1;
  int32_t i = from;
  // Each pixel stores four bytes; the next pixel's store covers the fourth.
  for (; i < last; ++i) {
    // The high half of the 16 x 16-bit product, then the shift.
    const uint16x4_t high = vshrn_n_u32(vmull_n_u16(BlockSums<kTaps>(sums, i), box.multiplier), 16);
    const uint8x8_t q = vqmovn_u16(vcombine_u16(vshl_u16(high, shift), vdup_n_u16(0)));
    const uint32_t bytes = vget_lane_u32(vreinterpret_u32_u8(q), 0);
    std::memcpy(out + 3 * size_t(i), &bytes, 4);
  }
  portable::BoxDivide(box, sums, out, i);
}

void BoxDivide(const BoxReduction& box, const uint16_t* sums, uint8_t* out, int32_t from) {
  ByBoxTaps(box, [&](auto taps) { BoxDivideWith<decltype(taps)::value>(box, sums, out, from); });
}

}  // namespace

}  // namespace neon

const KernelTable* NeonKernels() {
  // Every entry but the tap sums' (which BuildPlan then never chooses), with
  // the area's and the enlargement's windows.
  static constexpr KernelTable kTable{
      neon::InterpolateCompact,
      neon::AverageCompact,
      neon::BlendCompact,
      neon::AverageSlots,
      neon::AverageSplit,
      neon::SplitSlots,
      neon::DivideSlots,
      neon::AverageNarrow,
      neon::AverageNarrowSplit,
      neon::DivideNarrow,
      neon::AverageNarrowSplitDivide,
      neon::BoxAddRow,
      neon::BoxDivide,
      true,
      nullptr,
      nullptr,
      nullptr,
      false,
      false,
      portable::EdgeRowOf,
      nullptr,
      nullptr,
      nullptr,
  };
  return &kTable;
}

}  // namespace tarnwick::fast

#else

namespace tarnwick::fast {
const KernelTable* NeonKernels() { return nullptr; }
}  // namespace tarnwick::fast

#endif  // TARNWICK_FAST_NEON
