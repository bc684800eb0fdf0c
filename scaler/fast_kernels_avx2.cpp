// The AVX2 row kernels: the enlargement and the area of spans up to two
// source pixels by their windows (AreaWindows, BlendWindows: 16-bit lanes,
// two 16-byte windows a register); wider areas two destination pixels per
// 256-bit register, one in each 128-bit half, each pixel's tap pairs gathered
// by one byte shuffle of a 16-byte load (so they stop at widePixels), with
// 16-bit divisions where the plan has the reciprocals for them; the byte taps,
// the wide windows and the whole and edge sums (fast_kernels_wide.h), and the
// box sums, tap sums and dense sums of the reduction (fast_kernels_reduce.h). Compiled for AVX2 by
// a target attribute on each function; the table is offered only after the processor has reported
// AVX2. The loops start at a row's first pixel and hand what they leave to the SSE2 table; a row
// begun elsewhere goes to it whole.
//
// The short loops over a few registers (pixel pairs, windows, halves) are
// unrolled by pragma: at -O2, with which the DLLs are built, GCC keeps them
// as loops and the registers' arrays on the stack.
#include "scaler/fast_simd.h"

#if TARNWICK_FAST_AVX2

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#define TARNWICK_AVX2 __attribute__((target("avx2")))

namespace tarnwick::fast {

namespace avx2 {

namespace {

TARNWICK_AVX2 inline __m256i Load2(const void* low, const void* high) {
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

// Eight pixels of 32-bit values (two per register, in order) to 24 bytes at
// out; the stores reach 4 bytes further. channelsFirst: the values sit in
// lanes 0 to 2 of each pixel, otherwise in lanes 1 to 3.
TARNWICK_AVX2 inline void Store8(__m256i p01, __m256i p23, __m256i p45, __m256i p67,
                                 bool channelsFirst, uint8_t* out) {
  const __m256i packed =
      _mm256_packus_epi16(_mm256_packs_epi32(p01, p23), _mm256_packs_epi32(p45, p67));
  // The packs interleave the lanes: pixels 0 2 4 6 | 1 3 5 7.
  StoreSqueezed(_mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)),
                channelsFirst, out);
}

struct Vec {
  using Reg = __m256i;
  static constexpr int32_t kBytes = 32;
  static constexpr int32_t kPixels = 2;
  // Store8's two 16-byte stores of eight pixels reach 28 bytes on.
  static constexpr int32_t kPixelStoreReach = 28;

  TARNWICK_AVX2 static Reg Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
  }
  TARNWICK_AVX2 static void Store(void* p, Reg v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
  }
  TARNWICK_AVX2 static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
  TARNWICK_AVX2 static void WidenBytes(const uint8_t* p, Reg* lo, Reg* hi) {
    *lo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    *hi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
  }
  TARNWICK_AVX2 static Reg Sums32(const int32_t* p) { return Load(p); }
  TARNWICK_AVX2 static Reg Sums32(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  TARNWICK_AVX2 static Reg Splat32(int32_t x) { return _mm256_set1_epi32(x); }
  using Shift = __m128i;
  TARNWICK_AVX2 static Shift MakeShift(int32_t s) { return _mm_cvtsi32_si128(s); }
  TARNWICK_AVX2 static Reg Divide32(Reg n, Reg multiplier, __m128i shift) {
    return Divide2(n, multiplier, shift);
  }
  TARNWICK_AVX2 static void StorePixels(const Reg q[4], bool channelsFirst, uint8_t* out) {
    Store8(q[0], q[1], q[2], q[3], channelsFirst, out);
  }

  static constexpr int32_t kWindows = 2;
  template <typename At>
  TARNWICK_AVX2 static Reg LoadWindows(const At& at) {
    return Load2(at(0), at(1));
  }
  TARNWICK_AVX2 static Reg ShuffleBytes(Reg v, Reg index) { return _mm256_shuffle_epi8(v, index); }
  TARNWICK_AVX2 static Reg MaddUbs(Reg u, Reg s) { return _mm256_maddubs_epi16(u, s); }
  TARNWICK_AVX2 static Reg Splat8(int8_t x) { return _mm256_set1_epi8(x); }
  TARNWICK_AVX2 static Reg Splat16(int16_t x) { return _mm256_set1_epi16(x); }
  TARNWICK_AVX2 static Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  TARNWICK_AVX2 static Reg Add8(Reg a, Reg b) { return _mm256_add_epi8(a, b); }
  TARNWICK_AVX2 static Reg Sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
  TARNWICK_AVX2 static Reg MulHi16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
  TARNWICK_AVX2 static Reg MulLo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
  TARNWICK_AVX2 static Reg CmpGt16(Reg a, Reg b) { return _mm256_cmpgt_epi16(a, b); }
  using Count = __m128i;
  TARNWICK_AVX2 static Count ShiftCount(int32_t n) { return _mm_cvtsi32_si128(n); }
  TARNWICK_AVX2 static Reg Srl16(Reg a, Count count) { return _mm256_srl_epi16(a, count); }
  template <int32_t kBits>
  TARNWICK_AVX2 static Reg Srli16(Reg a) {
    return _mm256_srli_epi16(a, kBits);
  }
  template <int32_t kBits>
  TARNWICK_AVX2 static Reg Slli16(Reg a) {
    return _mm256_slli_epi16(a, kBits);
  }
};

// The narrower set, which takes what the loops here leave.
const KernelTable& Next() { return *Sse2Kernels(); }

#define TARNWICK_TARGET TARNWICK_AVX2
#define TARNWICK_BYTE_SHUFFLE 1
#include "scaler/fast_any_width.h"
#undef TARNWICK_BYTE_SHUFFLE
#undef TARNWICK_TARGET

// Four pixels of 32-bit sums below 2^16 (two per register) as 16-bit lanes,
// in order.
TARNWICK_AVX2 inline __m256i Sums16(__m256i p01, __m256i p23) {
  // packus interleaves the halves: pixels 0 2 | 1 3, one pixel per 64 bits.
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(p01, p23), 0xD8);
}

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

// Eight pixels of 16-bit values 0..255 (four per register, in order) to bytes.
TARNWICK_AVX2 inline void Store16(__m256i low, __m256i high, bool channelsFirst, uint8_t* out) {
  // packus interleaves the halves: pixels 0 1 4 5 | 2 3 6 7.
  StoreSqueezed(_mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8), channelsFirst, out);
}

// The area of a row, in channel or slot order: the sums of eight pixels from
// i, and the values of pixels i and i + 1 in 32-bit lanes by the plan's 32-bit
// reciprocals (weight-0 or byte scale), alone or for eight pixels.
template <int32_t kPairs>
struct AreaOfRow {
  const Plan* plan;
  const uint8_t* src;
  __m256i mask0;
  __m256i mask1;
  __m128i shift;
  TARNWICK_AVX2 AreaOfRow(const Plan& p, const uint8_t* row, bool slotOrder)
      : plan(&p), src(row), mask0(PairMask(0, slotOrder)), mask1(PairMask(6, slotOrder)),
        shift(_mm_cvtsi32_si128(p.areaShift)) {}
  TARNWICK_AVX2 void Sums8(int32_t i, __m256i s[4]) const {
    PrefetchAhead(src + plan->offsets[i]);
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) s[k] = AreaSums2<kPairs>(*plan, src, i + 2 * k, mask0, mask1);
  }
  TARNWICK_AVX2 __m256i operator()(int32_t i, bool weight0) const {
    __m256i sums = AreaSums2<kPairs>(*plan, src, i, mask0, mask1);
    if (weight0) sums = _mm256_slli_epi32(sums, kFixedBits);
    return Divide2(sums, Broadcast2(plan->Multiplier(i)), shift);
  }
  // Pixels i to i + 7, two per register.
  TARNWICK_AVX2 void Eight(int32_t i, bool weight0, __m256i v[4]) const {
    PrefetchAhead(src + plan->offsets[i]);
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) v[k] = (*this)(i + 2 * k, weight0);
  }
};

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

