// The AVX2 kernels: two destination pixels per 256-bit register, one in each
// 128-bit half, each pixel's tap pairs gathered by one byte shuffle of a
// 16-byte load (so they stop at widePixels); 16-bit divisions where the
// plan has the reciprocals for them. Compiled for AVX2 by a target attribute
// on each function; called only after ProcessorHasAvx2().
//
// The short loops over a few registers (pixel pairs, windows, halves) are
// unrolled by pragma: at -O2, with which the DLLs are built, GCC keeps them
// as loops and the registers' arrays on the stack.
#include "scaler/fast_simd.h"

#if TARNWICK_FAST_AVX2

#include <immintrin.h>

#include <cstring>
#include <type_traits>

#define TARNWICK_AVX2 __attribute__((target("avx2")))

namespace tarnwick::fast::avx2 {

namespace {

TARNWICK_AVX2 inline __m256i Load2(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The words of pixels i and i + 1, each in the four lanes of its half.
TARNWICK_AVX2 inline __m256i Broadcast2(const int32_t* words) {
  const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words));
  return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(two),
                                     _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
}

TARNWICK_AVX2 inline __m256i Divide2(__m256i n, __m256i multiplier, __m128i shift) {
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(n, multiplier), shift);
  const __m256i odd =
      _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), multiplier), shift);
  return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// Shuffle masks that turn the pixels q, r at byte b of a load into 16-bit
// lanes: q0 r0 q1 r1 q2 r2 0 0 (channel order) or 0 0 q0 r0 q1 r1 q2 r2 (slot
// order, the channels land in slots 1 to 3).
TARNWICK_AVX2 inline __m256i PairMask(int32_t b, bool slotOrder) {
  alignas(16) int8_t m[16];
  std::memset(m, -1, sizeof m);
  const int32_t at = slotOrder ? 4 : 0;
  for (int32_t c = 0; c < 3; ++c) {
    m[at + 4 * c] = int8_t(b + c);
    m[at + 4 * c + 2] = int8_t(b + c + 3);
  }
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
}

template <int32_t kPairs>
TARNWICK_AVX2 inline __m256i AreaSums2(const Plan& plan, const uint8_t* src, int32_t i,
                                       const __m256i& mask0, const __m256i& mask1) {
  const uint8_t* a = src + plan.offsets[i];
  const uint8_t* b = src + plan.offsets[i + 1];
  __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int32_t k = 0; k < kPairs; k += 2) {
    const __m256i v = Load2(a + 6 * k, b + 6 * k);
    sum = _mm256_add_epi32(
        sum, _mm256_madd_epi16(_mm256_shuffle_epi8(v, mask0), Broadcast2(plan.Weights(k, i))));
    if (k + 1 < kPairs) {
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(v, mask1),
                                                    Broadcast2(plan.Weights(k + 1, i))));
    }
  }
  return sum;
}

// Eight pixels of 32-bit values (two per register, in order) to 24 bytes at
// out; the stores reach 4 bytes further. channelsFirst: the values sit in
// lanes 0 to 2 of each pixel, otherwise in lanes 1 to 3.
TARNWICK_AVX2 inline void Store8(__m256i p01, __m256i p23, __m256i p45, __m256i p67,
                                 bool channelsFirst, uint8_t* out) {
  const __m256i packed =
      _mm256_packus_epi16(_mm256_packs_epi32(p01, p23), _mm256_packs_epi32(p45, p67));
  // The packs interleave the lanes: pixels 0 2 4 6 | 1 3 5 7.
  const __m256i ordered =
      _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  const int8_t o = channelsFirst ? 0 : 1;
  const __m256i squeeze =
      _mm256_setr_epi8(o, o + 1, o + 2, o + 4, o + 5, o + 6, o + 8, o + 9, o + 10, o + 12, o + 13,
                       o + 14, -1, -1, -1, -1, o, o + 1, o + 2, o + 4, o + 5, o + 6, o + 8, o + 9,
                       o + 10, o + 12, o + 13, o + 14, -1, -1, -1, -1);
  const __m256i compact = _mm256_shuffle_epi8(ordered, squeeze);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(compact));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(compact, 1));
}

