// The AVX2 loops of the wide windows and of the whole and edge sums
// (fast_kernels_wide.h). Included by fast_kernels_avx2.cpp inside its
// namespace, after Load2, Store16, NarrowStore and CompactStore; no
// #pragma once and no includes.

// The loads of a kind of table.
template <typename Windows>
constexpr int32_t kWideLoads = int32_t(sizeof(Windows::weights) / sizeof(Windows::weights[0]));

// The tables of one group of wide windows (of any loads) in registers, read once
// for all the source rows that the group takes.
template <int32_t kLoads>
struct WideGroup {
  int32_t low;   // window A of pixels 0 and 1
  int32_t high;  // and of pixels 2 and 3
  __m256i gather;
  __m256i weights[kLoads];
  __m256i multiplier;
  __m256i span;
};

template <typename Windows>
TARNWICK_AVX2 inline WideGroup<kWideLoads<Windows>> LoadWideGroup(const Windows& t,
                                                                  const WideSpans* spans) {
  const WideSpans& lanes = spans[t.spans];
  WideGroup<kWideLoads<Windows>> g;
  g.low = t.start[0];
  g.high = t.start[1];
  g.gather = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.gather));
#pragma GCC unroll 4
  for (int32_t j = 0; j < kWideLoads<Windows>; ++j) {
    g.weights[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.weights[j]));
  }
  g.multiplier = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.multiplier));
  g.span = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.span));
  return g;
}

// The weight-0 values of the group's four pixels in a source row less
// 128 * 128, in 16-bit lanes (channel c of pixel k in lane 4 * k + c).
template <int32_t kLoads>
TARNWICK_AVX2 inline __m256i CentredValues(const WideGroup<kLoads>& t, const uint8_t* src) {
  const __m256i bias = _mm256_set1_epi8(-128);
  const uint8_t* low = src + t.low;
  const uint8_t* high = src + t.high;
  __m256i pairs = _mm256_setzero_si256();
  __m256i estimate = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int32_t j = 0; j < kLoads; ++j) {
    const __m256i bytes = _mm256_xor_si256(Load2(low + 6 * j, high + 6 * j), bias);
    const __m256i p = _mm256_maddubs_epi16(t.weights[j], _mm256_shuffle_epi8(bytes, t.gather));
    pairs = _mm256_add_epi16(pairs, p);
    estimate = _mm256_add_epi16(estimate, _mm256_mulhi_epi16(p, t.multiplier));
  }
  // The estimate V (V - 1 from three or four pairs), below the centred value
  // by less than the span's remainder can hold.
  if (kLoads > 2) estimate = _mm256_sub_epi16(estimate, _mm256_set1_epi16(1));
  // 128 * (the pairs' sum) - V * span, exact although the lanes wrap.
  const __m256i rest =
      _mm256_sub_epi16(_mm256_slli_epi16(pairs, kFixedBits), _mm256_mullo_epi16(estimate, t.span));
  return _mm256_add_epi16(estimate,
                          _mm256_srai_epi16(_mm256_mulhi_epi16(rest, t.multiplier), kFixedBits));
}

// The values themselves: weight-0, or kByteScale the byte-scale ones.
template <bool kByteScale, int32_t kLoads>
TARNWICK_AVX2 inline __m256i WideValues(const WideGroup<kLoads>& t, const uint8_t* src) {
  const __m256i value =
      _mm256_add_epi16(CentredValues(t, src), _mm256_set1_epi16(kFixedOne * kFixedOne));
  return kByteScale ? _mm256_srli_epi16(value, kFixedBits) : value;
}

template <bool kByteScale, typename Windows>
TARNWICK_AVX2 inline __m256i WideValues(const Windows& t, const WideSpans* spans,
                                        const uint8_t* src) {
  return WideValues<kByteScale>(LoadWideGroup(t, spans), src);
}

