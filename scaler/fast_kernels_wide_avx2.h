// The AVX2 loops of the wide windows and of the whole and edge sums
// (fast_kernels_wide.h). Included by fast_kernels_avx2.cpp inside its
// namespace, after Load2, Store16, NarrowStore and CompactStore; no
// #pragma once and no includes.

// The values of the four pixels of a group of wide windows in 16-bit lanes
// (channel c of pixel k in lane 4 * k + c): weight-0, or kByteScale the
// byte-scale ones.
template <bool kByteScale>
TARNWICK_AVX2 inline __m256i WideValues(const AreaWindows& t, const WideSpans* spans,
                                        const uint8_t* src) {
  const __m256i bias = _mm256_set1_epi8(-128);
  const uint8_t* low = src + t.start[0];
  const uint8_t* high = src + t.start[1];
  const __m256i a = _mm256_xor_si256(Load2(low, high), bias);
  const __m256i b = _mm256_xor_si256(Load2(low + 6, high + 6), bias);
  const __m256i gather = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.gather));
  const __m256i p01 =
      _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.weights[0])),
                           _mm256_shuffle_epi8(a, gather));
  const __m256i p23 =
      _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.weights[1])),
                           _mm256_shuffle_epi8(b, gather));
  const WideSpans& lanes = spans[t.spans];
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.multiplier));
  const __m256i span = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.span));
  // The estimate V, within 3 below and 1 above the centred value.
  const __m256i estimate = _mm256_add_epi16(_mm256_mulhi_epi16(p01, m), _mm256_mulhi_epi16(p23, m));
  // 128 * (P01 + P23) - V * span, exact although the lanes wrap.
  const __m256i rest = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_add_epi16(p01, p23), kFixedBits),
                                        _mm256_mullo_epi16(estimate, span));
  const __m256i centred =
      _mm256_add_epi16(estimate, _mm256_srai_epi16(_mm256_mulhi_epi16(rest, m), kFixedBits));
  const __m256i value = _mm256_add_epi16(centred, _mm256_set1_epi16(kFixedOne * kFixedOne));
  return kByteScale ? _mm256_srli_epi16(value, kFixedBits) : value;
}

// Area values of eight pixels a round, two groups of wide windows, into a
// store (NarrowStore, CompactStore); returns the pixels done.
template <bool kByteScale, typename Store>
TARNWICK_AVX2 int32_t WideAvx2(const Plan& plan, const uint8_t* src, const Store& store) {
  // Locals: the stores might otherwise alias the plan's fields.
  const Store out = store;
  const AreaWindows* const t = plan.wideWindows;
  const WideSpans* const spans = plan.wideSpans;
  const int32_t groups = plan.wideGroups;
  int32_t g = 0;
  for (; g + 2 <= groups; g += 2) {
    PrefetchAhead(src + t[g].start[0]);
    out(kGroupPixels * g, WideValues<kByteScale>(t[g], spans, src),
        WideValues<kByteScale>(t[g + 1], spans, src));
  }
  return kGroupPixels * g;
}

template <typename Store>
TARNWICK_AVX2 int32_t WideAvx2(const Plan& plan, const uint8_t* src, const Store& store) {
  return store.WeightZero() ? WideAvx2<false>(plan, src, store) : WideAvx2<true>(plan, src, store);
}

// The division of whole and edge sums by a row's span (kMinEdgeRowSpan to
// kMaxEdgeRowSpan): M = ceil(2^23 / span) and its floor M - 1.
struct EdgeDivision {
  __m256i ceiling;
  __m256i floor;
  __m256i span;
};

TARNWICK_AVX2 inline EdgeDivision MakeEdgeDivision(int32_t divisor) {
  const int32_t m = WideMultiplier(divisor);
  return EdgeDivision{_mm256_set1_epi16(int16_t(m)), _mm256_set1_epi16(int16_t(m - 1)),
                      _mm256_set1_epi16(int16_t(divisor))};
}