// 32 bytes of eight 4-byte pixels, in order, squeezed to 24 bytes at out; the
// stores reach 4 bytes further. channelsFirst: bytes 0 to 2 of each pixel
// hold the channels, otherwise bytes 1 to 3.
TARNWICK_AVX2 inline void StoreSqueezed(__m256i pixels, bool channelsFirst, uint8_t* out) {
  const int8_t o = channelsFirst ? 0 : 1;
  const __m256i squeeze =
      _mm256_setr_epi8(o, o + 1, o + 2, o + 4, o + 5, o + 6, o + 8, o + 9, o + 10, o + 12, o + 13,
                       o + 14, -1, -1, -1, -1, o, o + 1, o + 2, o + 4, o + 5, o + 6, o + 8, o + 9,
                       o + 10, o + 12, o + 13, o + 14, -1, -1, -1, -1);
  const __m256i compact = _mm256_shuffle_epi8(pixels, squeeze);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(compact));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(compact, 1));
}

// Four pixels of 32-bit sums below 2^16 (two per register) as 16-bit lanes,
// in order.
TARNWICK_AVX2 inline __m256i Sums16(__m256i p01, __m256i p23) {
  // packus interleaves the halves: pixels 0 2 | 1 3, one pixel per 64 bits.
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(p01, p23), 0xD8);
}

// Byte-scale area values of pixels i to i + 7 in 16-bit lanes, by the plan's
// 16-bit reciprocals: low holds pixels i to i + 3.
// Byte-scale area values of eight pixels in 16-bit lanes from their sums, by
// 16-bit reciprocals (m: the multipliers of those pixels): low holds the
// first four.
TARNWICK_AVX2 inline void ByteValues16(const __m256i s[4], const uint16_t* m, __m128i shift,
                                       __m256i* low, __m256i* high) {
  const __m256i* mv = reinterpret_cast<const __m256i*>(m);
  *low = _mm256_srl_epi16(_mm256_mulhi_epu16(Sums16(s[0], s[1]), _mm256_loadu_si256(mv)), shift);
  *high =
      _mm256_srl_epi16(_mm256_mulhi_epu16(Sums16(s[2], s[3]), _mm256_loadu_si256(mv + 1)), shift);
}

// The plan's fields that the 16-bit loops read, as locals: the byte stores
// of a loop might otherwise alias the plan and force a reload each round.
struct Divide16View {
  int32_t end;   // widePixels
  int32_t step;  // uint16_t entries per pixel of the tables: 4, or 0 when every span is the same
  const uint16_t* byteMultipliers;
  const uint16_t* fineMultipliers;
  const uint16_t* spans;
  __m128i byteShift;
  __m128i fineShift;
};

TARNWICK_AVX2 inline Divide16View View16(const Plan& plan) {
  return Divide16View{plan.widePixels,
                      plan.uniformSpans ? 0 : 4,
                      plan.byteMultipliers,
                      plan.fineMultipliers,
                      plan.spans16,
                      _mm_cvtsi32_si128(plan.byteShift),
                      _mm_cvtsi32_si128(plan.fineShift)};
}

// The channel-order sums of eight pixels from i.
template <int32_t kPairs>
struct AreaSums8 {
  const Plan* plan;
  const uint8_t* src;
  __m256i mask0;
  __m256i mask1;
  TARNWICK_AVX2 void operator()(int32_t i, __m256i s[4]) const {
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) s[k] = AreaSums2<kPairs>(*plan, src, i + 2 * k, mask0, mask1);
  }
};

// Eight pixels of 16-bit values 0..255 (four per register, in order) to bytes.
TARNWICK_AVX2 inline void Store16(__m256i low, __m256i high, bool channelsFirst, uint8_t* out) {
  // packus interleaves the halves: pixels 0 1 4 5 | 2 3 6 7.
  StoreSqueezed(_mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8), channelsFirst, out);
}

