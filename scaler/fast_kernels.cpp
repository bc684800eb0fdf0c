// The portable row kernels over the plan (fast_plan.cpp): the whole of every
// row where the build has no SIMD set, and the pixels that the SIMD loops
// (fast_kernels_sse2.cpp, fast_kernels_avx2.cpp, fast_kernels_neon.cpp) leave at a row's end. Also
// the choice of a table.
//
// Value ranges that the 16- and 32-bit lanes of every set rely on (fracOne = 128):
// - an interpolation tap pair sums a * (128 - f) + b * f <= 255 * 128 = 32640,
//   plus the rounding term 64: well inside a 32-bit lane;
// - an area sum of one destination pixel is at most 255 * W, shifted left by
//   fracBits at weight 0: 255 * 128 * W, below 2^31 for the spans of the taps
//   table (W < 8 * 128); the reciprocal bound is checked in Setup;
// - a compact row blend a * (128 - w) + b * w + 64 <= 32704 fits a 16-bit lane;
// - the vertical sums are at most 255 * vStep (a whole row brings at most
//   255 * 128, a straddling part 255 times that part).
#include "scaler/fast_kernels.h"

#include "scaler/fast_simd.h"

namespace tarnwick::fast {

namespace {

void InterpolateCompact(const Plan& plan, const uint8_t* src, uint8_t* out, int32_t from) {
  out += size_t(from) * 3;
  for (int32_t i = from; i < plan.width; ++i, out += 3) {
    const uint8_t* a = src + plan.offsets[i];
    const int32_t word = *plan.Weights(0, i);
    const int32_t keep = word & 0xFFFF;
    const int32_t frac = word >> 16;
    if (frac == 0) {
      // The next pixel may not exist here; its weight is 0.
      out[0] = a[0];
      out[1] = a[1];
      out[2] = a[2];
      continue;
    }
    const uint8_t* b = a + 3;
    for (int32_t c = 0; c < 3; ++c) {
      out[c] = uint8_t((a[c] * keep + b[c] * frac + kFixedHalf) >> kFixedBits);
    }
  }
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

void AverageCompact(const Plan& plan, const uint8_t* src, uint8_t* out, int32_t from) {
  out += size_t(from) * 3;
  for (int32_t i = from; i < plan.width; ++i, out += 3) {
    int32_t v[3];
    AveragePixel(plan, src, i, 0, v);
    out[0] = uint8_t(v[0]);
    out[1] = uint8_t(v[1]);
    out[2] = uint8_t(v[2]);
  }
}

void BlendCompact(const uint8_t* a, const uint8_t* b, int32_t weight, int32_t bytes, uint8_t* out,
                  int32_t from) {
  const int32_t keep = kFixedOne - weight;
  for (int32_t j = from; j < bytes; ++j) {
    out[j] = uint8_t((a[j] * keep + b[j] * weight + kFixedHalf) >> kFixedBits);
  }
}

// A reduction's row of area values into its sums: 32-bit slots (channels in
// slots 1 to 3) or 16-bit narrow sums (channels in lanes 0 to 2), four per
// pixel. A whole row adds its values (first: stores them); a split row adds
// them times part and stores them times carry into work.
template <typename Sum, int32_t kChannel>
void AddValues(const Plan& plan, const uint8_t* src, Sum* acc, bool weight0, bool first,
               int32_t from) {
  for (int32_t i = from; i < plan.width; ++i) {
    int32_t v[3];
    AveragePixel(plan, src, i, weight0 ? kFixedBits : 0, v);
    Sum* a = acc + size_t(i) * 4 + kChannel;
    for (int32_t c = 0; c < 3; ++c) a[c] = Sum(first ? v[c] : a[c] + v[c]);
  }
}

template <typename Sum, int32_t kChannel>
void SplitValues(const Plan& plan, const uint8_t* src, Sum* acc, Sum* work, int32_t part,
                 int32_t carry, int32_t from) {
  for (int32_t i = from; i < plan.width; ++i) {
    int32_t v[3];
    AveragePixel(plan, src, i, 0, v);
    Sum* a = acc + size_t(i) * 4 + kChannel;
    Sum* w = work + size_t(i) * 4 + kChannel;
    for (int32_t c = 0; c < 3; ++c) {
      a[c] = Sum(a[c] + v[c] * part);
      w[c] = Sum(v[c] * carry);
    }
  }
}

void AverageSlots(const Plan& plan, const uint8_t* src, int32_t* target, bool weight0, bool first,
                  int32_t from) {
  AddValues<int32_t, 1>(plan, src, target, weight0, first, from);
}

void AverageSplit(const Plan& plan, const uint8_t* src, int32_t* acc, int32_t* work, int32_t part,
                  int32_t carry, int32_t from) {
  SplitValues<int32_t, 1>(plan, src, acc, work, part, carry, from);
}

void SplitSlots(int32_t* acc, int32_t* work, int32_t width, int32_t part, int32_t carry,
                int32_t from) {
  acc += size_t(from) * 4;
  work += size_t(from) * 4;
  for (int32_t i = from; i < width; ++i, acc += 4, work += 4) {
    for (int32_t slot = 1; slot <= 3; ++slot) {
      acc[slot] += work[slot] * part;
      work[slot] *= carry;
    }
  }
}

// Sums of four per pixel (channels from kChannel on) divided by the span.
template <typename Sum, int32_t kChannel>
void DivideSums(const Sum* sums, int32_t width, int32_t divisor, uint8_t* out, int32_t from) {
  for (int32_t i = from; i < width; ++i) {
    for (int32_t c = 0; c < 3; ++c) out[3 * i + c] = uint8_t(sums[4 * i + kChannel + c] / divisor);
  }
}

void DivideSlots(const int32_t* sums, int32_t width, int32_t divisor, const Reciprocal&,
                 uint8_t* out, int32_t from) {
  DivideSums<int32_t, 1>(sums, width, divisor, out, from);
}

void AverageNarrow(const Plan& plan, const uint8_t* src, uint16_t* acc, bool first, int32_t from) {
  AddValues<uint16_t, 0>(plan, src, acc, true, first, from);
}

void AverageNarrowSplit(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                        int32_t part, int32_t carry, int32_t from) {
  SplitValues<uint16_t, 0>(plan, src, acc, work, part, carry, from);
}

void DivideNarrow(const uint16_t* sums, int32_t width, int32_t divisor, uint8_t* out,
                  int32_t from) {
  DivideSums<uint16_t, 0>(sums, width, divisor, out, from);
}

void AverageNarrowSplitDivide(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                              int32_t part, int32_t carry, int32_t divisor, uint8_t* out,
                              int32_t from) {
  AverageNarrowSplit(plan, src, acc, work, part, carry, from);
  DivideNarrow(acc, plan.width, divisor, out, from);
}

}  // namespace

namespace portable {

void EdgeRowOf(const Plan& plan, const EdgeRow& row, const uint16_t* whole, uint16_t* edge,
               uint8_t* out, int32_t from) {
  for (int32_t i = from; i < plan.width; ++i) {
    int32_t sums[3] = {0, 0, 0};
    int32_t kept[3] = {0, 0, 0};
    int32_t v[3];
    for (int32_t r = 0; r < row.count; ++r) {
      AveragePixel(plan, row.rows[r], i, kFixedBits, v);
      for (int32_t c = 0; c < 3; ++c) sums[c] += v[c];
    }
    if (row.split) {
      AveragePixel(plan, row.split, i, 0, v);
      for (int32_t c = 0; c < 3; ++c) {
        sums[c] += v[c] * row.part;
        kept[c] = v[c] * row.carry;
      }
    }
    for (int32_t c = 0; c < 3; ++c) {
      const size_t lane = size_t(i) * 4 + size_t(c);
      if (row.first > 0) sums[c] += whole[lane];
      if (row.first > 2) sums[c] += whole[SecondWholeSums(plan.width) + lane];
      if (row.carried) sums[c] += edge[lane];
      out[3 * i + c] = uint8_t(sums[c] / row.divisor);
      if (row.split) edge[lane] = uint16_t(kept[c]);
    }
  }
}

}  // namespace portable

void SlotsToCompact(const int32_t* slots, int32_t width, uint8_t* out) {
  for (int32_t i = 0; i < width; ++i, slots += 4, out += 3) {
    out[0] = uint8_t(slots[1]);
    out[1] = uint8_t(slots[2]);
    out[2] = uint8_t(slots[3]);
  }
}

const KernelTable& PortableKernels() {
  static constexpr KernelTable kTable{
      InterpolateCompact,
      AverageCompact,
      BlendCompact,
      AverageSlots,
      AverageSplit,
      SplitSlots,
      DivideSlots,
      AverageNarrow,
      AverageNarrowSplit,
      DivideNarrow,
      AverageNarrowSplitDivide,
      portable::BoxAddRow,
      portable::BoxDivide,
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
  return kTable;
}

const KernelTable& ChooseKernels(bool wide) {
  if (NeonKernels()) return *NeonKernels();
  if (wide && Avx2Kernels()) return *Avx2Kernels();
  if (Sse2Kernels()) return *Sse2Kernels();
  return PortableKernels();
}

}  // namespace tarnwick::fast
