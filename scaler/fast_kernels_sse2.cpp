// The SSE2 row kernels (every x86-64, and i386 built with -msse2): one pixel's
// channels per register for the 32-bit values, the leading pixels of each row
// whose 8-byte loads stay in it (Plan::vectorPixels); the portable kernels take
// the rest.
#include "scaler/fast_simd.h"

#if TARNWICK_FAST_SSE2

#include <emmintrin.h>

#include <cstring>

namespace tarnwick::fast {

namespace sse2 {

namespace {

#define TARNWICK_TARGET

struct Vec {
  using Reg = __m128i;
  static constexpr int32_t kBytes = 16;
  static constexpr int32_t kPixels = 1;
  // PackPixels writes 16 bytes for the 12 of four pixels.
  static constexpr int32_t kPixelStoreReach = 16;

  static Reg Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void Store(void* p, Reg v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
  static void WidenBytes(const uint8_t* p, Reg* lo, Reg* hi) {
    const Reg v = Load(p);
    *lo = _mm_unpacklo_epi8(v, _mm_setzero_si128());
    *hi = _mm_unpackhi_epi8(v, _mm_setzero_si128());
  }
  static Reg Sums32(const int32_t* p) { return Load(p); }
  static Reg Sums32(const uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_setzero_si128());
  }
  static Reg Splat32(int32_t x) { return _mm_set1_epi32(x); }
  using Shift = __m128i;
  static Shift MakeShift(int32_t s) { return _mm_cvtsi32_si128(s); }
  // Lanes 0 and 2 keep their quotient in the low half of the 64-bit product;
  // a lane whose quotient passes 32 bits may only be the spare one.
  static Reg Divide32(Reg n, Reg multiplier, __m128i shift) {
    const Reg even = _mm_srl_epi64(_mm_mul_epu32(n, multiplier), shift);
    const Reg odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), multiplier), shift);
    return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  }
  static void StorePixels(const Reg q[4], bool channelsFirst, uint8_t* out);
};

// Sixteen bytes of four 4-byte pixels (byte 3 of each spare) packed into the
// first twelve bytes.
inline __m128i Compact4(__m128i v) {
  const __m128i low24 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i next24 =
      _mm_set_epi32(0x0000FFFF, int32_t(0xFF000000), 0x0000FFFF, int32_t(0xFF000000));
  const __m128i q =
      _mm_or_si128(_mm_and_si128(v, low24), _mm_and_si128(_mm_srli_epi64(v, 8), next24));
  return _mm_or_si128(_mm_move_epi64(q), _mm_slli_si128(_mm_srli_si128(q, 8), 6));
}

// Four pixels of 32-bit channel values 0..255 (lane 3 spare) to 12 bytes.
inline __m128i PackPixels(__m128i p0, __m128i p1, __m128i p2, __m128i p3) {
  return Compact4(_mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3)));
}

inline void Vec::StorePixels(const Reg q[4], bool channelsFirst, uint8_t* out) {
  Reg p[4];
  // Slots 1 to 3 down to lanes 0 to 2.
  for (int32_t k = 0; k < 4; ++k) p[k] = channelsFirst ? q[k] : _mm_srli_si128(q[k], 4);
  Store(out, PackPixels(p[0], p[1], p[2], p[3]));
}

// The narrower set, which takes what the loops here leave.
const KernelTable& Next() { return PortableKernels(); }

#include "scaler/fast_any_width.h"

#undef TARNWICK_TARGET

// Pixels q and q + 1 at p as 16-bit lanes q0 r0 q1 r1 q2 r2 x x, ready for
// a multiply-add with the weight pair (wq, wr) in every 32-bit lane.
inline __m128i LoadPair(const uint8_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i interleaved = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 3));
  return _mm_unpacklo_epi8(interleaved, _mm_setzero_si128());
}

inline __m128i AreaSums(const Plan& plan, const uint8_t* src, int32_t i) {
  const uint8_t* p = src + plan.offsets[i];
  __m128i sum = _mm_madd_epi16(LoadPair(p), _mm_set1_epi32(*plan.Weights(0, i)));
  for (int32_t k = 1; k < plan.pairs; ++k) {
    sum = _mm_add_epi32(sum,
                        _mm_madd_epi16(LoadPair(p + 6 * k), _mm_set1_epi32(*plan.Weights(k, i))));
  }
  return sum;
}

inline __m128i AreaValues(const Plan& plan, const uint8_t* src, int32_t i, bool weight0,
                          __m128i shift) {
  __m128i sums = AreaSums(plan, src, i);
  if (weight0) sums = _mm_slli_epi32(sums, kFixedBits);
  return Vec::Divide32(sums, _mm_set1_epi32(*plan.Multiplier(i)), shift);
}

inline __m128i InterpolateVector(const Plan& plan, const uint8_t* src, int32_t i) {
  const __m128i sum =
      _mm_madd_epi16(LoadPair(src + plan.offsets[i]), _mm_set1_epi32(*plan.Weights(0, i)));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kFixedHalf)), kFixedBits);
}