template <typename Gather>
TARNWICK_AVX2 int32_t AverageCompact16Run(const Plan& plan, const Gather& shared, uint8_t* out) {
  const Gather gather = shared;
  const Divide16View v = View16(plan);
  int32_t i = 0;
  if (v.step == 0) {
    // One multiplier for every lane: the pixels may stay in the order the
    // packs leave them (0 2 | 1 3 and 4 6 | 5 7) until the final shuffle.
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.byteMultipliers));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; i + 8 <= v.end; i += 8, out += 24) {
      __m256i s[4];
      gather(i, s);
      const __m256i low =
          _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_packus_epi32(s[0], s[1]), m), v.byteShift);
      const __m256i high =
          _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_packus_epi32(s[2], s[3]), m), v.byteShift);
      // Bytes now hold pixels 0 2 4 6 | 1 3 5 7.
      StoreSqueezed(_mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order), true, out);
    }
    return i;
  }
  for (; i + 8 <= v.end; i += 8, out += 24) {
    __m256i s[4], low, high;
    gather(i, s);
    ByteValues16(s, v.byteMultipliers + size_t(i) * size_t(v.step), v.byteShift, &low, &high);
    Store16(low, high, true, out);
  }
  return i;
}

template <int32_t kPairs>
TARNWICK_AVX2 int32_t AverageCompact16Avx2(const Plan& shared, const uint8_t* src, uint8_t* out) {
  // A local copy: the compiler keeps its fields in registers across the
  // byte stores, which might otherwise alias them.
  const Plan plan = shared;
  const AreaSums8<kPairs> sums{&plan, src, PairMask(0, false), PairMask(6, false)};
  return AverageCompact16Run(plan, sums, out);
}

// Weight-0 area values floor(S * 128 / span) of pixels i to i + 7 in 16-bit
// lanes: q = S / span and r = S - q * span (q <= 255 and span <= 257, so
// q * span < 2^16), then 128 * q + floor(128 * r / span) <= 32767.
TARNWICK_AVX2 inline void FineValues16(const __m256i s[4], const Divide16View& v, size_t at,
                                       __m256i* low, __m256i* high) {
  const __m256i* mb = reinterpret_cast<const __m256i*>(v.byteMultipliers + at);
  const __m256i* mf = reinterpret_cast<const __m256i*>(v.fineMultipliers + at);
  const __m256i* sp = reinterpret_cast<const __m256i*>(v.spans + at);
  __m256i* out[2] = {low, high};
#pragma GCC unroll 4
  for (int32_t h = 0; h < 2; ++h) {
    const __m256i sums = Sums16(s[2 * h], s[2 * h + 1]);
    const __m256i q =
        _mm256_srl_epi16(_mm256_mulhi_epu16(sums, _mm256_loadu_si256(mb + h)), v.byteShift);
    const __m256i r = _mm256_sub_epi16(sums, _mm256_mullo_epi16(q, _mm256_loadu_si256(sp + h)));
    const __m256i fine = _mm256_srl_epi16(
        _mm256_mulhi_epu16(_mm256_slli_epi16(r, kFixedBits), _mm256_loadu_si256(mf + h)),
        v.fineShift);
    *out[h] = _mm256_add_epi16(_mm256_slli_epi16(q, kFixedBits), fine);
  }
}

template <typename Gather>
TARNWICK_AVX2 int32_t AverageNarrow16Run(const Plan& plan, const Gather& shared, uint16_t* acc,
                                         bool first) {
  const Gather gather = shared;
  const Divide16View v = View16(plan);
  int32_t i = 0;
  for (; i + 8 <= v.end; i += 8) {
    __m256i s[4], low, high;
    gather(i, s);
    FineValues16(s, v, size_t(i) * size_t(v.step), &low, &high);
    __m256i* a = reinterpret_cast<__m256i*>(acc + size_t(i) * 4);
    if (first) {
      _mm256_storeu_si256(a, low);
      _mm256_storeu_si256(a + 1, high);
    } else {
      _mm256_storeu_si256(a, _mm256_add_epi16(_mm256_loadu_si256(a), low));
      _mm256_storeu_si256(a + 1, _mm256_add_epi16(_mm256_loadu_si256(a + 1), high));
    }
  }
  return i;
}