// Four pixels of 32-bit values (two per register, channels in lanes 0 to 2,
// each value at most 32640) as 16-bit lanes, in order.
TARNWICK_AVX2 inline __m256i Narrow4(__m256i p01, __m256i p23) {
  // packs interleaves the halves: pixels 0 2 | 1 3, one pixel per 64 bits.
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(p01, p23), 0xD8);
}

// What a row's values do to the narrow sums of eight pixels from i (low holds
// the first four): a whole row adds them (first: stores them); a split row
// adds them times part and stores them times carry into work. Byte-scale
// values times parts below fracOne stay below 2^15.
struct NarrowStore {
  uint16_t* acc;
  uint16_t* work;  // null for a whole row
  bool first;
  __m256i part;
  __m256i carry;
  TARNWICK_AVX2 void operator()(int32_t i, __m256i low, __m256i high) const {
    __m256i* a = reinterpret_cast<__m256i*>(acc + size_t(i) * 4);
    if (work) {
      __m256i* w = reinterpret_cast<__m256i*>(work + size_t(i) * 4);
      _mm256_storeu_si256(w, _mm256_mullo_epi16(low, carry));
      _mm256_storeu_si256(w + 1, _mm256_mullo_epi16(high, carry));
      low = _mm256_mullo_epi16(low, part);
      high = _mm256_mullo_epi16(high, part);
    }
    if (work || !first) {
      low = _mm256_add_epi16(_mm256_loadu_si256(a), low);
      high = _mm256_add_epi16(_mm256_loadu_si256(a + 1), high);
    }
    _mm256_storeu_si256(a, low);
    _mm256_storeu_si256(a + 1, high);
  }
  // The same from 32-bit values, two pixels per register.
  TARNWICK_AVX2 void operator()(int32_t i, const __m256i v[4]) const {
    (*this)(i, Narrow4(v[0], v[1]), Narrow4(v[2], v[3]));
  }
  // A whole row adds weight-0 values.
  bool WeightZero() const { return work == nullptr; }
};

// Eight pixels of byte-scale values into a compact row, from 16-bit lanes
// (low: the first four) or from 32-bit ones (two pixels per register).
struct CompactStore {
  uint8_t* out;
  TARNWICK_AVX2 void operator()(int32_t i, __m256i low, __m256i high) const {
    Store16(low, high, true, out + size_t(i) * 3);
  }
  TARNWICK_AVX2 void operator()(int32_t i, const __m256i v[4]) const {
    Store8(v[0], v[1], v[2], v[3], true, out + size_t(i) * 3);
  }
  bool WeightZero() const { return false; }
};

// What a row's 16-bit values (four pixels a register, low: the first four,
// channels in lanes 0 to 2) do to the reduction's 32-bit slots, the channels
// in slots 1 to 3: a whole row adds them (first: stores them), a split row
// adds them times part and stores them times carry into work (values below
// 2^16 fill the low half of each slot: one multiply-add is v * f).
struct SlotStore {
  int32_t* acc;
  int32_t* work;  // null for a whole row
  bool first;
  bool weight0;
  __m256i part;
  __m256i carry;
  TARNWICK_AVX2 void Four(int32_t i, __m256i values) const {
    // Each pixel's lanes one up, the spare lane into slot 0.
    const __m256i slots = _mm256_slli_epi64(values, 16);
    const __m256i two[2] = {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(slots)),
                            _mm256_cvtepu16_epi32(_mm256_extracti128_si256(slots, 1))};
#pragma GCC unroll 2
    for (int32_t h = 0; h < 2; ++h) {
      __m256i v = two[h];
      __m256i* a = reinterpret_cast<__m256i*>(acc + size_t(i) * 4) + h;
      if (work) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + size_t(i) * 4) + h,
                            _mm256_madd_epi16(v, carry));
        v = _mm256_madd_epi16(v, part);
      }
      if (work || !first) v = _mm256_add_epi32(_mm256_loadu_si256(a), v);
      _mm256_storeu_si256(a, v);
    }
  }
  TARNWICK_AVX2 void operator()(int32_t i, __m256i low, __m256i high) const {
    Four(i, low);
    Four(i + 4, high);
  }
  bool WeightZero() const { return weight0 && work == nullptr; }
};

#include "scaler/fast_kernels_wide_avx2.h"

// Area values of eight pixels a round into a store (NarrowStore,
// CompactStore), by the plan's 16-bit divisions: a weight-0 row's by
// FineValues16, a byte-scale one's by ByteValues16.
template <int32_t kPairs, typename Store>
TARNWICK_AVX2 int32_t Area16Avx2(const Plan& shared, const uint8_t* src, const Store& store) {
  // Local copies: the compiler keeps their fields in registers across the
  // stores, which might otherwise alias them.
  const Plan plan = shared;
  const Store out = store;
  const AreaOfRow<kPairs> area(plan, src, false);
  const Divide16View v = View16(plan);
  int32_t i = 0;
  for (; i + 8 <= v.end; i += 8) {
    __m256i s[4], low, high;
    area.Sums8(i, s);
    const size_t at = size_t(i) * size_t(v.step);
    if (out.WeightZero()) {
      FineValues16(s, v, at, &low, &high);
    } else {
      ByteValues16(s, v.byteMultipliers + at, v.byteShift, &low, &high);
    }
    out(i, low, high);
  }
  return i;
}

// The reduction's 32-bit slots, two pixels a round: a whole row adds its
// values (first: stores them); a split row (work not null) adds them times
// part and stores them times carry into work (v <= 255 fills the low 16 bits
// of each lane: one multiply-add is v * f).
// The same by the plan's 32-bit divisions.
template <int32_t kPairs, typename Store>
TARNWICK_AVX2 int32_t Area32Avx2(const Plan& shared, const uint8_t* src, const Store& store) {
  const Plan plan = shared;
  const Store out = store;
  const AreaOfRow<kPairs> values(plan, src, false);
  int32_t i = 0;
  for (; i + 8 <= plan.widePixels; i += 8) {
    __m256i v[4];
    values.Eight(i, out.WeightZero(), v);
    out(i, v);
  }
  return i;
}

template <int32_t kPairs>
TARNWICK_AVX2 int32_t SlotsAvx2(const Plan& shared, const uint8_t* src, int32_t* acc, int32_t* work,
                                bool weight0, bool first, int32_t part, int32_t carry) {
  // A local copy: the compiler keeps its fields in registers across the
  // stores, which might otherwise alias them.
  const Plan plan = shared;
  const AreaOfRow<kPairs> values(plan, src, true);
  const __m256i partV = _mm256_set1_epi32(part);
  const __m256i carryV = _mm256_set1_epi32(carry);
  int32_t i = 0;
  for (; i + 2 <= plan.widePixels; i += 2) {
    if (i % 8 == 0) PrefetchAhead(src + plan.offsets[i]);
    __m256i v = values(i, weight0);
    __m256i* a = reinterpret_cast<__m256i*>(acc + size_t(i) * 4);
    if (work) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + size_t(i) * 4),
                          _mm256_madd_epi16(v, carryV));
      v = _mm256_madd_epi16(v, partV);
    }
    if (work || !first) v = _mm256_add_epi32(_mm256_loadu_si256(a), v);
    _mm256_storeu_si256(a, v);
  }
  return i;
}

