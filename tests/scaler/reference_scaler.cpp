// The independent reference model of the scaler's output (see the header).
#include "reference_scaler.h"

#include <algorithm>

namespace tarnwick::test {

namespace {

constexpr int64_t kOne = 128;

// Span totals of one axis: T units over D steps.
struct Axis {
  bool reduce;
  int64_t t;
  int64_t d;
};

Axis AxisOf(int32_t a, int32_t b) {
  if (a > b) return Axis{true, kOne * (int64_t(a) + 1), int64_t(b) + 1};
  return Axis{false, kOne * int64_t(a), int64_t(b)};
}

// Start of destination pixel i's span (reduction) in fixed-point units.
int64_t SpanStart(int32_t srcSize, int32_t dstSize, int64_t i) {
  const int64_t t = kOne * srcSize;
  const int64_t d = dstSize;
  return (2 * i * t + d) / (2 * d);
}

// Fraction of position i * n / d rounded half up to 1/128, and its whole part.
void Position(int64_t i, int64_t n, int64_t d, int64_t* whole, int64_t* frac) {
  const int64_t num = i * n;
  *whole = num / d;
  *frac = (2 * kOne * (num % d) + d) / (2 * d);
}

}  // namespace

int64_t ReferenceStepPrefix(int32_t a, int32_t b, int64_t i) {
  const Axis x = AxisOf(a, b);
  if (x.d == 0) return i > 0 ? 1 : 0;
  return (2 * i * x.t + x.d) / (2 * x.d);
}

std::vector<int32_t> ReferenceStepTable(int32_t a, int32_t b) {
  std::vector<int32_t> table(size_t(b) + 2, 0);
  const Axis x = AxisOf(a, b);
  // One span per step of the walk; enlarging has one more entry beyond it,
  // on the last destination pixel, which continues the same rounding.
  const int64_t spans = x.reduce ? x.d : x.d + 1;
  for (int64_t k = 0; k < spans; ++k)
    table[size_t(k)] = int32_t(ReferenceStepPrefix(a, b, k + 1) - ReferenceStepPrefix(a, b, k));
  // Reducing, the spare entry is only the rounding's last step: 1 when the
  // remainder of T / D is at least half of D.
  if (x.reduce) table[size_t(b) + 1] = 2 * (x.t % x.d) >= x.d ? 1 : 0;
  return table;
}

std::vector<int64_t> ReferenceRow(const uint8_t* row, int32_t srcWidth, int32_t dstWidth,
                                  bool fine) {
  std::vector<int64_t> out(size_t(dstWidth) * 3);
  const int64_t scale = fine ? kOne : 1;
  if (dstWidth >= srcWidth) {
    const int64_t srcMax = srcWidth - 1;
    const int64_t dstMax = dstWidth - 1;
    for (int64_t i = 0; i < dstWidth; ++i) {
      int64_t p = i, frac = 0;
      if (dstWidth != srcWidth) Position(i, srcMax, dstMax, &p, &frac);
      for (int c = 0; c < 3; ++c) {
        const int64_t a = row[p * 3 + c];
        int64_t v = a;
        if (frac != 0) {
          const int64_t b = row[(p + 1) * 3 + c];
          v = (a * (kOne - frac) + b * frac + kOne / 2) / kOne;
        }
        out[size_t(i * 3 + c)] = v * scale;
      }
    }
    return out;
  }
  for (int64_t i = 0; i < dstWidth; ++i) {
    const int64_t lo = SpanStart(srcWidth, dstWidth, i);
    const int64_t hi = SpanStart(srcWidth, dstWidth, i + 1);
    int64_t sum[3] = {0, 0, 0};
    for (int64_t k = lo / kOne; k * kOne < hi; ++k) {
      const int64_t overlap = std::min(hi, (k + 1) * kOne) - std::max(lo, k * kOne);
      for (int c = 0; c < 3; ++c) sum[c] += overlap * row[k * 3 + c];
    }
    for (int c = 0; c < 3; ++c) out[size_t(i * 3 + c)] = sum[c] * scale / (hi - lo);
  }
  return out;
}

Image ReferenceScale(const Image& source, Size dst) {
  const int32_t srcH = source.height;
  Image out(dst.width, dst.height);
  std::vector<std::vector<int64_t>> bytes(static_cast<size_t>(srcH));
  for (int32_t r = 0; r < srcH; ++r)
    bytes[size_t(r)] = ReferenceRow(source.Row(r), source.width, dst.width, false);
  const size_t n = size_t(dst.width) * 3;

  if (dst.height >= srcH) {
    const int64_t srcMax = srcH - 1;
    const int64_t dstMax = dst.height - 1;
    for (int64_t j = 0; j < dst.height; ++j) {
      uint8_t* o = out.Row(int32_t(j));
      if (dst.height == srcH || srcH == 1 || j == dstMax) {
        const auto& row = bytes[size_t(dst.height == srcH ? j : (j == dstMax ? srcMax : 0))];
        for (size_t v = 0; v < n; ++v) o[v] = uint8_t(row[v]);
        continue;
      }
      int64_t s, w;
      Position(j, srcMax, dstMax, &s, &w);
      const auto& a = bytes[size_t(s)];
      const auto& b = bytes[size_t(s + 1)];
      for (size_t v = 0; v < n; ++v)
        o[v] = uint8_t((a[v] * (kOne - w) + b[v] * w + kOne / 2) / kOne);
    }
    return out;
  }

  std::vector<std::vector<int64_t>> fine(static_cast<size_t>(srcH));
  for (int32_t r = 0; r < srcH; ++r)
    fine[size_t(r)] = ReferenceRow(source.Row(r), source.width, dst.width, true);
  std::vector<int64_t> sum(n);
  for (int64_t k = 0; k < dst.height; ++k) {
    const int64_t lo = SpanStart(srcH, dst.height, k);
    const int64_t hi = SpanStart(srcH, dst.height, k + 1);
    std::fill(sum.begin(), sum.end(), 0);
    for (int64_t r = lo / kOne; r * kOne < hi; ++r) {
      const int64_t overlap = std::min(hi, (r + 1) * kOne) - std::max(lo, r * kOne);
      for (size_t v = 0; v < n; ++v)
        sum[v] += overlap == kOne ? fine[size_t(r)][v] : bytes[size_t(r)][v] * overlap;
    }
    uint8_t* o = out.Row(int32_t(k));
    for (size_t v = 0; v < n; ++v) o[v] = uint8_t(sum[v] / (hi - lo));
  }
  return out;
}

int32_t ReferenceWriterRow(const Geometry& g, int32_t j) {
  const int32_t srcH = g.src.height;
  const int32_t dstH = g.dst.height;
  if (dstH < srcH) {
    // The row in which the destination row's span ends.
    const int64_t end = SpanStart(srcH, dstH, int64_t(j) + 1);
    return int32_t((end + kOne - 1) / kOne - 1);
  }
  if (srcH == 1) return 0;
  if (j == dstH - 1) return srcH - 1;  // written once the last source row is in
  // Written by the first source row below its position.
  return int32_t(int64_t(j) * (srcH - 1) / (dstH - 1) + 1);
}

std::vector<ExpectedBand> ReferenceBands(const Geometry& g, int32_t bandRows, int32_t rowsFed) {
  std::vector<ExpectedBand> bands;
  for (int32_t first = 0; first < g.dst.height; first += bandRows) {
    const int32_t rows = std::min(bandRows, g.dst.height - first);
    const int32_t writer = ReferenceWriterRow(g, first + rows - 1);
    if (writer >= rowsFed) break;
    bands.push_back(ExpectedBand{first, rows, writer});
  }
  return bands;
}

int32_t ChunkOfRow(const std::vector<int32_t>& chunks, int32_t r) {
  int32_t end = 0;
  for (size_t c = 0; c < chunks.size(); ++c) {
    end += chunks[c];
    if (r < end) return int32_t(c);
  }
  return -1;
}

}  // namespace tarnwick::test
