// The fast kernels' row operations over the plan (fast_plan.cpp): the AVX2
// kernels (fast_kernels_avx2.cpp) take the leading pixels where the processor
// has AVX2, SSE2 loops the next ones, portable loops the tail of each row,
// and every pixel where neither SIMD set is built.
//
// Value ranges that the 16- and 32-bit lanes rely on (fracOne = 128):
// - an interpolation tap pair sums a * (128 - f) + b * f <= 255 * 128 = 32640,
//   plus the rounding term 64: well inside a 32-bit lane;
// - an area sum of one destination pixel is at most 255 * W, shifted left by
//   fracBits at weight 0: 255 * 128 * W, below 2^31 for the spans of the taps
//   table (W < 8 * 128); the reciprocal bound is checked in Setup;
// - a compact row blend a * (128 - w) + b * w + 64 <= 32704 fits a 16-bit lane;
// - the vertical sums are at most 255 * vStep (a whole row brings at most
//   255 * 128, a straddling part 255 times that part).
#include "scaler/fast_kernels.h"

#include <cstring>

#include "scaler/fast_simd.h"

namespace tarnwick::fast {

namespace {

// Portable forms of one destination pixel, also the tails of the SIMD loops.
inline void InterpolatePixel(const Plan& plan, const uint8_t* src, int32_t i, int32_t out[3]) {
  const uint8_t* a = src + plan.offsets[i];
  const int32_t word = *plan.Weights(0, i);
  const int32_t keep = word & 0xFFFF;
  const int32_t frac = word >> 16;
  if (frac == 0) {
    // The next pixel may not exist here; its weight is 0.
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
    return;
  }
  const uint8_t* b = a + 3;
  for (int32_t c = 0; c < 3; ++c) out[c] = (a[c] * keep + b[c] * frac + kFixedHalf) >> kFixedBits;
}

// The area sums of destination pixel i, shifted, divided by its span.
inline void AveragePixel(const Plan& plan, const uint8_t* src, int32_t i, int32_t shift,
                         int32_t out[3]) {
  const int32_t lastPixelByte = plan.srcBytes - 3;
  int32_t s0 = 0, s1 = 0, s2 = 0;
  for (int32_t t = 0; t < plan.pairs * 2; ++t) {
    const int32_t at = plan.offsets[i] + t * 3;
    if (at > lastPixelByte) break;  // padding taps past the row have weight 0
    const int32_t word = *plan.Weights(t / 2, i);
    const int32_t w = (t & 1) ? word >> 16 : word & 0xFFFF;
    s0 += src[at] * w;
    s1 += src[at + 1] * w;
    s2 += src[at + 2] * w;
  }
  const int32_t span = plan.spans[i];
  out[0] = (s0 << shift) / span;
  out[1] = (s1 << shift) / span;
  out[2] = (s2 << shift) / span;
}

#if TARNWICK_FAST_SSE2

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Pixels q and q + 1 at p as 16-bit lanes q0 r0 q1 r1 q2 r2 x x, ready for
// a multiply-add with the weight pair (wq, wr) in every 32-bit lane.
inline __m128i LoadPair(const uint8_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i interleaved = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 3));
  return _mm_unpacklo_epi8(interleaved, _mm_setzero_si128());
}

// Four 32-bit quotients n / d (n * multiplier >> shift) for one multiplier.
// Lanes 0 and 2 keep their quotient in the low half of the 64-bit product;
// a lane whose quotient passes 32 bits may only be the spare lane 3.
inline __m128i Divide(__m128i n, __m128i multiplier, __m128i shift) {
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(n, multiplier), shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), multiplier), shift);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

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
  return Divide(sums, _mm_set1_epi32(*plan.Multiplier(i)), shift);
}

inline __m128i InterpolateVector(const Plan& plan, const uint8_t* src, int32_t i) {
  const __m128i sum =
      _mm_madd_epi16(LoadPair(src + plan.offsets[i]), _mm_set1_epi32(*plan.Weights(0, i)));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kFixedHalf)), kFixedBits);
}

#endif  // TARNWICK_FAST_SSE2

}  // namespace

