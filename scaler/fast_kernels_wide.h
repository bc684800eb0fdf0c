// The area of reductions by two to five source pixels per destination pixel
// (every span 257 to 640 fx), and the vertical sums of two to five.
//
// Wide windows: a span of up to 384 fx touches at most four source pixels,
// and the first pixel of the next destination pixel lies at most three
// pixels on, so the first two taps of two neighbouring destination pixels lie
// within the 16 bytes from the first one's first tap (window A) and their
// last two taps within the 16 bytes six bytes further (window B). One gather
// table serves both windows (a tap two pixels on lies six bytes on), and the
// unsigned-by-signed byte multiply-add of the weights (at most 128) and the
// source bytes minus 128 gives, per 16-bit lane (channel c of pixel k of the
// group in lane 4 * k + c, as in AreaWindows), the exact pair sums
// P01 = w0 (b0 - 128) + w1 (b1 - 128) and P23 of taps 2 and 3, each within
// [-128 * 256, 127 * 256]. Their sum S - 128 * span needs 17 bits; the
// weight-0 value floor(128 * S / span) is found without it:
// - with M = ceil(2^23 / span) (at most 32641, a signed 16-bit multiplier for
//   every span from 257 on), mulhi(P, M) = floor(128 * P / span + P * d / 2^16)
//   with 0 <= d < 1, so it lies within (128 P / span - 1.5, 128 P / span + 0.5),
//   and the estimate V = mulhi(P01, M) + mulhi(P23, M) within 3 below and 1
//   above the centred value x = 128 * (S - 128 * span) / span;
// - the remainder R = 128 * (P01 + P23) - V * span = span * (x - V) lies in
//   (-span, 3 * span): the 16-bit lanes hold it exactly although they wrap
//   on the way;
// - floor(R / span) = floor(R * M / 2^23) (a signed multiply-high by M and a
//   shift by 7) for every such R: the error R * d / 2^23 stays below
//   3 * 384 / 2^23 where the next integer is at least 1 / span away, and for
//   -span < R < 0 the value stays above -1 since span^2 < 2^23;
// - so floor(x) = V + floor(R / span), and the value is that plus
//   128 * 128; the byte-scale value floor(S / span) is the value >> 7.
//
// Wider windows, spans of 385 to 512 fx: a span touches at most five pixels
// and the next destination pixel starts at most four pixels on, twelve bytes
// into window A, where its channels 1 and 2 no longer find their second tap.
// Such a lane starts one tap early, on a tap of weight 0: its pairs are taps
// (-1, 0), (1, 2) and (3, 4), at the same place in windows A, B and C (each
// six bytes after the one before), so three loads serve every lane. With
// three pair sums V lies within 4.5 below and 1.5 above x; V - 1 leaves
// R = span * (x - V + 1) in (-span / 2, 5.5 * span), below 2^15 and, since
// 5.5 * span^2 < 2^23, divided exactly by the same multiply-high and shift.
// Longer spans the same way: up to 640 fx six taps at most, the next pixel at
// most five pixels on, so a lane starts up to two taps early and four loads
// serve every lane; V lies within 6 below and 2 above x, R = span * (x - V + 1)
// in (-span, 7 * span), and 7 * 640^2 < 2^23. (Five loads for spans up to
// 768 fx gained nothing over the 32-bit kernels.)
//
// Whole and edge sums: a vertical span of 255 to 639 fx holds up to four
// whole source rows (k) and its edges, the carry c from the row above and the
// part p of the row that ends it, c + p = span - 128 * k <= 255. Kept apart,
// each fits 16 bits: the weight-0 values of the first two whole rows
// W <= 2 * 255 * 128, those of the next two W', and the edges' byte-scale
// values times their fx, E <= 255 * (c + p). The destination byte
// floor((W + W' + E) / span) is found the same way, from an estimate of a
// multiply-high a part and the remainder (EdgeDivision). The row operations
// hold a destination row's whole source rows back until the row ends
// (EdgeRow), so that one pass over the wide windows' tables takes all its
// rows and divides at once; the sums of held rows are stored only when a
// chunk ends before the row does.
//
// AVX2 only (fast_kernels_wide_avx2.h); the groups stop where a load would
// pass the row's end, and the row's last pixels take the portable loops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::fast {

// Per 16-bit lane of a group of wide windows, for one combination of its
// spans (AreaWindows::spans): M = ceil(2^23 / span) and the span.
struct WideSpans {
  uint16_t multiplier[16];
  uint16_t span[16];
};

constexpr int32_t kMinWideSpan = 257;
constexpr int32_t kMaxWideSpan = 384;
constexpr int32_t kMaxWidestSpan = 640;
constexpr int32_t kMaxWideLoads = 4;

// The loads that every lane's taps need for spans up to maxSpan.
inline int32_t WideLoadsFor(int32_t maxSpan) {
  return maxSpan <= kMaxWideSpan ? 2 : maxSpan <= 512 ? 3 : 4;
}

// The tables of a group of four pixels of wide windows with kLoads loads: for
// two, laid out as AreaWindows; for more, the weights of the further loads
// (a lane's taps 4 and 5 on, or fewer where it starts early).
template <int32_t kLoads>
struct WideWindowsOf {
  int32_t start[2];  // window A of pixels 0 and 1, and of pixels 2 and 3
  int32_t spans;     // bit k: pixel k of the group has the longer span
  int32_t spare;
  uint8_t gather[32];           // per lane the bytes of its first pair in window A
  uint8_t weights[kLoads][32];  // per lane the weights of its pairs in each window
};

// The bytes of one group's tables with that many loads.
size_t WideWindowsBytes(int32_t loads);

// The vertical spans that the whole and edge sums take, and the whole rows
// such a span holds at most.
constexpr int32_t kMinEdgeRowSpan = 255;
constexpr int32_t kMaxEdgeRowSpan = 639;
constexpr int32_t kMaxEdgeWholeRows = 4;

struct Plan;

// A destination row of whole and edge sums as the row operations hand it to
// the kernels, once its last source row has come: its whole source rows not
// yet added to the sums, and the row that ends it. Each table loop reads
// every one of its rows with the same tables. The row's whole rows 0 and 1
// are summed in the whole sums, rows 2 and 3 in the second ones
// (SecondWholeSums lanes on); the held rows are those from row `first` on,
// the sums hold the ones before.
struct EdgeRow {
  const uint8_t* rows[kMaxEdgeWholeRows];  // whole source rows not yet in the sums
  int32_t count;                           // how many of them
  int32_t first;                           // the index of the first among the row's whole rows
  const uint8_t* split;                    // the source row across the row's end, or null
  int32_t part;                            // its fx in this row
  int32_t carry;                           // its fx kept for the next row
  bool carried;                            // the edge holds the carry of the row above
  int32_t divisor;                         // the row's span
};

// Where the second whole sums lie, in 16-bit lanes from the first ones.
inline size_t SecondWholeSums(int32_t width) { return size_t(width + 1) * 4; }

// The wide windows of an area plan (pairs of two, every span within
// kMinWideSpan to kMaxWidestSpan) into windows (one per group of four pixels)
// and spans (one per span combination); stops at the first group whose loads
// would pass the row's end or whose taps would not fit them. loads
// (WideLoadsFor the longest span) chooses the tables.
void BuildWideWindows(Plan& plan, const int32_t* steps, int32_t loads, void* windows,
                      WideSpans* spans);

// ceil(2^23 / span).
inline uint16_t WideMultiplier(int32_t span) {
  return uint16_t(((int32_t(1) << 23) + span - 1) / span);
}

}  // namespace tarnwick::fast