template <int32_t kPairs>
TARNWICK_AVX2 int32_t AverageNarrow16Avx2(const Plan& shared, const uint8_t* src, uint16_t* acc,
                                          bool first) {
  const Plan plan = shared;
  const AreaSums8<kPairs> sums{&plan, src, PairMask(0, false), PairMask(6, false)};
  return AverageNarrow16Run(plan, sums, acc, first);
}

template <typename Gather>
TARNWICK_AVX2 int32_t AverageNarrowSplit16Run(const Plan& plan, const Gather& shared, uint16_t* acc,
                                              uint16_t* work, int32_t part, int32_t carry) {
  const Gather gather = shared;
  const Divide16View v = View16(plan);
  const __m256i partV = _mm256_set1_epi16(int16_t(part));
  const __m256i carryV = _mm256_set1_epi16(int16_t(carry));
  int32_t i = 0;
  for (; i + 8 <= v.end; i += 8) {
    __m256i s[4], low, high;
    gather(i, s);
    ByteValues16(s, v.byteMultipliers + size_t(i) * size_t(v.step), v.byteShift, &low, &high);
    __m256i* a = reinterpret_cast<__m256i*>(acc + size_t(i) * 4);
    __m256i* w = reinterpret_cast<__m256i*>(work + size_t(i) * 4);
    _mm256_storeu_si256(a, _mm256_add_epi16(_mm256_loadu_si256(a), _mm256_mullo_epi16(low, partV)));
    _mm256_storeu_si256(
        a + 1, _mm256_add_epi16(_mm256_loadu_si256(a + 1), _mm256_mullo_epi16(high, partV)));
    _mm256_storeu_si256(w, _mm256_mullo_epi16(low, carryV));
    _mm256_storeu_si256(w + 1, _mm256_mullo_epi16(high, carryV));
  }
  return i;
}

template <int32_t kPairs>
TARNWICK_AVX2 int32_t AverageNarrowSplit16Avx2(const Plan& shared, const uint8_t* src,
                                               uint16_t* acc, uint16_t* work, int32_t part,
                                               int32_t carry) {
  const Plan plan = shared;
  const AreaSums8<kPairs> sums{&plan, src, PairMask(0, false), PairMask(6, false)};
  return AverageNarrowSplit16Run(plan, sums, acc, work, part, carry);
}

TARNWICK_AVX2 int32_t DivideNarrow16Avx2(const uint16_t* sums, int32_t width, uint16_t multiplier,
                                         int32_t shiftBits, uint8_t* out) {
  const __m256i m = _mm256_set1_epi16(int16_t(multiplier));
  const __m128i shift = _mm_cvtsi32_si128(shiftBits);
  const int32_t rowBytes = width * 3;
  int32_t i = 0;
  for (; 3 * i + 28 <= rowBytes; i += 8, sums += 32, out += 24) {
    const __m256i* s = reinterpret_cast<const __m256i*>(sums);
    const __m256i low = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_loadu_si256(s), m), shift);
    const __m256i high = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_loadu_si256(s + 1), m), shift);
    Store16(low, high, true, out);
  }
  return i;
}

template <int32_t kPairs>
TARNWICK_AVX2 int32_t AverageSlotsAvx2(const Plan& shared, const uint8_t* src, int32_t* target,
                                       bool weight0, bool first) {
  // A local copy: the compiler keeps its fields in registers across the
  // byte stores, which might otherwise alias them.
  const Plan plan = shared;
  const __m256i mask0 = PairMask(0, true);
  const __m256i mask1 = PairMask(6, true);
  const __m128i shift = _mm_cvtsi32_si128(plan.areaShift);
  int32_t i = 0;
  for (; i + 2 <= plan.widePixels; i += 2, target += 8) {
    __m256i sums = AreaSums2<kPairs>(plan, src, i, mask0, mask1);
    if (weight0) sums = _mm256_slli_epi32(sums, kFixedBits);
    const __m256i v = Divide2(sums, Broadcast2(plan.Multiplier(i)), shift);
    __m256i* slots = reinterpret_cast<__m256i*>(target);
    _mm256_storeu_si256(slots, first ? v : _mm256_add_epi32(_mm256_loadu_si256(slots), v));
  }
  return i;
}