void InterpolateCompact(const Plan& plan, const uint8_t* src, uint8_t* out) {
  int32_t i = 0;
  if (plan.avx2) i = avx2::InterpolateCompact(plan, src, out);
  out += size_t(i) * 3;
#if TARNWICK_FAST_SSE2
  for (; i + 4 <= plan.vectorPixels; i += 4, out += 12) {
    const __m128i p0 = InterpolateVector(plan, src, i);
    const __m128i p1 = InterpolateVector(plan, src, i + 1);
    const __m128i p2 = InterpolateVector(plan, src, i + 2);
    const __m128i p3 = InterpolateVector(plan, src, i + 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), PackPixels(p0, p1, p2, p3));
  }
#endif
  for (; i < plan.width; ++i, out += 3) {
    int32_t v[3];
    InterpolatePixel(plan, src, i, v);
    out[0] = uint8_t(v[0]);
    out[1] = uint8_t(v[1]);
    out[2] = uint8_t(v[2]);
  }
}

void AverageCompact(const Plan& plan, const uint8_t* src, uint8_t* out) {
  int32_t i = 0;
  if (plan.avx2) i = avx2::AverageCompact(plan, src, out);
  out += size_t(i) * 3;
#if TARNWICK_FAST_SSE2
  const __m128i shift = _mm_cvtsi32_si128(plan.areaShift);
  for (; i + 4 <= plan.vectorPixels; i += 4, out += 12) {
    const __m128i p0 = AreaValues(plan, src, i, false, shift);
    const __m128i p1 = AreaValues(plan, src, i + 1, false, shift);
    const __m128i p2 = AreaValues(plan, src, i + 2, false, shift);
    const __m128i p3 = AreaValues(plan, src, i + 3, false, shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), PackPixels(p0, p1, p2, p3));
  }
#endif
  for (; i < plan.width; ++i, out += 3) {
    int32_t v[3];
    AveragePixel(plan, src, i, 0, v);
    out[0] = uint8_t(v[0]);
    out[1] = uint8_t(v[1]);
    out[2] = uint8_t(v[2]);
  }
}

void SlotsToCompact(const int32_t* slots, int32_t width, uint8_t* out) {
  for (int32_t i = 0; i < width; ++i, slots += 4, out += 3) {
    out[0] = uint8_t(slots[1]);
    out[1] = uint8_t(slots[2]);
    out[2] = uint8_t(slots[3]);
  }
}

void BlendCompact(const uint8_t* a, const uint8_t* b, int32_t weight, int32_t bytes, uint8_t* out,
                  bool avx2) {
  // (x * 128 + 64) >> 7 is x: the end weights are copies.
  if (weight == 0) {
    std::memcpy(out, a, size_t(bytes));
    return;
  }
  if (weight == kFixedOne) {
    std::memcpy(out, b, size_t(bytes));
    return;
  }
  if (avx2 && avx2::BlendCompact(a, b, weight, bytes, out) == bytes) return;
  int32_t j = 0;
#if TARNWICK_FAST_SSE2
  if (bytes >= 16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi16(int16_t(kFixedOne - weight));
    const __m128i take = _mm_set1_epi16(int16_t(weight));
    const __m128i half = _mm_set1_epi16(kFixedHalf);
    auto blend16 = [&](int32_t at) {
      const __m128i va = Load(a + at);
      const __m128i vb = Load(b + at);
      const __m128i lo = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), keep),
                                      _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), take)),
                        half),
          kFixedBits);
      const __m128i hi = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), keep),
                                      _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), take)),
                        half),
          kFixedBits);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(lo, hi));
    };
    for (; j + 16 <= bytes; j += 16) blend16(j);
    // The last block again, ending at the last byte: the same values.
    if (j < bytes) blend16(bytes - 16);
    return;
  }
#endif
  const int32_t keep = kFixedOne - weight;
  for (; j < bytes; ++j) out[j] = uint8_t((a[j] * keep + b[j] * weight + kFixedHalf) >> kFixedBits);
}

void AverageSlots(const Plan& plan, const uint8_t* src, int32_t* target, int32_t weight,
                  bool first) {
  const int32_t shift = weight == 0 ? kFixedBits : 0;
  int32_t i = 0;
  if (plan.avx2) i = avx2::AverageSlots(plan, src, target, shift != 0, first);
  target += size_t(i) * 4;
#if TARNWICK_FAST_SSE2
  const __m128i divShift = _mm_cvtsi32_si128(plan.areaShift);
  for (; i < plan.vectorPixels; ++i, target += 4) {
    // Channels to slots 1 to 3; the spare lane 3 drops out.
    const __m128i v = _mm_slli_si128(AreaValues(plan, src, i, shift != 0, divShift), 4);
    __m128i* slot = reinterpret_cast<__m128i*>(target);
    _mm_storeu_si128(slot, first ? v : _mm_add_epi32(_mm_loadu_si128(slot), v));
  }
#endif
  for (; i < plan.width; ++i, target += 4) {
    int32_t v[3];
    AveragePixel(plan, src, i, shift, v);
    for (int32_t c = 0; c < 3; ++c) target[1 + c] = first ? v[c] : target[1 + c] + v[c];
  }
}

