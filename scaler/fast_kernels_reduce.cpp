// The box sums and the tap sums of the vertical reduction
// (fast_kernels_reduce.h): SSE2 and AVX2 loops, portable tails.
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
#include <numeric>

#include "scaler/fast_simd.h"

#if TARNWICK_FAST_AVX2
#include <immintrin.h>
#define TARNWICK_REDUCE_AVX2 __attribute__((target("avx2")))
#endif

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

#if TARNWICK_FAST_SSE2

// Block sums of pixel i in lanes 0 to 2: n / 2 loads of two pixels each,
// then the second pixel of the pair folded onto the first.
template <int32_t kTaps>
inline __m128i BlockSums(const uint16_t* sums, int32_t i) {
  const uint16_t* p = sums + size_t(3 * kTaps) * size_t(i);
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (kTaps == 1) return v;
  for (int32_t k = 1; k < kTaps / 2; ++k) {
    v = _mm_add_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 6 * k)));
  }
  return _mm_add_epi16(v, _mm_srli_si128(v, 6));
}

// Pixels from `from` up to the row's last, whose 4-byte store stays in the
// row; returns the next pixel.
template <int32_t kTaps>
int32_t BoxDivideSse2(const BoxReduction& box, const uint16_t* sums, int32_t from, uint8_t* out) {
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
  return i;
}

#endif

#if TARNWICK_FAST_AVX2

TARNWICK_REDUCE_AVX2 void BoxAddRowAvx2(const uint8_t* src, int32_t bytes, uint16_t* sums,
                                        bool first, int32_t* done) {
  int32_t x = 0;
  for (; x + 32 <= bytes; x += 32) {
    __m256i lo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)));
    __m256i hi =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 16)));
    __m256i* a = reinterpret_cast<__m256i*>(sums + x);
    if (!first) {
      lo = _mm256_add_epi16(lo, _mm256_loadu_si256(a));
      hi = _mm256_add_epi16(hi, _mm256_loadu_si256(a + 1));
    }
    _mm256_storeu_si256(a, lo);
    _mm256_storeu_si256(a + 1, hi);
  }
  *done = x;
}