template <int32_t kPairs>
TARNWICK_AVX2 int32_t AverageSplitAvx2(const Plan& shared, const uint8_t* src, int32_t* acc,
                                       int32_t* work, int32_t part, int32_t carry) {
  // A local copy: the compiler keeps its fields in registers across the
  // byte stores, which might otherwise alias them.
  const Plan plan = shared;
  const __m256i mask0 = PairMask(0, true);
  const __m256i mask1 = PairMask(6, true);
  const __m128i shift = _mm_cvtsi32_si128(plan.areaShift);
  const __m256i partV = _mm256_set1_epi32(part);
  const __m256i carryV = _mm256_set1_epi32(carry);
  int32_t i = 0;
  for (; i + 2 <= plan.widePixels; i += 2, acc += 8, work += 8) {
    const __m256i v = Divide2(AreaSums2<kPairs>(plan, src, i, mask0, mask1),
                              Broadcast2(plan.Multiplier(i)), shift);
    __m256i* a = reinterpret_cast<__m256i*>(acc);
    _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), _mm256_madd_epi16(v, partV)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(work), _mm256_madd_epi16(v, carryV));
  }
  return i;
}

// The byte-tap area (ByteTaps): 16 pixels per round, three registers of two
// windows each, paired (0, 2) (1, 3) (4, 5) so that the byte packs leave the
// first 32 output bytes in order and windows 4 and 5 in their low halves.
// kShifted: the reciprocal needs a shift after the high half (with none,
// the high half of the product is the quotient).
template <bool kShifted>
TARNWICK_AVX2 int32_t AverageCompactByteTapsAvx2(const Plan& plan, const uint8_t* src,
                                                 uint8_t* out) {
  const ByteTaps& t = plan.byteTaps;
  constexpr int32_t kLow[3] = {0, 1, 4};
  constexpr int32_t kHigh[3] = {2, 3, 5};
  // The tables as locals: the byte stores might otherwise alias the plan.
  __m256i gather[3], weights[3];
  int32_t lowStart[3], highStart[3];
  for (int32_t r = 0; r < 3; ++r) {
    gather[r] = Load2(t.gather[kLow[r]], t.gather[kHigh[r]]);
    weights[r] = Load2(reinterpret_cast<const uint8_t*>(t.weights[kLow[r]]),
                       reinterpret_cast<const uint8_t*>(t.weights[kHigh[r]]));
    lowStart[r] = t.start[kLow[r]];
    highStart[r] = t.start[kHigh[r]];
  }
  const __m256i multiplier = _mm256_set1_epi16(int16_t(t.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(t.shift);
  const int32_t* offsets = plan.offsets;
  const int32_t groups = t.groups;
  for (int32_t q = 0; q < groups; ++q, out += 3 * kByteTapGroup) {
    const uint8_t* base = src + offsets[q * kByteTapGroup];
    __m256i v[3];
#pragma GCC unroll 4
    for (int32_t r = 0; r < 3; ++r) {
      // Reduced sums <= 32640: the multiply-add never saturates.
      const __m256i taps =
          _mm256_shuffle_epi8(Load2(base + lowStart[r], base + highStart[r]), gather[r]);
      const __m256i sums = _mm256_maddubs_epi16(taps, weights[r]);
      v[r] = _mm256_mulhi_epu16(sums, multiplier);
      if (kShifted) v[r] = _mm256_srl_epi16(v[r], shift);
    }
    // Windows 0 1 | 2 3, and 4 4 | 5 5 with 4 5 gathered into the low half.
    const __m256i first = _mm256_packus_epi16(v[0], v[1]);
    const __m256i last = _mm256_permute4x64_epi64(_mm256_packus_epi16(v[2], v[2]), 0x08);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm256_castsi256_si128(last));
  }
  return groups * kByteTapGroup;
}

template <int32_t kPairs>
TARNWICK_AVX2 int32_t AverageCompactAvx2(const Plan& shared, const uint8_t* src, uint8_t* out) {
  // A local copy: the compiler keeps its fields in registers across the
  // byte stores, which might otherwise alias them.
  const Plan plan = shared;
  const __m256i mask0 = PairMask(0, false);
  const __m256i mask1 = PairMask(6, false);
  const __m128i shift = _mm_cvtsi32_si128(plan.areaShift);
  int32_t i = 0;
  for (; i + 8 <= plan.widePixels; i += 8, out += 24) {
    __m256i v[4];
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
      v[k] = Divide2(AreaSums2<kPairs>(plan, src, i + 2 * k, mask0, mask1),
                     Broadcast2(plan.Multiplier(i + 2 * k)), shift);
    }
    Store8(v[0], v[1], v[2], v[3], true, out);
  }
  return i;
}