// Four pixels a round into a compact row, from value(i), the pixel's channels
// in lanes 0 to 2; returns the next pixel.
template <typename Value>
int32_t CompactRow(const Plan& plan, uint8_t* out, int32_t from, const Value& value) {
  int32_t i = from;
  for (; i + 4 <= plan.vectorPixels; i += 4) {
    Vec::Store(out + size_t(i) * 3, PackPixels(value(i), value(i + 1), value(i + 2), value(i + 3)));
  }
  return i;
}

void InterpolateCompact(const Plan& plan, const uint8_t* src, uint8_t* out, int32_t from) {
  const int32_t i =
      CompactRow(plan, out, from, [&](int32_t at) { return InterpolateVector(plan, src, at); });
  Next().interpolateCompact(plan, src, out, i);
}

void AverageCompact(const Plan& plan, const uint8_t* src, uint8_t* out, int32_t from) {
  const __m128i shift = _mm_cvtsi32_si128(plan.areaShift);
  const int32_t i = CompactRow(plan, out, from,
                               [&](int32_t at) { return AreaValues(plan, src, at, false, shift); });
  Next().averageCompact(plan, src, out, i);
}

void BlendCompact(const uint8_t* a, const uint8_t* b, int32_t weight, int32_t bytes, uint8_t* out,
                  int32_t from) {
  if (bytes - from < 16) return Next().blendCompact(a, b, weight, bytes, out, from);
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi16(int16_t(kFixedOne - weight));
  const __m128i take = _mm_set1_epi16(int16_t(weight));
  const __m128i half = _mm_set1_epi16(kFixedHalf);
  // Eight bytes of each row, widened to 16 bits.
  auto blend8 = [&](__m128i a16, __m128i b16) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a16, keep), _mm_mullo_epi16(b16, take));
    return _mm_srli_epi16(_mm_add_epi16(sum, half), kFixedBits);
  };
  auto blend16 = [&](int32_t at) {
    const __m128i va = Vec::Load(a + at);
    const __m128i vb = Vec::Load(b + at);
    const __m128i lo = blend8(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i hi = blend8(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    Vec::Store(out + at, _mm_packus_epi16(lo, hi));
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
  static __m128i Values(const Plan& plan, const uint8_t* src, int32_t i, bool weight0,
                        __m128i shift) {
    return _mm_slli_si128(AreaValues(plan, src, i, weight0, shift), 4);
  }
  // v <= 255 fills the low 16 bits of each lane: one multiply-add is v * f.
  static __m128i Times(__m128i v, int32_t f) { return _mm_madd_epi16(v, _mm_set1_epi32(f)); }
  static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
};

struct NarrowSums {
  using Sum = uint16_t;
  static constexpr int32_t kPixels = 2;
  // Values of at most 32640 survive the signed pack.
  static __m128i Values(const Plan& plan, const uint8_t* src, int32_t i, bool weight0,
                        __m128i shift) {
    return _mm_packs_epi32(AreaValues(plan, src, i, weight0, shift),
                           AreaValues(plan, src, i + 1, weight0, shift));
  }
  // Byte-scale values times parts below fracOne: below 2^15.
  static __m128i Times(__m128i v, int32_t f) {
    return _mm_mullo_epi16(v, _mm_set1_epi16(int16_t(f)));
  }
  static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
};

// A whole row's area values stored into (first) or added to the sums; returns
// the next pixel.
template <typename Sums>
int32_t AddValues(const Plan& plan, const uint8_t* src, typename Sums::Sum* acc, bool weight0,
                  bool first, int32_t from) {
  const __m128i shift = _mm_cvtsi32_si128(plan.areaShift);
  int32_t i = from;
  for (; i + Sums::kPixels <= plan.vectorPixels; i += Sums::kPixels) {
    const __m128i v = Sums::Values(plan, src, i, weight0, shift);
    typename Sums::Sum* a = acc + size_t(i) * 4;
    Vec::Store(a, first ? v : Sums::Add(Vec::Load(a), v));
  }
  return i;
}

// A split row: acc += v * part, work = v * carry; returns the next pixel.
template <typename Sums>
int32_t SplitValues(const Plan& plan, const uint8_t* src, typename Sums::Sum* acc,
                    typename Sums::Sum* work, int32_t part, int32_t carry, int32_t from) {
  const __m128i shift = _mm_cvtsi32_si128(plan.areaShift);
  int32_t i = from;
  for (; i + Sums::kPixels <= plan.vectorPixels; i += Sums::kPixels) {
    const __m128i v = Sums::Values(plan, src, i, false, shift);
    typename Sums::Sum* a = acc + size_t(i) * 4;
    Vec::Store(a, Sums::Add(Vec::Load(a), Sums::Times(v, part)));
    Vec::Store(work + size_t(i) * 4, Sums::Times(v, carry));
  }
  return i;
}

void AverageSlots(const Plan& plan, const uint8_t* src, int32_t* target, bool weight0, bool first,
                  int32_t from) {
  const int32_t i = AddValues<SlotSums>(plan, src, target, weight0, first, from);
  Next().averageSlots(plan, src, target, weight0, first, i);
}

void AverageSplit(const Plan& plan, const uint8_t* src, int32_t* acc, int32_t* work, int32_t part,
                  int32_t carry, int32_t from) {
  const int32_t i = SplitValues<SlotSums>(plan, src, acc, work, part, carry, from);
  Next().averageSplit(plan, src, acc, work, part, carry, i);
}

void AverageNarrow(const Plan& plan, const uint8_t* src, uint16_t* acc, bool first, int32_t from) {
  const int32_t i = AddValues<NarrowSums>(plan, src, acc, true, first, from);
  Next().averageNarrow(plan, src, acc, first, i);
}

void AverageNarrowSplit(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                        int32_t part, int32_t carry, int32_t from) {
  const int32_t i = SplitValues<NarrowSums>(plan, src, acc, work, part, carry, from);
  Next().averageNarrowSplit(plan, src, acc, work, part, carry, i);
}

void SplitSlots(int32_t* acc, int32_t* work, int32_t width, int32_t part, int32_t carry,
                int32_t from) {
  const __m128i partV = _mm_set1_epi32(part);
  const __m128i carryV = _mm_set1_epi32(carry);
  for (int32_t i = from; i < width; ++i) {
    int32_t* a = acc + size_t(i) * 4;
    int32_t* w = work + size_t(i) * 4;
    const __m128i v = Vec::Load(w);
    Vec::Store(a, _mm_add_epi32(Vec::Load(a), _mm_madd_epi16(v, partV)));
    Vec::Store(w, _mm_madd_epi16(v, carryV));
  }
}

void DivideNarrow(const uint16_t* sums, int32_t width, int32_t divisor, uint8_t* out,
                  int32_t from) {
  // Divisors of narrow sums are at most 257: 255 * 257^2 < 2^39 makes the
  // reciprocal exact; without one every pixel takes the plain division.
  Reciprocal r{0, 0};
  int32_t i = from;
  if (MakeReciprocal(uint32_t(divisor), uint64_t(255) * uint32_t(divisor),
                     ReciprocalShift(uint32_t(divisor)), &r)) {
    i = DivideRowBy32(sums, width, r, true, out, from);
  }
  Next().divideNarrow(sums, width, divisor, out, i);
}

void AverageNarrowSplitDivide(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                              int32_t part, int32_t carry, int32_t divisor, uint8_t* out,
                              int32_t from) {
  AverageNarrowSplit(plan, src, acc, work, part, carry, from);
  DivideNarrow(acc, plan.width, divisor, out, from);
}

// Block sums of pixel i in lanes 0 to 2: n / 2 loads of two pixels each,
// then the second pixel of the pair folded onto the first.
template <int32_t kTaps>
inline __m128i BlockSums(const uint16_t* sums, int32_t i) {
  const uint16_t* p = sums + size_t(3 * kTaps) * size_t(i);
  __m128i v = Vec::Load(p);
  if (kTaps == 1) return v;
  for (int32_t k = 1; k < kTaps / 2; ++k) v = _mm_add_epi16(v, Vec::Load(p + 6 * k));
  return _mm_add_epi16(v, _mm_srli_si128(v, 6));
}

// Pixels up to the row's last, whose 4-byte store stays in the row.
template <int32_t kTaps>
void BoxDivideWith(const BoxReduction& box, const uint16_t* sums, uint8_t* out, int32_t from) {
  const __m128i m = _mm_set1_epi16(int16_t(box.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(box.shift);
  const int32_t last = box.width - 1;
  int32_t i = from;
  // Each pixel stores four bytes; the next pixel's store covers the fourth.
  for (; i < last; ++i) {
    const __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(BlockSums<kTaps>(sums, i), m), shift);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(q, q));
    std::memcpy(out + 3 * size_t(i), &bytes, 4);
  }
  portable::BoxDivide(box, sums, out, i);
}

void BoxDivide(const BoxReduction& box, const uint16_t* sums, uint8_t* out, int32_t from) {
  ByBoxTaps(box, [&](auto taps) { BoxDivideWith<decltype(taps)::value>(box, sums, out, from); });
}

}  // namespace

}  // namespace sse2

const KernelTable* Sse2Kernels() {
  // Every entry but the tap sums' (which need a byte shuffle): a constant
  // table, which the AVX2 kernels reach on every row without a guard.
  static constexpr KernelTable kTable{
      sse2::InterpolateCompact,
      sse2::AverageCompact,
      sse2::BlendCompact,
      sse2::AverageSlots,
      sse2::AverageSplit,
      sse2::SplitSlots,
      sse2::DivideSlots,
      sse2::AverageNarrow,
      sse2::AverageNarrowSplit,
      sse2::DivideNarrow,
      sse2::AverageNarrowSplitDivide,
      sse2::BoxAddRow,
      sse2::BoxDivide,
      false,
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
const KernelTable* Sse2Kernels() { return nullptr; }
}  // namespace tarnwick::fast

#endif  // TARNWICK_FAST_SSE2