// The division of a destination row's narrow sums (at most 255 * divisor) in
// 16-bit lanes: by the divisor's 16-bit reciprocal where one is exact for
// those sums (MakeReciprocal16At; a multiply-high and a shift), else by the
// other rounding, floor((n + 1) * m / 2^k), where that is exact
// (MakeIncrementedReciprocal16At; one addition more), else by its LaneDivisor
// (five instructions, exact for every divisor).
enum RowForm : int32_t { kLaneForm, kShortForm, kIncrementedForm };
struct RowDivision {
  RowForm form;
  __m256i multiplier;  // the reciprocal's, or the LaneDivisor's
  __m256i laneShift;   // the LaneDivisor's shift as the multiplier 2^(16 - shift)
  __m128i shift;       // the reciprocal's shift after the high half
};

// False when the divisor has none of the forms.
TARNWICK_AVX2 inline bool MakeRowDivision(int32_t divisor, RowDivision* out) {
  for (int32_t shift = 0; divisor > 0 && shift < 16; ++shift) {
    uint16_t m = 0;
    if (MakeReciprocal16At(uint32_t(divisor), 255 * uint32_t(divisor), shift, &m)) {
      *out = RowDivision{kShortForm, _mm256_set1_epi16(int16_t(m)), __m256i{},
                         _mm_cvtsi32_si128(shift)};
      return true;
    }
  }
  for (int32_t shift = 0; divisor > 0 && shift < 16; ++shift) {
    uint16_t m = 0;
    if (MakeIncrementedReciprocal16At(uint32_t(divisor), 255 * uint32_t(divisor), shift, &m)) {
      *out = RowDivision{kIncrementedForm, _mm256_set1_epi16(int16_t(m)), __m256i{},
                         _mm_cvtsi32_si128(shift)};
      return true;
    }
  }
  LaneDivisor d{0, 0};
  if (!MakeLaneDivisor(uint32_t(divisor), &d) || d.shift < 1) return false;
  *out = RowDivision{kLaneForm, _mm256_set1_epi16(int16_t(d.multiplier)),
                     _mm256_set1_epi16(int16_t(1 << (16 - d.shift))), __m128i{}};
  return true;
}

template <int32_t kForm>
TARNWICK_AVX2 inline __m256i DivideRow16(__m256i n, const RowDivision& d) {
  if (kForm == kLaneForm) return DivideLanes(n, d.multiplier, d.laneShift);
  // n + 1 <= 255 * divisor + 1 < 2^16 for the incremented form.
  if (kForm == kIncrementedForm) n = _mm256_add_epi16(n, _mm256_set1_epi16(1));
  return _mm256_srl_epi16(_mm256_mulhi_epu16(n, d.multiplier), d.shift);
}

// kernel(std::integral_constant<int32_t, form>()) for the division's form.
template <typename Kernel>
TARNWICK_AVX2 inline decltype(auto) ByRowForm(const RowDivision& d, Kernel&& kernel) {
  return ForEachValue<kShortForm, kIncrementedForm, kLaneForm>(d.form, kernel);
}