TARNWICK_AVX2 int32_t InterpolateCompactAvx2(const Plan& shared, const uint8_t* src, uint8_t* out) {
  // A local copy: the compiler keeps its fields in registers across the
  // byte stores, which might otherwise alias them.
  const Plan plan = shared;
  const __m256i mask = PairMask(0, false);
  const __m256i half = _mm256_set1_epi32(kFixedHalf);
  int32_t i = 0;
  for (; i + 8 <= plan.widePixels; i += 8, out += 24) {
    __m256i v[4];
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t at = i + 2 * k;
      const __m256i pixels =
          _mm256_shuffle_epi8(Load2(src + plan.offsets[at], src + plan.offsets[at + 1]), mask);
      const __m256i sums = _mm256_madd_epi16(pixels, Broadcast2(plan.Weights(0, at)));
      v[k] = _mm256_srli_epi32(_mm256_add_epi32(sums, half), kFixedBits);
    }
    Store8(v[0], v[1], v[2], v[3], true, out);
  }
  return i;
}

// (x + 64) >> 7 in one instruction for 0 <= x <= 32640: the rounding
// multiply-high gives ((x * 256 >> 14) + 1) >> 1 = floor((floor(x / 64) + 1) / 2),
// which is floor((x / 64 + 1) / 2) = floor((x + 64) / 128) (a floor inside a
// floor of a division by an integer changes nothing).
TARNWICK_AVX2 inline __m256i RoundFrac(__m256i x) {
  return _mm256_mulhrs_epi16(x, _mm256_set1_epi16(int16_t(1 << (15 - kFixedBits))));
}

TARNWICK_AVX2 inline void Blend32(const uint8_t* a, const uint8_t* b, __m256i factors,
                                  uint8_t* out) {
  const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  const __m256i lo = RoundFrac(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), factors));
  const __m256i hi = RoundFrac(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), factors));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(lo, hi));
}

// Returns the bytes done. The weight is 1 to 127 here, so both factors fit
// the signed bytes of the multiply-add, and a * keep + b * weight <= 32640
// fits its 16-bit sum.
TARNWICK_AVX2 int32_t BlendCompactAvx2(const uint8_t* a, const uint8_t* b, int32_t weight,
                                       int32_t bytes, uint8_t* out) {
  if (bytes < 32) return 0;
  const __m256i factors = _mm256_set1_epi16(int16_t((kFixedOne - weight) | weight << 8));
  int32_t j = 0;
  for (; j + 32 <= bytes; j += 32) Blend32(a + j, b + j, factors, out + j);
  // The last block again, ending at the last byte: the same values.
  if (j < bytes) Blend32(a + bytes - 32, b + bytes - 32, factors, out + bytes - 32);
  return bytes;
}