// floor((whole + edge) / span) in 16-bit lanes.
TARNWICK_AVX2 inline __m256i DivideEdge16(__m256i whole, __m256i edge, const EdgeDivision& d) {
  // Within 4 below floor(128 * (whole + edge) / span), never above it.
  const __m256i estimate =
      _mm256_add_epi16(_mm256_mulhi_epu16(whole, d.floor), _mm256_mulhi_epu16(edge, d.floor));
  const __m256i rest =
      _mm256_sub_epi16(_mm256_slli_epi16(_mm256_add_epi16(whole, edge), kFixedBits),
                       _mm256_mullo_epi16(estimate, d.span));
  const __m256i fine = _mm256_add_epi16(
      estimate, _mm256_srli_epi16(_mm256_mulhi_epu16(rest, d.ceiling), kFixedBits));
  return _mm256_srli_epi16(fine, kFixedBits);
}

TARNWICK_AVX2 inline bool EdgeDivisorFits(int32_t divisor) {
  return divisor >= kMinEdgeRowSpan && divisor <= kMaxEdgeRowSpan;
}

// A split row by the wide windows with its destination row divided at once,
// eight pixels a round while the stores stay in the row; returns the pixels
// done.
template <bool kCarried>
TARNWICK_AVX2 int32_t EdgeSplitDivideAvx2(const Plan& plan, const uint8_t* src,
                                          const uint16_t* whole, uint16_t* edge, int32_t part,
                                          int32_t carry, int32_t divisor, uint8_t* out) {
  const AreaWindows* const t = plan.wideWindows;
  const WideSpans* const spans = plan.wideSpans;
  const int32_t groups = plan.wideGroups;
  const int32_t rowBytes = plan.width * 3;
  const __m256i partV = _mm256_set1_epi16(int16_t(part));
  const __m256i carryV = _mm256_set1_epi16(int16_t(carry));
  const EdgeDivision d = MakeEdgeDivision(divisor);
  int32_t g = 0;
  for (; g + 2 <= groups && 3 * kGroupPixels * g + 28 <= rowBytes; g += 2) {
    PrefetchAhead(src + t[g].start[0]);
    const size_t at = size_t(kGroupPixels) * size_t(g) * 4;
    const __m256i* w = reinterpret_cast<const __m256i*>(whole + at);
    __m256i* e = reinterpret_cast<__m256i*>(edge + at);
    __m256i q[2];
#pragma GCC unroll 2
    for (int32_t h = 0; h < 2; ++h) {
      const __m256i v = WideValues<true>(t[g + h], spans, src);
      __m256i edged = _mm256_mullo_epi16(v, partV);
      if (kCarried) edged = _mm256_add_epi16(_mm256_loadu_si256(e + h), edged);
      _mm256_storeu_si256(e + h, _mm256_mullo_epi16(v, carryV));
      q[h] = DivideEdge16(_mm256_loadu_si256(w + h), edged, d);
    }
    Store16(q[0], q[1], true, out + size_t(kGroupPixels) * size_t(g) * 3);
  }
  return kGroupPixels * g;
}

// Whole and edge sums divided, eight pixels a round while the stores stay in
// the row; returns the next pixel.
template <bool kCarried>
TARNWICK_AVX2 int32_t DivideEdgeAvx2(const uint16_t* whole, const uint16_t* edge, int32_t width,
                                     int32_t divisor, uint8_t* out, int32_t from) {
  const EdgeDivision d = MakeEdgeDivision(divisor);
  const int32_t rowBytes = width * 3;
  int32_t i = from;
  for (; 3 * i + 28 <= rowBytes; i += 8) {
    const __m256i* w = reinterpret_cast<const __m256i*>(whole + size_t(i) * 4);
    const __m256i* e = reinterpret_cast<const __m256i*>(edge + size_t(i) * 4);
    __m256i q[2];
#pragma GCC unroll 2
    for (int32_t h = 0; h < 2; ++h) {
      q[h] = DivideEdge16(_mm256_loadu_si256(w + h),
                          kCarried ? _mm256_loadu_si256(e + h) : _mm256_setzero_si256(), d);
    }
    Store16(q[0], q[1], true, out + size_t(i) * 3);
  }
  return i;
}