void AverageSplit(const Plan& plan, const uint8_t* src, int32_t* acc, int32_t* work, int32_t part,
                  int32_t carry) {
  int32_t i = 0;
  if (plan.avx2) i = avx2::AverageSplit(plan, src, acc, work, part, carry);
  acc += size_t(i) * 4;
  work += size_t(i) * 4;
#if TARNWICK_FAST_SSE2
  const __m128i divShift = _mm_cvtsi32_si128(plan.areaShift);
  const __m128i partV = _mm_set1_epi32(part);
  const __m128i carryV = _mm_set1_epi32(carry);
  for (; i < plan.vectorPixels; ++i, acc += 4, work += 4) {
    // v <= 255 fills the low 16 bits of each lane: one multiply-add is v * part.
    const __m128i v = _mm_slli_si128(AreaValues(plan, src, i, false, divShift), 4);
    __m128i* a = reinterpret_cast<__m128i*>(acc);
    _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_madd_epi16(v, partV)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(work), _mm_madd_epi16(v, carryV));
  }
#endif
  for (; i < plan.width; ++i, acc += 4, work += 4) {
    int32_t v[3];
    AveragePixel(plan, src, i, 0, v);
    for (int32_t c = 0; c < 3; ++c) {
      acc[1 + c] += v[c] * part;
      work[1 + c] = v[c] * carry;
    }
  }
}

void SplitSlots(int32_t* acc, int32_t* work, int32_t width, int32_t part, int32_t carry) {
  int32_t i = 0;
#if TARNWICK_FAST_SSE2
  const __m128i partV = _mm_set1_epi32(part);
  const __m128i carryV = _mm_set1_epi32(carry);
  for (; i < width; ++i, acc += 4, work += 4) {
    __m128i* a = reinterpret_cast<__m128i*>(acc);
    __m128i* w = reinterpret_cast<__m128i*>(work);
    const __m128i v = _mm_loadu_si128(w);
    _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_madd_epi16(v, partV)));
    _mm_storeu_si128(w, _mm_madd_epi16(v, carryV));
  }
#endif
  for (; i < width; ++i, acc += 4, work += 4) {
    for (int32_t slot = 1; slot <= 3; ++slot) {
      acc[slot] += work[slot] * part;
      work[slot] *= carry;
    }
  }
}

bool DivideSlotsToBytes(const int32_t* sums, int32_t width, int32_t divisor, uint8_t* out,
                        bool avx2) {
  Reciprocal r{0, 0};
  if (!MakeReciprocal(uint32_t(divisor), uint64_t(255) * uint32_t(divisor),
                      ReciprocalShift(uint32_t(divisor)), &r)) {
    return false;
  }
  int32_t i = 0;
  if (avx2) i = avx2::DivideSlots(sums, width, r, out);
  sums += size_t(i) * 4;
  out += size_t(i) * 3;
#if TARNWICK_FAST_SSE2
  const __m128i multiplier = _mm_set1_epi32(int32_t(r.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(r.shift);
  const int32_t rowBytes = width * 3;
  // Sixteen-byte stores while they end inside the row.
  for (; 3 * i + 16 <= rowBytes; i += 4, sums += 16, out += 12) {
    __m128i q[4];
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
      // Slots 1 to 3 down to lanes 0 to 2.
      q[k] = _mm_srli_si128(
          Divide(Load(reinterpret_cast<const uint8_t*>(sums + 4 * k)), multiplier, shift), 4);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), PackPixels(q[0], q[1], q[2], q[3]));
  }
#endif
  for (; i < width; ++i, sums += 4, out += 3) {
    out[0] = uint8_t(sums[1] / divisor);
    out[1] = uint8_t(sums[2] / divisor);
    out[2] = uint8_t(sums[3] / divisor);
  }
  return true;
}