TARNWICK_AVX2 int32_t DivideSlotsAvx2(const int32_t* sums, int32_t width, uint32_t multiplier,
                                      int32_t shiftBits, uint8_t* out) {
  const __m256i m = _mm256_set1_epi32(int32_t(multiplier));
  const __m128i shift = _mm_cvtsi32_si128(shiftBits);
  const int32_t rowBytes = width * 3;
  int32_t i = 0;
  // The two 16-byte stores of eight pixels reach 28 bytes on.
  for (; 3 * i + 28 <= rowBytes; i += 8, sums += 32, out += 24) {
    __m256i v[4];
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
      v[k] = Divide2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + 8 * k)), m, shift);
    }
    Store8(v[0], v[1], v[2], v[3], false, out);
  }
  return i;
}

// Four pixels of 32-bit values (two per register, channels in lanes 0 to 2,
// each value at most 32640) as 16-bit lanes, in order.
TARNWICK_AVX2 inline __m256i Narrow4(__m256i p01, __m256i p23) {
  // packs interleaves the halves: pixels 0 2 | 1 3, one pixel per 64 bits.
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(p01, p23), 0xD8);
}

template <int32_t kPairs>
TARNWICK_AVX2 int32_t AverageNarrowAvx2(const Plan& shared, const uint8_t* src, uint16_t* acc,
                                        bool first, int32_t part, int32_t carry, uint16_t* work) {
  // A local copy: the compiler keeps its fields in registers across the
  // byte stores, which might otherwise alias them.
  const Plan plan = shared;
  const __m256i mask0 = PairMask(0, false);
  const __m256i mask1 = PairMask(6, false);
  const __m128i shift = _mm_cvtsi32_si128(plan.areaShift);
  const bool split = work != nullptr;
  const __m256i partV = _mm256_set1_epi16(int16_t(part));
  const __m256i carryV = _mm256_set1_epi16(int16_t(carry));
  int32_t i = 0;
  for (; i + 8 <= plan.widePixels; i += 8) {
    __m256i v[4];
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
      __m256i sums = AreaSums2<kPairs>(plan, src, i + 2 * k, mask0, mask1);
      if (!split) sums = _mm256_slli_epi32(sums, kFixedBits);
      v[k] = Divide2(sums, Broadcast2(plan.Multiplier(i + 2 * k)), shift);
    }
    const __m256i low = Narrow4(v[0], v[1]);
    const __m256i high = Narrow4(v[2], v[3]);
    __m256i* a = reinterpret_cast<__m256i*>(acc + size_t(i) * 4);
    if (split) {
      // Byte-scale values times parts below fracOne: below 2^15.
      _mm256_storeu_si256(a,
                          _mm256_add_epi16(_mm256_loadu_si256(a), _mm256_mullo_epi16(low, partV)));
      _mm256_storeu_si256(
          a + 1, _mm256_add_epi16(_mm256_loadu_si256(a + 1), _mm256_mullo_epi16(high, partV)));
      __m256i* w = reinterpret_cast<__m256i*>(work + size_t(i) * 4);
      _mm256_storeu_si256(w, _mm256_mullo_epi16(low, carryV));
      _mm256_storeu_si256(w + 1, _mm256_mullo_epi16(high, carryV));
    } else if (first) {
      _mm256_storeu_si256(a, low);
      _mm256_storeu_si256(a + 1, high);
    } else {
      _mm256_storeu_si256(a, _mm256_add_epi16(_mm256_loadu_si256(a), low));
      _mm256_storeu_si256(a + 1, _mm256_add_epi16(_mm256_loadu_si256(a + 1), high));
    }
  }
  return i;
}

TARNWICK_AVX2 int32_t DivideNarrowAvx2(const uint16_t* sums, int32_t width, uint32_t multiplier,
                                       int32_t shiftBits, uint8_t* out) {
  const __m256i m = _mm256_set1_epi32(int32_t(multiplier));
  const __m128i shift = _mm_cvtsi32_si128(shiftBits);
  const int32_t rowBytes = width * 3;
  int32_t i = 0;
  for (; 3 * i + 28 <= rowBytes; i += 8, sums += 32, out += 24) {
    __m256i v[4];
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 8 * k));
      v[k] = Divide2(_mm256_cvtepu16_epi32(two), m, shift);
    }
    Store8(v[0], v[1], v[2], v[3], true, out);
  }
  return i;
}