TARNWICK_REDUCE_AVX2 inline __m256i Load2(const void* low, const void* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Block sums of pixels i and j, each in lanes 0 to 2 of its half.
template <int32_t kTaps>
TARNWICK_REDUCE_AVX2 inline __m256i BlockSums2(const uint16_t* sums, int32_t i, int32_t j) {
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
TARNWICK_REDUCE_AVX2 int32_t BoxDivideAvx2(const BoxReduction& box, const uint16_t* sums,
                                           uint8_t* out) {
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

// The byte-tap tables as registers: three of two windows each, paired
// (0, 2) (1, 3) (4, 5), as the compact byte-tap kernel pairs them.
struct TapRegisters {
  __m256i gather[3];
  __m256i weights[3];
  int32_t lowStart[3];
  int32_t highStart[3];
};

TARNWICK_REDUCE_AVX2 inline void LoadTapRegisters(const ByteTaps& t, TapRegisters* r) {
  constexpr int32_t kLow[3] = {0, 1, 4};
  constexpr int32_t kHigh[3] = {2, 3, 5};
  for (int32_t k = 0; k < 3; ++k) {
    r->gather[k] = Load2(t.gather[kLow[k]], t.gather[kHigh[k]]);
    r->weights[k] = Load2(t.weights[kLow[k]], t.weights[kHigh[k]]);
    r->lowStart[k] = t.start[kLow[k]];
    r->highStart[k] = t.start[kHigh[k]];
  }
}

// The reduced sums S' of register k of the group at base.
TARNWICK_REDUCE_AVX2 inline __m256i ReducedSums(const TapRegisters& r, const uint8_t* base,
                                                int32_t k) {
  const __m256i taps =
      _mm256_shuffle_epi8(Load2(base + r.lowStart[k], base + r.highStart[k]), r.gather[k]);
  return _mm256_maddubs_epi16(taps, r.weights[k]);
}

// Sixteen pixels of 16-bit values 0..255 in the gathers' order (TapLaneOf)
// to their 48 bytes.
TARNWICK_REDUCE_AVX2 inline void StoreGroupBytes(const __m256i v[3], uint8_t* out) {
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

TARNWICK_REDUCE_AVX2 inline bool MakeDivisor16(const RowDivisor& d, Divisor16* out) {
  if (!d.exact) return false;
  out->multiplier = _mm256_set1_epi16(int16_t(d.multiplier));
  out->shift = _mm_cvtsi32_si128(d.shift);
  return true;
}

TARNWICK_REDUCE_AVX2 inline __m256i Divide16(__m256i v, const Divisor16& d) {
  return _mm256_srl_epi16(_mm256_mulhi_epu16(v, d.multiplier), d.shift);
}

// Runs body(base, sums, kept, out) for every group of the row: in place for
// the byte-tap groups, whose loads stay in the row; then for the row's last
// pixels from a zero-padded copy of its end, with the bytes going through a
// scratch block of which the row's own are copied out. sums and kept advance
// 48 lanes per group, out 48 bytes (src, kept and out may be null).
template <typename Body>
TARNWICK_REDUCE_AVX2 inline void ForEachGroup(const Plan& plan, const TapSums& taps,
                                              const Body& shared, const uint8_t* src,
                                              uint16_t* sums, uint16_t* kept, uint8_t* out) {
  constexpr int32_t kLanes = 3 * kByteTapGroup;
  // Locals: the stores of the body might otherwise alias the plan's fields.
  const Body body = shared;
  const int32_t* offsets = plan.offsets;
  const int32_t inPlace = plan.byteTaps.groups;
  const int32_t groups = taps.groups;
  int32_t q = 0;
  for (; q < inPlace; ++q) {
    body(src ? src + offsets[q * kByteTapGroup] : nullptr, sums + size_t(q) * kLanes,
         kept ? kept + size_t(q) * kLanes : nullptr, out ? out + size_t(q) * kLanes : nullptr);
  }
  // A group's loads reach at most 16 bytes past the start of its last window,
  // within the 16 pixels' spans of at most two source pixels each.
  constexpr int32_t kCopyBytes = 128;
  alignas(32) uint8_t copy[kCopyBytes];
  alignas(32) uint8_t scratch[kLanes];
  for (; q < groups; ++q) {
    if (src) {
      const int32_t at = offsets[q * kByteTapGroup];
      const int32_t bytes = plan.srcBytes - at < kCopyBytes ? plan.srcBytes - at : kCopyBytes;
      std::memset(copy, 0, sizeof copy);
      std::memcpy(copy, src + at, size_t(bytes));
    }
    body(copy, sums + size_t(q) * kLanes, kept ? kept + size_t(q) * kLanes : nullptr,
         out ? scratch : nullptr);
    if (out) {
      const int32_t first = q * kByteTapGroup;
      const int32_t pixels =
          plan.width - first < kByteTapGroup ? plan.width - first : kByteTapGroup;
      std::memcpy(out + size_t(first) * 3, scratch, size_t(pixels) * 3);
    }
  }
}

// A whole row: its area values at weight 0, floor(S' * 128 / d'), added to
// (kFirst: stored into) the sums. kOneMultiply and kPostShift: the form of
// TapSums, and whether its reciprocal has a shift after the high half.
template <bool kFirst, bool kOneMultiply, bool kPostShift>
struct WholeGroup {
  TapRegisters r;
  __m128i pre;
  __m128i post;
  __m256i m;
  // The quotient and remainder form: floor(S' / d') and d'.
  __m128i bytePost;
  __m256i byteM;
  __m256i span;
  TARNWICK_REDUCE_AVX2 void operator()(const uint8_t* base, uint16_t* sums, uint16_t*,
                                       uint8_t*) const {
    __m256i* a = reinterpret_cast<__m256i*>(sums);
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
TARNWICK_REDUCE_AVX2 void TapsAddWholeAvx2(const Plan& plan, const TapSums& taps,
                                           const uint8_t* src, uint16_t* sums) {
  WholeGroup<kFirst, kOneMultiply, kPostShift> body;
  LoadTapRegisters(plan.byteTaps, &body.r);
  body.pre = _mm_cvtsi32_si128(taps.preShift);
  body.post = _mm_cvtsi32_si128(taps.fineShift);
  body.m = _mm256_set1_epi16(int16_t(taps.fineMultiplier));
  body.bytePost = _mm_cvtsi32_si128(plan.byteTaps.shift);
  body.byteM = _mm256_set1_epi16(int16_t(plan.byteTaps.multiplier));
  body.span = _mm256_set1_epi16(int16_t(taps.reducedSpan));
  ForEachGroup(plan, taps, body, src, sums, nullptr, nullptr);
}

template <bool kFirst>
TARNWICK_REDUCE_AVX2 void TapsAddWholeWith(const Plan& plan, const TapSums& taps,
                                           const uint8_t* src, uint16_t* sums) {
  const bool shifted = taps.fineShift != 0;
  if (taps.oneMultiply) {
    shifted ? TapsAddWholeAvx2<kFirst, true, true>(plan, taps, src, sums)
            : TapsAddWholeAvx2<kFirst, true, false>(plan, taps, src, sums);
  } else {
    shifted ? TapsAddWholeAvx2<kFirst, false, true>(plan, taps, src, sums)
            : TapsAddWholeAvx2<kFirst, false, false>(plan, taps, src, sums);
  }
}

// A split row: its byte-scale values floor(S' / d') times part added to the
// sums, times the carry (fracOne - part) stored into kept. kDivide: the
// destination row that the split ends is divided at once into out instead
// of stored. kByteShift: the byte-scale reciprocal has a shift after the
// high half.
template <bool kDivide, bool kByteShift>
struct SplitGroup {
  TapRegisters r;
  __m128i post;
  __m256i m;
  __m256i part;
  Divisor16 d;
  TARNWICK_REDUCE_AVX2 void operator()(const uint8_t* base, uint16_t* sums, uint16_t* kept,
                                       uint8_t* out) const {
    __m256i* a = reinterpret_cast<__m256i*>(sums);
    __m256i* w = reinterpret_cast<__m256i*>(kept);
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
TARNWICK_REDUCE_AVX2 void TapsSplitAvx2(const Plan& plan, const TapSums& taps, const uint8_t* src,
                                        uint16_t* sums, uint16_t* kept, int32_t part,
                                        const Divisor16& divisor, uint8_t* out) {
  SplitGroup<kDivide, kByteShift> body;
  LoadTapRegisters(plan.byteTaps, &body.r);
  body.post = _mm_cvtsi32_si128(plan.byteTaps.shift);
  body.m = _mm256_set1_epi16(int16_t(plan.byteTaps.multiplier));
  body.part = _mm256_set1_epi16(int16_t(part));
  body.d = divisor;
  ForEachGroup(plan, taps, body, src, sums, kept, kDivide ? out : nullptr);
}

template <bool kDivide>
TARNWICK_REDUCE_AVX2 void TapsSplitWith(const Plan& plan, const TapSums& taps, const uint8_t* src,
                                        uint16_t* sums, uint16_t* kept, int32_t part,
                                        const Divisor16& divisor, uint8_t* out) {
  if (plan.byteTaps.shift != 0) {
    TapsSplitAvx2<kDivide, true>(plan, taps, src, sums, kept, part, divisor, out);
  } else {
    TapsSplitAvx2<kDivide, false>(plan, taps, src, sums, kept, part, divisor, out);
  }
}

struct DivideGroup {
  Divisor16 d;
  TARNWICK_REDUCE_AVX2 void operator()(const uint8_t*, uint16_t* sums, uint16_t*,
                                       uint8_t* out) const {
    const __m256i* a = reinterpret_cast<const __m256i*>(sums);
    __m256i v[3];
#pragma GCC unroll 3
    for (int32_t k = 0; k < 3; ++k) v[k] = Divide16(_mm256_loadu_si256(a + k), d);
    StoreGroupBytes(v, out);
  }
};

#endif  // TARNWICK_FAST_AVX2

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

void BoxAddRow(const BoxReduction& box, const uint8_t* src, uint16_t* sums, bool first, bool avx2) {
  const int32_t bytes = box.srcBytes;
  int32_t x = 0;
#if TARNWICK_FAST_AVX2
  if (avx2) BoxAddRowAvx2(src, bytes, sums, first, &x);
#else
  (void)avx2;
#endif
#if TARNWICK_FAST_SSE2
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= bytes; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    __m128i lo = _mm_unpacklo_epi8(v, zero);
    __m128i hi = _mm_unpackhi_epi8(v, zero);
    __m128i* a = reinterpret_cast<__m128i*>(sums + x);
    if (!first) {
      lo = _mm_add_epi16(lo, _mm_loadu_si128(a));
      hi = _mm_add_epi16(hi, _mm_loadu_si128(a + 1));
    }
    _mm_storeu_si128(a, lo);
    _mm_storeu_si128(a + 1, hi);
  }
#endif
  for (; x < bytes; ++x) sums[x] = uint16_t((first ? 0 : sums[x]) + src[x]);
}

namespace {

template <int32_t kTaps>
void BoxDivideWith(const BoxReduction& box, const uint16_t* sums, uint8_t* out, bool avx2) {
  int32_t i = 0;
#if TARNWICK_FAST_AVX2
  if (avx2) i = BoxDivideAvx2<kTaps>(box, sums, out);
#else
  (void)avx2;
#endif
#if TARNWICK_FAST_SSE2
  i = BoxDivideSse2<kTaps>(box, sums, i, out);
#endif
  for (; i < box.width; ++i) {
    for (int32_t c = 0; c < 3; ++c) {
      out[3 * i + c] = uint8_t(BlockSum(box, sums, i, c) / uint32_t(box.divisor));
    }
  }
}

}  // namespace

void BoxDivide(const BoxReduction& box, const uint16_t* sums, uint8_t* out, bool avx2) {
  switch (box.taps) {
    case 1: return BoxDivideWith<1>(box, sums, out, avx2);
    case 2: return BoxDivideWith<2>(box, sums, out, avx2);
    case 4: return BoxDivideWith<4>(box, sums, out, avx2);
    case 8: return BoxDivideWith<8>(box, sums, out, avx2);
    case 16: return BoxDivideWith<16>(box, sums, out, avx2);
    case 32: return BoxDivideWith<32>(box, sums, out, avx2);
    case 64: return BoxDivideWith<64>(box, sums, out, avx2);
    default: return BoxDivideWith<128>(box, sums, out, avx2);
  }
}

RowDivisor MakeRowDivisor(int32_t divisor) {
  RowDivisor d{divisor, false, 0, 0};
  d.exact = divisor > 0 &&
            MakeReciprocal16(uint32_t(divisor), 255 * uint32_t(divisor), &d.multiplier, &d.shift);
  return d;
}

bool MakeTapSums(const Plan& plan, int32_t span0, int32_t span1, TapSums* out) {
  const ByteTaps& t = plan.byteTaps;
  if (!TARNWICK_FAST_AVX2 || !plan.avx2 || !plan.narrowSums || t.groups <= 0) return false;
  // Every pixel, those of a last partial group too, repeats the pattern of
  // the first group: the padded groups read their taps by it.
  for (int32_t i = kByteTapGroup; i < plan.width; ++i) {
    const int32_t j = i % kByteTapGroup;
    if (plan.offsets[i] - plan.offsets[i - j] != plan.offsets[j] - plan.offsets[0] ||
        *plan.Weights(0, i) != *plan.Weights(0, j)) {
      return false;
    }
  }
  // d' = span / f, f the common factor of the span and the group's weights,
  // as the byte-tap tables were reduced.
  const int32_t span = plan.spans[0];
  int32_t factor = span;
  for (int32_t i = 0; i < kByteTapGroup; ++i) {
    const int32_t word = *plan.Weights(0, i);
    factor = std::gcd(factor, std::gcd(word & 0xFFFF, word >> 16));
  }
  TapSums taps{};
  taps.reducedSpan = span / factor;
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

namespace {

// Output bytes one division each, the groups' sums found by TapLaneOf.
void DivideEach(const Plan& plan, const uint16_t* sums, int32_t divisor, uint8_t* out) {
  constexpr int32_t kGroupLanes = 3 * kByteTapGroup;
  for (int32_t byte = 0; byte < 3 * plan.width; ++byte) {
    const int32_t group = byte / kGroupLanes;
    out[byte] = uint8_t(sums[group * kGroupLanes + TapLaneOf(byte % kGroupLanes)] / divisor);
  }
}

}  // namespace

void TapsAddWhole(const Plan& plan, const TapSums& taps, const uint8_t* src, uint16_t* sums,
                  bool first) {
#if TARNWICK_FAST_AVX2
  if (first) {
    TapsAddWholeWith<true>(plan, taps, src, sums);
  } else {
    TapsAddWholeWith<false>(plan, taps, src, sums);
  }
#else
  (void)plan, (void)taps, (void)src, (void)sums, (void)first;
#endif
}

void TapsSplit(const Plan& plan, const TapSums& taps, const uint8_t* src, uint16_t* sums,
               uint16_t* kept, int32_t part) {
#if TARNWICK_FAST_AVX2
  TapsSplitWith<false>(plan, taps, src, sums, kept, part, Divisor16{}, nullptr);
#else
  (void)plan, (void)taps, (void)src, (void)sums, (void)kept, (void)part;
#endif
}

namespace {

// The divisor's reciprocal: one of the two that Setup made, or a new one.
RowDivisor Lookup(const TapSums& taps, int32_t divisor) {
  for (const RowDivisor& d : taps.divisors) {
    if (d.divisor == divisor) return d;
  }
  return MakeRowDivisor(divisor);
}

}  // namespace

void TapsDivide(const Plan& plan, const TapSums& taps, const uint16_t* sums, int32_t divisor,
                uint8_t* out) {
#if TARNWICK_FAST_AVX2
  Divisor16 d;
  if (MakeDivisor16(Lookup(taps, divisor), &d)) {
    // The groups' sums, read through a pointer the body does not write.
    ForEachGroup(plan, taps, DivideGroup{d}, nullptr, const_cast<uint16_t*>(sums), nullptr, out);
    return;
  }
#else
  (void)taps;
#endif
  // Without a 16-bit reciprocal, one division per byte.
  DivideEach(plan, sums, divisor, out);
}

void TapsSplitDivide(const Plan& plan, const TapSums& taps, const uint8_t* src, uint16_t* sums,
                     uint16_t* kept, int32_t part, int32_t divisor, uint8_t* out) {
#if TARNWICK_FAST_AVX2
  Divisor16 d;
  if (MakeDivisor16(Lookup(taps, divisor), &d)) {
    TapsSplitWith<true>(plan, taps, src, sums, kept, part, d, out);
    return;
  }
#endif
  TapsSplit(plan, taps, src, sums, kept, part);
  TapsDivide(plan, taps, sums, divisor, out);
}

}  // namespace tarnwick::fast