void AverageNarrow(const Plan& plan, const uint8_t* src, uint16_t* acc, bool first) {
  int32_t i = 0;
  if (plan.avx2) i = avx2::AverageNarrow(plan, src, acc, first);
  acc += size_t(i) * 4;
#if TARNWICK_FAST_SSE2
  const __m128i divShift = _mm_cvtsi32_si128(plan.areaShift);
  for (; i + 2 <= plan.vectorPixels; i += 2, acc += 8) {
    // Values of at most 32640 survive the signed pack.
    const __m128i v = _mm_packs_epi32(AreaValues(plan, src, i, true, divShift),
                                      AreaValues(plan, src, i + 1, true, divShift));
    __m128i* a = reinterpret_cast<__m128i*>(acc);
    _mm_storeu_si128(a, first ? v : _mm_add_epi16(_mm_loadu_si128(a), v));
  }
#endif
  for (; i < plan.width; ++i, acc += 4) {
    int32_t v[3];
    AveragePixel(plan, src, i, kFixedBits, v);
    for (int32_t c = 0; c < 3; ++c) acc[c] = uint16_t(first ? v[c] : acc[c] + v[c]);
  }
}

void AverageNarrowSplit(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                        int32_t part, int32_t carry) {
  int32_t i = 0;
  if (plan.avx2) i = avx2::AverageNarrowSplit(plan, src, acc, work, part, carry);
  acc += size_t(i) * 4;
  work += size_t(i) * 4;
#if TARNWICK_FAST_SSE2
  const __m128i divShift = _mm_cvtsi32_si128(plan.areaShift);
  const __m128i partV = _mm_set1_epi16(int16_t(part));
  const __m128i carryV = _mm_set1_epi16(int16_t(carry));
  for (; i + 2 <= plan.vectorPixels; i += 2, acc += 8, work += 8) {
    const __m128i v = _mm_packs_epi32(AreaValues(plan, src, i, false, divShift),
                                      AreaValues(plan, src, i + 1, false, divShift));
    __m128i* a = reinterpret_cast<__m128i*>(acc);
    _mm_storeu_si128(a, _mm_add_epi16(_mm_loadu_si128(a), _mm_mullo_epi16(v, partV)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(work), _mm_mullo_epi16(v, carryV));
  }
#endif
  for (; i < plan.width; ++i, acc += 4, work += 4) {
    int32_t v[3];
    AveragePixel(plan, src, i, 0, v);
    for (int32_t c = 0; c < 3; ++c) {
      acc[c] = uint16_t(acc[c] + v[c] * part);
      work[c] = uint16_t(v[c] * carry);
    }
  }
}

void DivideNarrowToBytes(const uint16_t* sums, int32_t width, int32_t divisor, uint8_t* out,
                         bool avx2) {
  // Divisors of narrow sums are at most 257: 255 * 257^2 < 2^39 makes the
  // reciprocal exact; without one every pixel takes the plain division.
  Reciprocal r{0, 0};
  const bool exact = MakeReciprocal(uint32_t(divisor), uint64_t(255) * uint32_t(divisor),
                                    ReciprocalShift(uint32_t(divisor)), &r);
  int32_t i = 0;
  if (avx2 && exact) i = avx2::DivideNarrow(sums, width, divisor, r, out);
  sums += size_t(i) * 4;
  out += size_t(i) * 3;
#if TARNWICK_FAST_SSE2
  const __m128i multiplier = _mm_set1_epi32(int32_t(r.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(r.shift);
  const __m128i zero = _mm_setzero_si128();
  const int32_t rowBytes = width * 3;
  for (; exact && 3 * i + 16 <= rowBytes; i += 4, sums += 16, out += 12) {
    const __m128i s01 = Load(reinterpret_cast<const uint8_t*>(sums));
    const __m128i s23 = Load(reinterpret_cast<const uint8_t*>(sums + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     PackPixels(Divide(_mm_unpacklo_epi16(s01, zero), multiplier, shift),
                                Divide(_mm_unpackhi_epi16(s01, zero), multiplier, shift),
                                Divide(_mm_unpacklo_epi16(s23, zero), multiplier, shift),
                                Divide(_mm_unpackhi_epi16(s23, zero), multiplier, shift)));
  }
#endif
  for (; i < width; ++i, sums += 4, out += 3) {
    out[0] = uint8_t(sums[0] / divisor);
    out[1] = uint8_t(sums[1] / divisor);
    out[2] = uint8_t(sums[2] / divisor);
  }
}

}  // namespace tarnwick::fast