// Narrow sums divided, eight pixels a round while the stores stay in the row;
// returns the next pixel.
template <int32_t kForm>
TARNWICK_AVX2 int32_t DivideNarrowAvx2(const uint16_t* sums, int32_t width, const RowDivision& d,
                                       uint8_t* out, int32_t from) {
  const int32_t rowBytes = width * 3;
  int32_t i = from;
  for (; 3 * i + 28 <= rowBytes; i += 8) {
    const __m256i* s = reinterpret_cast<const __m256i*>(sums + size_t(i) * 4);
    const __m256i low = DivideRow16<kForm>(_mm256_loadu_si256(s), d);
    const __m256i high = DivideRow16<kForm>(_mm256_loadu_si256(s + 1), d);
    Store16(low, high, true, out + size_t(i) * 3);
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

// Block sums of pixels i and j, each in lanes 0 to 2 of its half.
template <int32_t kTaps>
TARNWICK_AVX2 inline __m256i BlockSums2(const uint16_t* sums, int32_t i, int32_t j) {
  const uint16_t* p = sums + size_t(3 * kTaps) * size_t(i);
  const uint16_t* q = sums + size_t(3 * kTaps) * size_t(j);
  __m256i v = Load2(p, q);
  if (kTaps == 1) return v;
  for (int32_t k = 1; k < kTaps / 2; ++k) v = _mm256_add_epi16(v, Load2(p + 6 * k, q + 6 * k));
  return _mm256_add_epi16(v, _mm256_srli_si256(v, 6));
}

// Four pixels per round while their two 8-byte stores stay in the row;
// returns the pixels done.
template <int32_t kTaps>
TARNWICK_AVX2 int32_t BoxDivideAvx2(const BoxReduction& box, const uint16_t* sums, uint8_t* out) {
  const __m256i m = _mm256_set1_epi16(int16_t(box.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(box.shift);
  // Bytes 0 to 2 and 8 to 10 of each half to bytes 0 to 5.
  const __m256i squeeze =
      _mm256_setr_epi8(0, 1, 2, 8, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 8, 9, 10,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const int32_t width = box.width;
  int32_t i = 0;
  for (; i + 5 <= width; i += 4, out += 12) {
    // Halves: pixels i and i + 2, and i + 1 and i + 3, so that the pack
    // leaves i, i + 1 in the low half and i + 2, i + 3 in the high one.
    const __m256i a =
        _mm256_srl_epi16(_mm256_mulhi_epu16(BlockSums2<kTaps>(sums, i, i + 2), m), shift);
    const __m256i b =
        _mm256_srl_epi16(_mm256_mulhi_epu16(BlockSums2<kTaps>(sums, i + 1, i + 3), m), shift);
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(a, b), squeeze);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm256_extracti128_si256(bytes, 1));
  }
  return i;
}

// The byte-tap tables (ByteTaps) as registers: 16 pixels a group, three
// registers of two windows each, paired (0, 2) (1, 3) (4, 5) so that the byte
// packs leave the first 32 output bytes in order (TapLaneOf).
struct TapRegisters {
  __m256i gather[3];
  __m256i weights[3];
  int32_t lowStart[3];
  int32_t highStart[3];
};

TARNWICK_AVX2 inline void LoadTapRegisters(const ByteTaps& t, TapRegisters* r) {
  constexpr int32_t kLow[3] = {0, 1, 4};
  constexpr int32_t kHigh[3] = {2, 3, 5};
  for (int32_t k = 0; k < 3; ++k) {
    r->gather[k] = Load2(t.gather[kLow[k]], t.gather[kHigh[k]]);
    r->weights[k] = Load2(t.weights[kLow[k]], t.weights[kHigh[k]]);
    r->lowStart[k] = t.start[kLow[k]];
    r->highStart[k] = t.start[kHigh[k]];
  }
}

// The reduced sums S' <= 32640 of register k of the group at base (the
// multiply-add never saturates).
TARNWICK_AVX2 inline __m256i ReducedSums(const TapRegisters& r, const uint8_t* base, int32_t k) {
  const __m256i taps =
      _mm256_shuffle_epi8(Load2(base + r.lowStart[k], base + r.highStart[k]), r.gather[k]);
  return _mm256_maddubs_epi16(taps, r.weights[k]);
}

// Sixteen pixels of 16-bit values 0..255 in the gathers' order to their 48
// bytes.
TARNWICK_AVX2 inline void StoreGroupBytes(const __m256i v[3], uint8_t* out) {
  // Windows 0 1 | 2 3 in order, then 4 and 5 from the halves of the third.
  const __m256i first = _mm256_packus_epi16(v[0], v[1]);
  const __m128i last =
      _mm_packus_epi16(_mm256_castsi256_si128(v[2]), _mm256_extracti128_si256(v[2], 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), last);
}

struct Divisor16 {
  __m256i multiplier;
  __m128i shift;
};

TARNWICK_AVX2 inline bool MakeDivisor16(const RowDivisor& d, Divisor16* out) {
  if (!d.exact) return false;
  out->multiplier = _mm256_set1_epi16(int16_t(d.multiplier));
  out->shift = _mm_cvtsi32_si128(d.shift);
  return true;
}

TARNWICK_AVX2 inline __m256i Divide16(__m256i v, const Divisor16& d) {
  return _mm256_srl_epi16(_mm256_mulhi_epu16(v, d.multiplier), d.shift);
}

// Runs body(group, lane, bytes) for the first `groups` groups of the row:
// group is where its source bytes start, lane the index of its first sum (48
// a group), bytes where its 48 output bytes go. In place for the byte-tap
// groups, whose loads stay in the row; then the row's last pixels from a
// zero-padded copy of its end, their bytes through a scratch block of which
// the row's own are copied out. Body::kReads and kWrites: whether it reads
// source bytes and writes output bytes (src and out are null otherwise).
template <typename Body>
TARNWICK_AVX2 inline void ForEachGroup(const Plan& plan, int32_t groups, const Body& shared,
                                       const uint8_t* src, uint8_t* out) {
  constexpr size_t kLanes = 3 * kByteTapGroup;
  // Locals: the stores of the body might otherwise alias the plan's fields.
  const Body body = shared;
  const int32_t inPlace = std::min(groups, plan.byteTaps.groups);
  // The pattern repeats every group: so do the groups' places in the row.
  const size_t stride = size_t(plan.byteTaps.groupBytes);
  int32_t q = 0;
  for (; q < inPlace; ++q) {
    if (Body::kReads) PrefetchAhead(src + q * stride);
    body(Body::kReads ? src + q * stride : nullptr, q * kLanes,
         Body::kWrites ? out + q * kLanes : nullptr);
  }
  // A group's loads reach at most 16 bytes past the start of its last window,
  // within the 16 pixels' spans of at most two source pixels each.
  constexpr int32_t kCopyBytes = 128;
  alignas(32) uint8_t copy[kCopyBytes];
  alignas(32) uint8_t scratch[kLanes];
  for (; q < groups; ++q) {
    if (Body::kReads) {
      const int32_t at = plan.offsets[q * kByteTapGroup];
      std::memset(copy, 0, sizeof copy);
      std::memcpy(copy, src + at, size_t(std::min(plan.srcBytes - at, kCopyBytes)));
    }
    body(copy, q * kLanes, scratch);
    if (Body::kWrites) {
      const int32_t first = q * kByteTapGroup;
      const int32_t pixels = std::min(plan.width - first, kByteTapGroup);
      std::memcpy(out + size_t(first) * 3, scratch, size_t(pixels) * 3);
    }
  }
}

// A compact row of the area (byte scale) by the byte taps: floor(S' / d').
// kShifted: the reciprocal needs a shift after the high half (with none, the
// high half of the product is the quotient).
template <bool kShifted>
struct CompactGroup {
  static constexpr bool kReads = true;
  static constexpr bool kWrites = true;
  TapRegisters r;
  __m256i m;
  __m128i shift;
  TARNWICK_AVX2 void operator()(const uint8_t* base, size_t, uint8_t* out) const {
    __m256i v[3];
#pragma GCC unroll 3
    for (int32_t k = 0; k < 3; ++k) {
      v[k] = _mm256_mulhi_epu16(ReducedSums(r, base, k), m);
      if (kShifted) v[k] = _mm256_srl_epi16(v[k], shift);
    }
    StoreGroupBytes(v, out);
  }
};

template <bool kShifted>
TARNWICK_AVX2 int32_t AverageCompactByteTapsAvx2(const Plan& plan, const uint8_t* src,
                                                 uint8_t* out) {
  CompactGroup<kShifted> body;
  LoadTapRegisters(plan.byteTaps, &body.r);
  body.m = _mm256_set1_epi16(int16_t(plan.byteTaps.multiplier));
  body.shift = _mm_cvtsi32_si128(plan.byteTaps.shift);
  ForEachGroup(plan, plan.byteTaps.groups, body, src, out);
  return plan.byteTaps.groups * kByteTapGroup;
}

// A whole row: its area values at weight 0, floor(S' * 128 / d'), added to
// (kFirst: stored into) the sums. kOneMultiply and kPostShift: the form of
// TapSums, and whether its reciprocal has a shift after the high half.
template <bool kFirst, bool kOneMultiply, bool kPostShift>
struct WholeGroup {
  static constexpr bool kReads = true;
  static constexpr bool kWrites = false;
  TapRegisters r;
  uint16_t* sums;
  __m128i pre;
  __m128i post;
  __m256i m;
  // The quotient and remainder form: floor(S' / d') and d'.
  __m128i bytePost;
  __m256i byteM;
  __m256i span;
  TARNWICK_AVX2 void operator()(const uint8_t* base, size_t lane, uint8_t*) const {
    __m256i* a = reinterpret_cast<__m256i*>(sums + lane);
    // Unrolled at every optimisation level: the three registers' tables stay
    // in registers rather than being indexed on the stack.
#pragma GCC unroll 3
    for (int32_t k = 0; k < 3; ++k) {
      const __m256i reduced = ReducedSums(r, base, k);
      __m256i v;
      if (kOneMultiply) {
        v = _mm256_mulhi_epu16(_mm256_sll_epi16(reduced, pre), m);
        if (kPostShift) v = _mm256_srl_epi16(v, post);
      } else {
        const __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(reduced, byteM), bytePost);
        const __m256i rest = _mm256_sub_epi16(reduced, _mm256_mullo_epi16(q, span));
        __m256i fine = _mm256_mulhi_epu16(_mm256_slli_epi16(rest, kFixedBits), m);
        if (kPostShift) fine = _mm256_srl_epi16(fine, post);
        v = _mm256_add_epi16(_mm256_slli_epi16(q, kFixedBits), fine);
      }
      _mm256_storeu_si256(a + k, kFirst ? v : _mm256_add_epi16(_mm256_loadu_si256(a + k), v));
    }
  }
};

template <bool kFirst, bool kOneMultiply, bool kPostShift>
TARNWICK_AVX2 void TapsAddWholeAvx2(const Plan& plan, const uint8_t* src, uint16_t* sums) {
  const TapSums& taps = plan.tapSums;
  WholeGroup<kFirst, kOneMultiply, kPostShift> body;
  LoadTapRegisters(plan.byteTaps, &body.r);
  body.sums = sums;
  body.pre = _mm_cvtsi32_si128(taps.preShift);
  body.post = _mm_cvtsi32_si128(taps.fineShift);
  body.m = _mm256_set1_epi16(int16_t(taps.fineMultiplier));
  body.bytePost = _mm_cvtsi32_si128(plan.byteTaps.shift);
  body.byteM = _mm256_set1_epi16(int16_t(plan.byteTaps.multiplier));
  body.span = _mm256_set1_epi16(int16_t(taps.reducedSpan));
  ForEachGroup(plan, taps.groups, body, src, nullptr);
}

template <bool kFirst>
TARNWICK_AVX2 void TapsAddWholeWith(const Plan& plan, const uint8_t* src, uint16_t* sums) {
  const TapSums& taps = plan.tapSums;
  const bool shifted = taps.fineShift != 0;
  if (taps.oneMultiply) {
    shifted ? TapsAddWholeAvx2<kFirst, true, true>(plan, src, sums)
            : TapsAddWholeAvx2<kFirst, true, false>(plan, src, sums);
  } else {
    shifted ? TapsAddWholeAvx2<kFirst, false, true>(plan, src, sums)
            : TapsAddWholeAvx2<kFirst, false, false>(plan, src, sums);
  }
}

// A split row: its byte-scale values floor(S' / d') times part added to the
// sums, times the carry (fracOne - part) stored into kept. kDivide: the
// destination row that the split ends is divided at once into out instead
// of stored. kByteShift: the byte-scale reciprocal has a shift after the
// high half.
template <bool kDivide, bool kByteShift>
struct SplitGroup {
  static constexpr bool kReads = true;
  static constexpr bool kWrites = kDivide;
  TapRegisters r;
  uint16_t* sums;
  uint16_t* kept;
  __m128i post;
  __m256i m;
  __m256i part;
  Divisor16 d;
  TARNWICK_AVX2 void operator()(const uint8_t* base, size_t lane, uint8_t* out) const {
    __m256i* a = reinterpret_cast<__m256i*>(sums + lane);
    __m256i* w = reinterpret_cast<__m256i*>(kept + lane);
    __m256i v[3];
    // Unrolled at every optimisation level: the three registers' tables stay
    // in registers rather than being indexed on the stack.
#pragma GCC unroll 3
    for (int32_t k = 0; k < 3; ++k) {
      __m256i b = _mm256_mulhi_epu16(ReducedSums(r, base, k), m);
      if (kByteShift) b = _mm256_srl_epi16(b, post);
      const __m256i bPart = _mm256_mullo_epi16(b, part);
      v[k] = _mm256_add_epi16(_mm256_loadu_si256(a + k), bPart);
      // b * carry = b * 128 - b * part.
      _mm256_storeu_si256(w + k, _mm256_sub_epi16(_mm256_slli_epi16(b, kFixedBits), bPart));
      if (kDivide) {
        v[k] = Divide16(v[k], d);
      } else {
        _mm256_storeu_si256(a + k, v[k]);
      }
    }
    if (kDivide) StoreGroupBytes(v, out);
  }
};

template <bool kDivide, bool kByteShift>
TARNWICK_AVX2 void TapsSplitAvx2(const Plan& plan, const uint8_t* src, uint16_t* sums,
                                 uint16_t* kept, int32_t part, const Divisor16& divisor,
                                 uint8_t* out) {
  SplitGroup<kDivide, kByteShift> body;
  LoadTapRegisters(plan.byteTaps, &body.r);
  body.sums = sums;
  body.kept = kept;
  body.post = _mm_cvtsi32_si128(plan.byteTaps.shift);
  body.m = _mm256_set1_epi16(int16_t(plan.byteTaps.multiplier));
  body.part = _mm256_set1_epi16(int16_t(part));
  body.d = divisor;
  ForEachGroup(plan, plan.tapSums.groups, body, src, out);
}

template <bool kDivide>
TARNWICK_AVX2 void TapsSplitWith(const Plan& plan, const uint8_t* src, uint16_t* sums,
                                 uint16_t* kept, int32_t part, const Divisor16& divisor,
                                 uint8_t* out) {
  if (plan.byteTaps.shift != 0) {
    TapsSplitAvx2<kDivide, true>(plan, src, sums, kept, part, divisor, out);
  } else {
    TapsSplitAvx2<kDivide, false>(plan, src, sums, kept, part, divisor, out);
  }
}

struct DivideGroup {
  static constexpr bool kReads = false;
  static constexpr bool kWrites = true;
  Divisor16 d;
  const uint16_t* sums;
  TARNWICK_AVX2 void operator()(const uint8_t*, size_t lane, uint8_t* out) const {
    const __m256i* a = reinterpret_cast<const __m256i*>(sums + lane);
    __m256i v[3];
#pragma GCC unroll 3
    for (int32_t k = 0; k < 3; ++k) v[k] = Divide16(_mm256_loadu_si256(a + k), d);
    StoreGroupBytes(v, out);
  }
};

// The divisor's reciprocal: one of the two that Setup made, or a new one.
RowDivisor Lookup(const TapSums& taps, int32_t divisor) {
  for (const RowDivisor& d : taps.divisors) {
    if (d.divisor == divisor) return d;
  }
  return MakeRowDivisor(divisor);
}

// The enlargement by its windows, 32 output bytes a round while they stay in
// the row; returns the next pixel (whose bytes the next set may write again).
TARNWICK_AVX2 int32_t BlendWindowsAvx2(const Plan& plan, const uint8_t* src, uint8_t* out) {
  const BlendWindows* const t = plan.blendWindows;
  const int32_t groups = plan.blendGroups;
  int32_t g = 0;
  for (; g + 2 <= groups; g += 2) {
    PrefetchAhead(src + t[g].start[0]);
    // The pack interleaves the halves: bytes 0-7 16-23 | 8-15 24-31.
    const __m256i bytes =
        _mm256_packus_epi16(BlendValues(t[g], 0, src), BlendValues(t[g + 1], 0, src));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(g) * 2 * kBlendWindowBytes),
                        _mm256_permute4x64_epi64(bytes, 0xD8));
  }
  return g * 2 * kBlendWindowBytes / 3;
}