// Area values of eight pixels a round, two groups of wide windows, into a
// store (NarrowStore, CompactStore, SlotStore); returns the pixels done.
template <bool kByteScale, typename Windows, typename Store>
TARNWICK_AVX2 int32_t WideAvx2(const Plan& plan, const Windows* t, const uint8_t* src,
                               const Store& store) {
  // Locals: the stores might otherwise alias the plan's fields.
  const Store out = store;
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

// The plan's wide windows as `use(windows)`.
template <typename Use>
TARNWICK_AVX2 auto WithWideWindows(const Plan& plan, const Use& use) {
  const auto as = [&](auto loads) {
    return use(static_cast<const WideWindowsOf<decltype(loads)::value>*>(plan.wideTables));
  };
  if (plan.wideLoads == 4) return as(std::integral_constant<int32_t, 4>());
  if (plan.wideLoads == 3) return as(std::integral_constant<int32_t, 3>());
  return as(std::integral_constant<int32_t, 2>());
}

template <typename Store>
TARNWICK_AVX2 int32_t WideAvx2(const Plan& plan, const uint8_t* src, const Store& store) {
  return WithWideWindows(plan, [&](const auto* t) {
    return store.WeightZero() ? WideAvx2<false>(plan, t, src, store)
                              : WideAvx2<true>(plan, t, src, store);
  });
}

// The division of whole and edge sums by a row's span d (kMinEdgeRowSpan to
// kMaxEdgeRowSpan), kParts parts (2 or 3) of 16 bits: with
// F = floor(2^16 / d) > 2^16 / d - 1, mulhi(x, F) lies within 2 below x / d
// for every 16-bit x, so the estimate Q (a multiply-high a part) within
// 2 * kParts below the parts' sum over d, and the remainder sum - Q * d in
// [0, 2 * kParts * d) < 3834; its quotient is mulhi(r, C) >> 7 with
// C = ceil(2^23 / d), whose error r * (C - 2^23 / d) / 2^23 < r / 2^23 stays
// below the 1 / d to the next integer, since 6 * d^2 < 2^23.
struct EdgeDivision {
  __m256i estimate;
  __m256i rest;
  __m256i span;
};

TARNWICK_AVX2 inline EdgeDivision MakeEdgeDivision(int32_t divisor) {
  const int32_t ceiling = ((int32_t(1) << 23) + divisor - 1) / divisor;
  return EdgeDivision{_mm256_set1_epi16(int16_t((int32_t(1) << 16) / divisor)),
                      _mm256_set1_epi16(int16_t(ceiling)), _mm256_set1_epi16(int16_t(divisor))};
}

// floor((whole + second + edge) / span) in 16-bit lanes; kSecond: the second
// whole sums take part.
template <bool kSecond>
TARNWICK_AVX2 inline __m256i DivideEdge16(__m256i whole, __m256i second, __m256i edge,
                                          const EdgeDivision& d) {
  __m256i estimate =
      _mm256_add_epi16(_mm256_mulhi_epu16(whole, d.estimate), _mm256_mulhi_epu16(edge, d.estimate));
  __m256i sum = _mm256_add_epi16(whole, edge);
  if (kSecond) {
    estimate = _mm256_add_epi16(estimate, _mm256_mulhi_epu16(second, d.estimate));
    sum = _mm256_add_epi16(sum, second);
  }
  const __m256i rest = _mm256_sub_epi16(sum, _mm256_mullo_epi16(estimate, d.span));
  return _mm256_add_epi16(estimate,
                          _mm256_srli_epi16(_mm256_mulhi_epu16(rest, d.rest), kFixedBits));
}

TARNWICK_AVX2 inline bool EdgeDivisorFits(int32_t divisor) {
  return divisor >= kMinEdgeRowSpan && divisor <= kMaxEdgeRowSpan;
}

// A destination row of whole and edge sums (EdgeRow) by the wide windows,
// eight pixels a round while the stores stay in the row: its held-back whole
// rows (kCount, the first of them the row's whole row kFirst) and its split
// row (row.split) from the same tables, the sums kept in registers until the
// division. Returns the pixels done. The split and the carry are tested in
// the loop rather than made template arguments: four times the instances
// would cost more code than the branches, always taken alike, cost time.
template <int32_t kCount, int32_t kFirst, typename Windows>
TARNWICK_AVX2 int32_t EdgeRowAvx2(const Plan& plan, const Windows* t, const EdgeRow& row,
                                  const uint16_t* whole, uint16_t* edge, uint8_t* out) {
  const bool hasSplit = row.split != nullptr;
  const bool carried = row.carried;
  // Whole rows 0 and 1 go to the whole sums, rows 2 and 3 to the second ones.
  constexpr int32_t kToFirst = kFirst >= 2 ? 0 : std::min(kCount, 2 - kFirst);
  constexpr int32_t kToSecond = kCount - kToFirst;
  constexpr bool kStored = kFirst > 0;
  constexpr bool kStoredSecond = kFirst > 2;
  constexpr bool kSecond = kToSecond > 0 || kStoredSecond;
  const WideSpans* const spans = plan.wideSpans;
  const int32_t groups = plan.wideGroups;
  const int32_t rowBytes = plan.width * 3;
  const uint8_t* const split = row.split;
  const uint16_t* const second = whole + SecondWholeSums(plan.width);
  const __m256i part = _mm256_set1_epi16(int16_t(row.part));
  const __m256i carry = _mm256_set1_epi16(int16_t(row.carry));
  const EdgeDivision d = MakeEdgeDivision(row.divisor);
  // The held-back rows' values are added centred, 128 * 128 less each.
  const __m256i centring = _mm256_set1_epi16(int16_t(kToFirst * kFixedOne * kFixedOne));
  const __m256i centringSecond = _mm256_set1_epi16(int16_t(kToSecond * kFixedOne * kFixedOne));
  int32_t g = 0;
  for (; g + 2 <= groups && 3 * kGroupPixels * g + 28 <= rowBytes; g += 2) {
#pragma GCC unroll 4
    for (int32_t r = 0; r < kCount; ++r) PrefetchAhead(row.rows[r] + t[g].start[0]);
    if (hasSplit) PrefetchAhead(split + t[g].start[0]);
    const size_t at = size_t(kGroupPixels) * size_t(g) * 4;
    const __m256i* w = reinterpret_cast<const __m256i*>(whole + at);
    const __m256i* w2 = reinterpret_cast<const __m256i*>(second + at);
    __m256i* e = reinterpret_cast<__m256i*>(edge + at);
    __m256i q[2];
#pragma GCC unroll 2
    for (int32_t h = 0; h < 2; ++h) {
      const auto tables = LoadWideGroup(t[g + h], spans);
      __m256i sums = kStored ? _mm256_loadu_si256(w + h) : _mm256_setzero_si256();
      __m256i sums2 = kStoredSecond ? _mm256_loadu_si256(w2 + h) : _mm256_setzero_si256();
      if (kToFirst > 0) sums = _mm256_add_epi16(sums, centring);
      if (kToSecond > 0) sums2 = _mm256_add_epi16(sums2, centringSecond);
#pragma GCC unroll 4
      for (int32_t r = 0; r < kCount; ++r) {
        __m256i& into = r < kToFirst ? sums : sums2;
        into = _mm256_add_epi16(into, CentredValues(tables, row.rows[r]));
      }
      __m256i edged = carried ? _mm256_loadu_si256(e + h) : _mm256_setzero_si256();
      if (hasSplit) {
        const __m256i v = WideValues<true>(tables, split);
        edged = _mm256_add_epi16(edged, _mm256_mullo_epi16(v, part));
        _mm256_storeu_si256(e + h, _mm256_mullo_epi16(v, carry));
      }
      q[h] = DivideEdge16<kSecond>(sums, sums2, edged, d);
    }
    Store16(q[0], q[1], true, out + size_t(kGroupPixels) * size_t(g) * 3);
  }
  return kGroupPixels * g;
}

// EdgeRowAvx2 for the row's held-back rows (kCount) by its windows.
template <int32_t kCount, int32_t kFirst>
TARNWICK_AVX2 int32_t EdgeRowWith(const Plan& plan, const EdgeRow& row, const uint16_t* whole,
                                  uint16_t* edge, uint8_t* out) {
  return WithWideWindows(plan, [&](const auto* t) {
    return EdgeRowAvx2<kCount, kFirst>(plan, t, row, whole, edge, out);
  });
}

// EdgeRowWith for every count and first whole row that a row of at most
// kMaxEdgeWholeRows has; 0 (nothing done) for any other.
TARNWICK_AVX2 inline int32_t EdgeRowAny(const Plan& plan, const EdgeRow& row, const uint16_t* whole,
                                        uint16_t* edge, uint8_t* out) {
  switch (row.first * 5 + row.count) {
    case 0: return EdgeRowWith<0, 0>(plan, row, whole, edge, out);
    case 1: return EdgeRowWith<1, 0>(plan, row, whole, edge, out);
    case 2: return EdgeRowWith<2, 0>(plan, row, whole, edge, out);
    case 3: return EdgeRowWith<3, 0>(plan, row, whole, edge, out);
    case 4: return EdgeRowWith<4, 0>(plan, row, whole, edge, out);
    case 5: return EdgeRowWith<0, 1>(plan, row, whole, edge, out);
    case 6: return EdgeRowWith<1, 1>(plan, row, whole, edge, out);
    case 7: return EdgeRowWith<2, 1>(plan, row, whole, edge, out);
    case 8: return EdgeRowWith<3, 1>(plan, row, whole, edge, out);
    case 10: return EdgeRowWith<0, 2>(plan, row, whole, edge, out);
    case 11: return EdgeRowWith<1, 2>(plan, row, whole, edge, out);
    case 12: return EdgeRowWith<2, 2>(plan, row, whole, edge, out);
    case 15: return EdgeRowWith<0, 3>(plan, row, whole, edge, out);
    case 16: return EdgeRowWith<1, 3>(plan, row, whole, edge, out);
    case 20: return EdgeRowWith<0, 4>(plan, row, whole, edge, out);
    default: return 0;
  }
}