// The AVX2 part of a kernel for the plan's tap pairs; returns the pixels done.
template <typename Kernel>
int32_t ByPairs(const Plan& plan, Kernel&& kernel) {
  switch (plan.pairs) {
    case 1: return kernel(std::integral_constant<int32_t, 1>());
    case 2: return kernel(std::integral_constant<int32_t, 2>());
    case 3: return kernel(std::integral_constant<int32_t, 3>());
    default: return kernel(std::integral_constant<int32_t, 4>());
  }
}

}  // namespace

bool ProcessorHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

int32_t InterpolateCompact(const Plan& plan, const uint8_t* src, uint8_t* out) {
  return InterpolateCompactAvx2(plan, src, out);
}

int32_t AverageCompact(const Plan& plan, const uint8_t* src, uint8_t* out) {
  if (plan.byteTaps.groups > 0) {
    return plan.byteTaps.shift != 0 ? AverageCompactByteTapsAvx2<true>(plan, src, out)
                                    : AverageCompactByteTapsAvx2<false>(plan, src, out);
  }
  if (plan.byteMultipliers) {
    return ByPairs(plan, [&](auto pairs) {
      return AverageCompact16Avx2<decltype(pairs)::value>(plan, src, out);
    });
  }
  return ByPairs(
      plan, [&](auto pairs) { return AverageCompactAvx2<decltype(pairs)::value>(plan, src, out); });
}

int32_t AverageSlots(const Plan& plan, const uint8_t* src, int32_t* target, bool weight0,
                     bool first) {
  return ByPairs(plan, [&](auto pairs) {
    return AverageSlotsAvx2<decltype(pairs)::value>(plan, src, target, weight0, first);
  });
}

int32_t AverageSplit(const Plan& plan, const uint8_t* src, int32_t* acc, int32_t* work,
                     int32_t part, int32_t carry) {
  return ByPairs(plan, [&](auto pairs) {
    return AverageSplitAvx2<decltype(pairs)::value>(plan, src, acc, work, part, carry);
  });
}

int32_t AverageNarrow(const Plan& plan, const uint8_t* src, uint16_t* acc, bool first) {
  if (plan.fineMultipliers) {
    return ByPairs(plan, [&](auto pairs) {
      return AverageNarrow16Avx2<decltype(pairs)::value>(plan, src, acc, first);
    });
  }
  return ByPairs(plan, [&](auto pairs) {
    return AverageNarrowAvx2<decltype(pairs)::value>(plan, src, acc, first, 0, 0, nullptr);
  });
}

int32_t AverageNarrowSplit(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                           int32_t part, int32_t carry) {
  if (plan.byteMultipliers) {
    return ByPairs(plan, [&](auto pairs) {
      return AverageNarrowSplit16Avx2<decltype(pairs)::value>(plan, src, acc, work, part, carry);
    });
  }
  return ByPairs(plan, [&](auto pairs) {
    return AverageNarrowAvx2<decltype(pairs)::value>(plan, src, acc, false, part, carry, work);
  });
}

int32_t BlendCompact(const uint8_t* a, const uint8_t* b, int32_t weight, int32_t bytes,
                     uint8_t* out) {
  return BlendCompactAvx2(a, b, weight, bytes, out);
}

int32_t DivideSlots(const int32_t* sums, int32_t width, const Reciprocal& r, uint8_t* out) {
  return DivideSlotsAvx2(sums, width, r.multiplier, r.shift, out);
}

int32_t DivideNarrow(const uint16_t* sums, int32_t width, int32_t divisor, const Reciprocal& r,
                     uint8_t* out) {
  uint16_t m16;
  int32_t s16;
  if (MakeReciprocal16(uint32_t(divisor), 255 * uint32_t(divisor), &m16, &s16)) {
    return DivideNarrow16Avx2(sums, width, m16, s16, out);
  }
  return DivideNarrowAvx2(sums, width, r.multiplier, r.shift, out);
}

}  // namespace tarnwick::fast::avx2

#endif  // TARNWICK_FAST_AVX2