void InterpolateCompact(const Plan& plan, const uint8_t* src, uint8_t* out, int32_t from) {
  const int32_t i = from == 0 ? BlendWindowsAvx2(plan, src, out) : from;
  Next().interpolateCompact(plan, src, out, i);
}

// Area values of eight pixels a round, two groups of windows, into a store
// (NarrowStore, CompactStore); returns the pixels done.
template <int32_t kPairs, bool kWeight0, bool kCommon, typename Store>
TARNWICK_AVX2 int32_t WindowsAvx2(const Plan& plan, const uint8_t* src, const Store& store) {
  // Locals: the stores might otherwise alias the plan's fields.
  const Store out = store;
  const AreaWindows* const t = plan.windows;
  const WindowSpans* const spans = plan.windowSpans;
  const int32_t groups = plan.windowGroups;
  const Vec::Count quotientShift = Vec::ShiftCount(plan.windowShifts.quotient);
  int32_t g = 0;
  for (; g + 2 <= groups; g += 2) {
    PrefetchAhead(src + t[g].start[0]);
    out(kGroupPixels * g,
        WindowValues<kPairs, kWeight0, kCommon>(t[g], 0, spans, src, quotientShift),
        WindowValues<kPairs, kWeight0, kCommon>(t[g + 1], 0, spans, src, quotientShift));
  }
  return kGroupPixels * g;
}

template <int32_t kPairs, typename Store>
TARNWICK_AVX2 int32_t WindowsAvx2(const Plan& plan, const uint8_t* src, const Store& store) {
  if (store.WeightZero()) return WindowsAvx2<kPairs, true, false>(plan, src, store);
  return plan.windowShifts.common ? WindowsAvx2<kPairs, false, true>(plan, src, store)
                                  : WindowsAvx2<kPairs, false, false>(plan, src, store);
}

// The AVX2 part of a row of area values: by the windows where the plan has
// them, else with 16-bit divisions where the plan has the tables that the
// store's values need.
template <typename Store>
int32_t AreaRow(const Plan& plan, const uint8_t* src, const Store& store, bool divide16) {
  if (plan.wideGroups > 0) return WideAvx2(plan, src, store);
  if (plan.windowGroups > 0) {
    return plan.pairs == 1 ? WindowsAvx2<1>(plan, src, store) : WindowsAvx2<2>(plan, src, store);
  }
  if (divide16) {
    return ByPairs(
        plan, [&](auto pairs) { return Area16Avx2<decltype(pairs)::value>(plan, src, store); });
  }
  return ByPairs(plan,
                 [&](auto pairs) { return Area32Avx2<decltype(pairs)::value>(plan, src, store); });
}

int32_t AverageCompactFromStart(const Plan& plan, const uint8_t* src, uint8_t* out) {
  if (plan.byteTaps.groups > 0) {
    return plan.byteTaps.shift != 0 ? AverageCompactByteTapsAvx2<true>(plan, src, out)
                                    : AverageCompactByteTapsAvx2<false>(plan, src, out);
  }
  return AreaRow(plan, src, CompactStore{out}, plan.byteMultipliers != nullptr);
}

void AverageCompact(const Plan& plan, const uint8_t* src, uint8_t* out, int32_t from) {
  const int32_t i = from == 0 ? AverageCompactFromStart(plan, src, out) : from;
  Next().averageCompact(plan, src, out, i);
}

void BlendCompact(const uint8_t* a, const uint8_t* b, int32_t weight, int32_t bytes, uint8_t* out,
                  int32_t from) {
  const int32_t j = from == 0 ? BlendCompactAvx2(a, b, weight, bytes, out) : from;
  // The AVX2 loop takes every row of 32 bytes or more whole.
  if (j < bytes) Next().blendCompact(a, b, weight, bytes, out, j);
}

// The 32-bit slots by the wide windows where the plan has them.
TARNWICK_AVX2 int32_t WideSlots(const Plan& plan, const uint8_t* src, int32_t* acc, int32_t* work,
                                bool weight0, bool first, int32_t part, int32_t carry) {
  return WideAvx2(
      plan, src,
      SlotStore{acc, work, first, weight0, _mm256_set1_epi32(part), _mm256_set1_epi32(carry)});
}

void AverageSlots(const Plan& plan, const uint8_t* src, int32_t* target, bool weight0, bool first,
                  int32_t from) {
  int32_t i = from;
  if (from == 0 && plan.wideGroups > 0) {
    i = WideSlots(plan, src, target, nullptr, weight0, first, 0, 0);
  } else if (from == 0) {
    i = ByPairs(plan, [&](auto pairs) {
      return SlotsAvx2<decltype(pairs)::value>(plan, src, target, nullptr, weight0, first, 0, 0);
    });
  }
  Next().averageSlots(plan, src, target, weight0, first, i);
}

void AverageSplit(const Plan& plan, const uint8_t* src, int32_t* acc, int32_t* work, int32_t part,
                  int32_t carry, int32_t from) {
  int32_t i = from;
  if (from == 0 && plan.wideGroups > 0) {
    i = WideSlots(plan, src, acc, work, false, false, part, carry);
  } else if (from == 0) {
    i = ByPairs(plan, [&](auto pairs) {
      return SlotsAvx2<decltype(pairs)::value>(plan, src, acc, work, false, false, part, carry);
    });
  }
  Next().averageSplit(plan, src, acc, work, part, carry, i);
}

TARNWICK_AVX2 void AverageNarrow(const Plan& plan, const uint8_t* src, uint16_t* acc, bool first,
                                 int32_t from) {
  const NarrowStore store{acc, nullptr, first, __m256i{}, __m256i{}};
  const int32_t i = from != 0 ? from : AreaRow(plan, src, store, plan.fineMultipliers != nullptr);
  Next().averageNarrow(plan, src, acc, first, i);
}

TARNWICK_AVX2 void AverageNarrowSplit(const Plan& plan, const uint8_t* src, uint16_t* acc,
                                      uint16_t* work, int32_t part, int32_t carry, int32_t from) {
  const NarrowStore store{acc, work, false, _mm256_set1_epi16(int16_t(part)),
                          _mm256_set1_epi16(int16_t(carry))};
  const int32_t i = from != 0 ? from : AreaRow(plan, src, store, plan.byteMultipliers != nullptr);
  Next().averageNarrowSplit(plan, src, acc, work, part, carry, i);
}

void DivideNarrow(const uint16_t* sums, int32_t width, int32_t divisor, uint8_t* out,
                  int32_t from) {
  RowDivision d;
  int32_t i = from;
  if (MakeRowDivision(divisor, &d)) {
    i = ByRowForm(d, [&](auto form) {
      return DivideNarrowAvx2<decltype(form)::value>(sums, width, d, out, from);
    });
  }
  Next().divideNarrow(sums, width, divisor, out, i);
}

// A split row by the windows with its destination row divided at once: the
// sums are made and divided in registers (never stored), the kept part goes
// to work; eight pixels a round while the stores stay in the row. Returns the
// pixels done.
template <int32_t kPairs, bool kCommon, int32_t kForm>
TARNWICK_AVX2 int32_t WindowsSplitDivideAvx2(const Plan& plan, const uint8_t* src,
                                             const uint16_t* acc, uint16_t* work, int32_t part,
                                             int32_t carry, const RowDivision& divisor,
                                             uint8_t* out) {
  const AreaWindows* const t = plan.windows;
  const WindowSpans* const spans = plan.windowSpans;
  const __m256i partV = _mm256_set1_epi16(int16_t(part));
  const __m256i carryV = _mm256_set1_epi16(int16_t(carry));
  const RowDivision d = divisor;
  const int32_t rowBytes = plan.width * 3;
  const int32_t groups = plan.windowGroups;
  const Vec::Count quotientShift = Vec::ShiftCount(plan.windowShifts.quotient);
  int32_t g = 0;
  for (; g + 2 <= groups && 3 * kGroupPixels * g + 28 <= rowBytes; g += 2) {
    PrefetchAhead(src + t[g].start[0]);
    const size_t at = size_t(kGroupPixels) * size_t(g) * 4;
    __m256i q[2];
#pragma GCC unroll 2
    for (int32_t h = 0; h < 2; ++h) {
      const __m256i v =
          WindowValues<kPairs, false, kCommon>(t[g + h], 0, spans, src, quotientShift);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + at) + h, _mm256_mullo_epi16(v, carryV));
      const __m256i sums =
          _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + at) + h),
                           _mm256_mullo_epi16(v, partV));
      q[h] = DivideRow16<kForm>(sums, d);
    }
    Store16(q[0], q[1], true, out + size_t(kGroupPixels) * size_t(g) * 3);
  }
  return kGroupPixels * g;
}

void AverageNarrowSplitDivide(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                              int32_t part, int32_t carry, int32_t divisor, uint8_t* out,
                              int32_t from) {
  RowDivision d;
  int32_t i = from;
  if (from == 0 && plan.windowGroups > 0 && MakeRowDivision(divisor, &d)) {
    const auto split = [&](auto pairs, auto common) {
      constexpr int32_t kPairs = decltype(pairs)::value;
      constexpr bool kCommon = decltype(common)::value;
      return ByRowForm(d, [&](auto form) {
        return WindowsSplitDivideAvx2<kPairs, kCommon, decltype(form)::value>(plan, src, acc, work,
                                                                              part, carry, d, out);
      });
    };
    using One = std::integral_constant<int32_t, 1>;
    using Two = std::integral_constant<int32_t, 2>;
    if (plan.windowShifts.common) {
      i = plan.pairs == 1 ? split(One(), std::true_type()) : split(Two(), std::true_type());
    } else {
      i = plan.pairs == 1 ? split(One(), std::false_type()) : split(Two(), std::false_type());
    }
  }
  if (i == 0) {
    // Without the windows: the split, then the division.
    AverageNarrowSplit(plan, src, acc, work, part, carry, 0);
    DivideNarrow(acc, plan.width, divisor, out, 0);
    return;
  }
  Next().averageNarrowSplitDivide(plan, src, acc, work, part, carry, divisor, out, i);
}

// The dense sums (fast_kernels_reduce.h).
TARNWICK_AVX2 inline __m256i Load16(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The values of a group's 16 lanes, its windows' bytes at lo and hi: byte
// scale, or kWeight0 at weight 0, by the forms of the windows (WindowValues).
template <bool kWeight0>
TARNWICK_AVX2 inline __m256i DenseValues(const DenseGroup& t, const DenseSpans* spans,
                                         const uint8_t* lo, const uint8_t* hi,
                                         __m128i quotientShift) {
  const __m256i bytes = _mm256_xor_si256(Load2(lo, hi), _mm256_set1_epi8(-128));
  const __m256i gather = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.gather));
  const __m256i* weights = reinterpret_cast<const __m256i*>(t.weights);
  // Tap 2 lies two pixels after tap 0.
  const __m256i later = _mm256_add_epi8(gather, _mm256_set1_epi8(6));
  __m256i sums = _mm256_add_epi16(
      _mm256_maddubs_epi16(_mm256_loadu_si256(weights), _mm256_shuffle_epi8(bytes, gather)),
      _mm256_maddubs_epi16(_mm256_loadu_si256(weights + 1), _mm256_shuffle_epi8(bytes, later)));
  const DenseSpans& lanes = spans[t.spans];
  if (kWeight0) {
    const __m256i span = Load16(lanes.span);
    sums = _mm256_add_epi16(sums, _mm256_slli_epi16(span, kFixedBits));
    const __m256i low = _mm256_mulhi_epu16(sums, Load16(lanes.wholeMultiplier));
    const __m256i residue =
        _mm256_sub_epi16(_mm256_slli_epi16(sums, kFixedBits), _mm256_mullo_epi16(low, span));
    return _mm256_sub_epi16(
        low, _mm256_cmpgt_epi16(residue, _mm256_sub_epi16(span, _mm256_set1_epi16(1))));
  }
  sums = _mm256_add_epi16(sums, Load16(lanes.bias));
  return _mm256_srl_epi16(_mm256_mulhi_epu16(sums, Load16(lanes.quotient)), quotientShift);
}

// Where a group's windows are read: in the row, or, for the groups past the
// in-place ones, in a zero-padded copy of the row's end from the first.
struct DenseWindows {
  const uint8_t* low;
  const uint8_t* high;
};
TARNWICK_AVX2 inline DenseWindows DenseWindowsAt(const DenseSums& d, int32_t g, const uint8_t* src,
                                                 int32_t srcBytes, uint8_t* copy) {
  const DenseGroup& t = d.table[g];
  if (g < d.inPlace) return DenseWindows{src + t.start[0], src + t.start[1]};
  std::memset(copy, 0, kDenseReach);
  std::memcpy(copy, src + t.start[0], size_t(std::min(srcBytes - t.start[0], kDenseReach)));
  return DenseWindows{copy, copy + (t.start[1] - t.start[0])};
}

template <bool kFirst>
TARNWICK_AVX2 void DenseAddWholeAvx2(const Plan& plan, const uint8_t* src, uint16_t* sums) {
  // Locals: the stores might otherwise alias the plan's fields.
  const DenseSums d = plan.dense;
  const int32_t srcBytes = plan.srcBytes;
  const __m128i shift = _mm_cvtsi32_si128(d.quotientShift);
  alignas(32) uint8_t copy[kDenseReach];
  for (int32_t g = 0; g < d.groups; ++g) {
    const DenseWindows w = DenseWindowsAt(d, g, src, srcBytes, copy);
    if (g < d.inPlace) PrefetchAhead(w.low);
    __m256i v = DenseValues<true>(d.table[g], d.spans, w.low, w.high, shift);
    __m256i* a = reinterpret_cast<__m256i*>(sums + size_t(kDenseGroupBytes) * size_t(g));
    if (!kFirst) v = _mm256_add_epi16(_mm256_loadu_si256(a), v);
    _mm256_storeu_si256(a, v);
  }
}

// A split row: its values times part added to the sums, times the carry
// stored into kept; kDivide: the destination row divided at once into out
// (in the division's form kForm) instead of stored.
template <bool kDivide, int32_t kForm>
TARNWICK_AVX2 void DenseSplitAvx2(const Plan& plan, const uint8_t* src, uint16_t* sums,
                                  uint16_t* kept, int32_t part, int32_t carry,
                                  const RowDivision& divisor, uint8_t* out) {
  const DenseSums d = plan.dense;
  const RowDivision division = divisor;
  const int32_t srcBytes = plan.srcBytes;
  const int32_t rowBytes = plan.width * 3;
  const __m128i shift = _mm_cvtsi32_si128(d.quotientShift);
  const __m256i partV = _mm256_set1_epi16(int16_t(part));
  const __m256i carryV = _mm256_set1_epi16(int16_t(carry));
  alignas(32) uint8_t copy[kDenseReach];
  // Group g's quotients (or, without kDivide, its sums stored).
  const auto group = [&](int32_t g, const DenseWindows& w) TARNWICK_AVX2 {
    const __m256i v = DenseValues<false>(d.table[g], d.spans, w.low, w.high, shift);
    const size_t lane = size_t(kDenseGroupBytes) * size_t(g);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept + lane), _mm256_mullo_epi16(v, carryV));
    __m256i* a = reinterpret_cast<__m256i*>(sums + lane);
    const __m256i total = _mm256_add_epi16(_mm256_loadu_si256(a), _mm256_mullo_epi16(v, partV));
    if (!kDivide) {
      _mm256_storeu_si256(a, total);
      return total;
    }
    return DivideRow16<kForm>(total, division);
  };
  const int32_t stride = d.groupBytes;
  int32_t g = 0;
  if (kDivide) {
    // Two groups a round while they are in place and their stores in the row.
    for (; g + 2 <= d.inPlace && stride * (g + 1) + kDenseGroupBytes <= rowBytes; g += 2) {
      PrefetchAhead(src + d.table[g].start[0]);
      const __m256i q0 =
          group(g, DenseWindows{src + d.table[g].start[0], src + d.table[g].start[1]});
      const __m256i q1 =
          group(g + 1, DenseWindows{src + d.table[g + 1].start[0], src + d.table[g + 1].start[1]});
      // The pack interleaves the halves: groups g, g + 1 | g, g + 1.
      const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q0, q1), 0xD8);
      uint8_t* at = out + size_t(stride) * size_t(g);
      if (stride == kDenseGroupBytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
      } else {
        // The second store writes over the first one's unused 16th byte.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + stride),
                         _mm256_extracti128_si256(bytes, 1));
      }
    }
  }
  for (; g < d.groups; ++g) {
    const __m256i q = group(g, DenseWindowsAt(d, g, src, srcBytes, copy));
    if (!kDivide) continue;
    const __m128i bytes =
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0xD8));
    const int32_t first = stride * g;
    if (first + kDenseGroupBytes <= rowBytes) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + first), bytes);
    } else {
      alignas(16) uint8_t scratch[kDenseGroupBytes];
      _mm_store_si128(reinterpret_cast<__m128i*>(scratch), bytes);
      std::memcpy(out + first, scratch, size_t(std::min(rowBytes - first, stride)));
    }
  }
}

// The row's sums divided, two groups a round while their stores stay in the
// row; returns the next group.
template <int32_t kForm>
TARNWICK_AVX2 int32_t DenseDivideAvx2(const uint16_t* sums, int32_t rowBytes, int32_t stride,
                                      const RowDivision& divisor, uint8_t* out) {
  const RowDivision d = divisor;
  int32_t g = 0;
  for (; stride * (g + 1) + kDenseGroupBytes <= rowBytes; g += 2) {
    const __m256i q0 = DivideRow16<kForm>(Load16(sums + kDenseGroupBytes * g), d);
    const __m256i q1 = DivideRow16<kForm>(Load16(sums + kDenseGroupBytes * (g + 1)), d);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q0, q1), 0xD8);
    uint8_t* at = out + size_t(stride) * size_t(g);
    if (stride == kDenseGroupBytes) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(bytes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + stride), _mm256_extracti128_si256(bytes, 1));
    }
  }
  return g;
}

void DenseAddWhole(const Plan& plan, const uint8_t* src, uint16_t* sums, bool first) {
  if (first) {
    DenseAddWholeAvx2<true>(plan, src, sums);
  } else {
    DenseAddWholeAvx2<false>(plan, src, sums);
  }
}

void DenseDivide(const Plan& plan, const uint16_t* sums, int32_t divisor, uint8_t* out) {
  const int32_t rowBytes = plan.width * 3;
  const int32_t stride = plan.dense.groupBytes;
  RowDivision d;
  int32_t g = 0;
  if (MakeRowDivision(divisor, &d)) {
    g = ByRowForm(d, [&](auto form) {
      return DenseDivideAvx2<decltype(form)::value>(sums, rowBytes, stride, d, out);
    });
  }
  for (int32_t b = stride * g; b < rowBytes; ++b) {
    out[b] = uint8_t(sums[kDenseGroupBytes * (b / stride) + b % stride] / divisor);
  }
}

void DenseSplitDivide(const Plan& plan, const uint8_t* src, uint16_t* sums, uint16_t* kept,
                      int32_t part, int32_t carry, int32_t divisor, uint8_t* out) {
  RowDivision d;
  if (!MakeRowDivision(divisor, &d)) {
    DenseSplitAvx2<false, kLaneForm>(plan, src, sums, kept, part, carry, d, out);
    DenseDivide(plan, sums, divisor, out);
    return;
  }
  ByRowForm(d, [&](auto form) {
    DenseSplitAvx2<true, decltype(form)::value>(plan, src, sums, kept, part, carry, d, out);
  });
}

void EdgeRow(const Plan& plan, const fast::EdgeRow& row, const uint16_t* whole, uint16_t* edge,
             uint8_t* out, int32_t from) {
  int32_t i = from;
  if (from == 0 && plan.wideGroups > 0 && EdgeDivisorFits(row.divisor)) {
    i = EdgeRowAny(plan, row, whole, edge, out);
  }
  Next().edgeRow(plan, row, whole, edge, out, i);
}

template <int32_t kTaps>
void BoxDivideWith(const BoxReduction& box, const uint16_t* sums, uint8_t* out, int32_t from) {
  const int32_t i = from == 0 ? BoxDivideAvx2<kTaps>(box, sums, out) : from;
  Next().boxDivide(box, sums, out, i);
}

void BoxDivide(const BoxReduction& box, const uint16_t* sums, uint8_t* out, int32_t from) {
  ByBoxTaps(box, [&](auto taps) { BoxDivideWith<decltype(taps)::value>(box, sums, out, from); });
}

void TapsAddWhole(const Plan& plan, const uint8_t* src, uint16_t* sums, bool first) {
  if (first) {
    TapsAddWholeWith<true>(plan, src, sums);
  } else {
    TapsAddWholeWith<false>(plan, src, sums);
  }
}

void TapsDivide(const Plan& plan, const uint16_t* sums, int32_t divisor, uint8_t* out) {
  Divisor16 d;
  if (!MakeDivisor16(Lookup(plan.tapSums, divisor), &d)) {
    portable::TapsDivide(plan, sums, divisor, out);
    return;
  }
  ForEachGroup(plan, plan.tapSums.groups, DivideGroup{d, sums}, nullptr, out);
}

void TapsSplitDivide(const Plan& plan, const uint8_t* src, uint16_t* sums, uint16_t* kept,
                     int32_t part, int32_t divisor, uint8_t* out) {
  Divisor16 d;
  if (MakeDivisor16(Lookup(plan.tapSums, divisor), &d)) {
    TapsSplitWith<true>(plan, src, sums, kept, part, d, out);
    return;
  }
  TapsSplitWith<false>(plan, src, sums, kept, part, Divisor16{}, nullptr);
  TapsDivide(plan, sums, divisor, out);
}

}  // namespace

}  // namespace avx2

bool ProcessorHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

const KernelTable* Avx2Kernels() {
  static const KernelTable table = [] {
    KernelTable t = *Sse2Kernels();
    t.interpolateCompact = avx2::InterpolateCompact;
    t.averageCompact = avx2::AverageCompact;
    t.blendCompact = avx2::BlendCompact;
    t.averageSlots = avx2::AverageSlots;
    t.averageSplit = avx2::AverageSplit;
    t.divideSlots = avx2::DivideSlots;
    t.averageNarrow = avx2::AverageNarrow;
    t.averageNarrowSplit = avx2::AverageNarrowSplit;
    t.divideNarrow = avx2::DivideNarrow;
    t.averageNarrowSplitDivide = avx2::AverageNarrowSplitDivide;
    t.boxAddRow = avx2::BoxAddRow;
    t.boxDivide = avx2::BoxDivide;
    t.tapsAddWhole = avx2::TapsAddWhole;
    t.tapsSplitDivide = avx2::TapsSplitDivide;
    t.tapsDivide = avx2::TapsDivide;
    t.windows = true;
    t.incrementedWindows = true;
    t.wideWindows = true;
    t.edgeRow = avx2::EdgeRow;
    t.denseAddWhole = avx2::DenseAddWhole;
    t.denseSplitDivide = avx2::DenseSplitDivide;
    t.denseDivide = avx2::DenseDivide;
    return t;
  }();
  return ProcessorHasAvx2() ? &table : nullptr;
}

}  // namespace tarnwick::fast

#else

namespace tarnwick::fast {
bool ProcessorHasAvx2() { return false; }
const KernelTable* Avx2Kernels() { return nullptr; }
}  // namespace tarnwick::fast

#endif  // TARNWICK_FAST_AVX2
