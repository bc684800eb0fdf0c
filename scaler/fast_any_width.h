// Row kernels written once for any vector width. Each instruction set's file
// (fast_kernels_sse2.cpp, fast_kernels_avx2.cpp, fast_kernels_neon.cpp) includes this header inside
// its own namespace, after defining TARNWICK_TARGET (its functions' target
// attribute) and Vec, its vector type:
//
//   Reg                    the register type
//   kBytes                 bytes of one register
//   kPixels                pixels of four 32-bit lanes per register (1 or 2)
//   kPixelStoreReach       bytes that StorePixels writes from out
//   Load, Store            unaligned, kBytes
//   Add16                  16-bit lanes
//   WidenBytes(p, lo, hi)  kBytes bytes at p as 16-bit lanes, the first half
//                          into lo
//   Sums32(p)              kPixels pixels of four sums at p as 32-bit lanes
//                          (from 32-bit slots or 16-bit narrow sums)
//   Splat32(x)             x in every 32-bit lane
//   Shift, MakeShift(s)    a shift count as Divide32 takes it
//   Divide32(n, m, shift)  (n * m) >> shift per 32-bit lane, lanes 0 to 2 of
//                          each pixel exact
//   StorePixels(q, first, out)  4 * kPixels pixels of 32-bit values 0..255
//                          (channels in lanes 0 to 2 when first, else 1 to 3)
//                          as 3-byte pixels
//
// and Next(), the narrower set's table, which takes what the loops leave
// (PrefetchAhead comes from fast_simd.h).
//
// A set with a byte shuffle also defines TARNWICK_BYTE_SHUFFLE and, for the
// area's windows (AreaWindows), with kWindows = kBytes / 16 windows per
// register, one in each 16 bytes:
//
//   LoadWindows(at)        16 bytes from at(k) into bytes 16k to 16k + 15
//   ShuffleBytes(v, index) per 16 bytes, byte j = v's byte index[j] % 16 of
//                          the same 16 bytes
//   MaddUbs(u, s)          unsigned bytes of u times signed bytes of s, each
//                          pair of products added into a 16-bit lane
//   Splat8, Splat16, Xor, Add8, Sub16, MulHi16 (unsigned), MulLo16,
//   CmpGt16 (signed, -1 where a > b),
//   Srli16<n>, Slli16<n>, Srl16(v, count) with Count ShiftCount(n), a shift
//   by a count known only at run time
// No #pragma once and no includes: it is meant to be read once per set.

// sums[x] = (first ? 0 : sums[x]) + src[x] from byte x = from while a whole
// register of bytes remains; returns the next byte.
TARNWICK_TARGET inline int32_t AddRowBytes(const uint8_t* src, int32_t bytes, uint16_t* sums,
                                           bool first, int32_t from) {
  int32_t x = from;
  for (; x + Vec::kBytes <= bytes; x += Vec::kBytes) {
    PrefetchAhead(src + x);
    typename Vec::Reg lo, hi;
    Vec::WidenBytes(src + x, &lo, &hi);
    uint16_t* at = sums + x;
    if (!first) {
      lo = Vec::Add16(lo, Vec::Load(at));
      hi = Vec::Add16(hi, Vec::Load(at + Vec::kBytes / 2));
    }
    Vec::Store(at, lo);
    Vec::Store(at + Vec::kBytes / 2, hi);
  }
  return x;
}

// Pixels from `from` of sums / divisor (four sums per pixel, of 32 or 16 bits)
// by a 32-bit reciprocal, while the stores stay inside the row of width
// pixels; returns the next pixel. channelsFirst: the channels are sums 0 to 2
// of each pixel (narrow sums), else 1 to 3 (slots).
template <typename Sum>
TARNWICK_TARGET inline int32_t DivideRowBy32(const Sum* sums, int32_t width, const Reciprocal& r,
                                             bool channelsFirst, uint8_t* out, int32_t from) {
  const typename Vec::Reg m = Vec::Splat32(int32_t(r.multiplier));
  const typename Vec::Shift shift = Vec::MakeShift(r.shift);
  const int32_t rowBytes = width * 3;
  constexpr int32_t kRound = 4 * Vec::kPixels;
  int32_t i = from;
  for (; 3 * i + Vec::kPixelStoreReach <= rowBytes; i += kRound) {
    typename Vec::Reg q[4];
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
      q[k] = Vec::Divide32(Vec::Sums32(sums + size_t(i + k * Vec::kPixels) * 4), m, shift);
    }
    Vec::StorePixels(q, channelsFirst, out + size_t(i) * 3);
  }
  return i;
}

// The table entries of the kernels above.
TARNWICK_TARGET void DivideSlots(const int32_t* sums, int32_t width, int32_t divisor,
                                 const Reciprocal& r, uint8_t* out, int32_t from) {
  const int32_t i = DivideRowBy32(sums, width, r, false, out, from);
  Next().divideSlots(sums, width, divisor, r, out, i);
}

TARNWICK_TARGET void BoxAddRow(const BoxReduction& box, const uint8_t* src, uint16_t* sums,
                               bool first, int32_t from) {
  const int32_t x = AddRowBytes(src, box.srcBytes, sums, first, from);
  Next().boxAddRow(box, src, sums, first, x);
}

#if defined(TARNWICK_BYTE_SHUFFLE)
// floor(n / d) in each 16-bit lane by the lanes' LaneDivisor (its shift as the
// multiplier 2^(16 - shift)).
TARNWICK_TARGET inline typename Vec::Reg DivideLanes(typename Vec::Reg n, typename Vec::Reg m,
                                                     typename Vec::Reg shift) {
  const typename Vec::Reg t = Vec::MulHi16(n, m);
  return Vec::MulHi16(Vec::Add16(t, Vec::template Srli16<1>(Vec::Sub16(n, t))), shift);
}

// The area values of part `part` of a group of windows (two pixels a window,
// four 16-bit lanes a pixel, channels first), Vec::kWindows windows of it:
// byte scale, or kWeight0 at weight 0 (WindowSpans).
// kCommon: the shorter form of the byte-scale division (WindowShifts), whose
// shift is given.
template <int32_t kPairs, bool kWeight0, bool kCommon>
TARNWICK_TARGET inline typename Vec::Reg WindowValues(const AreaWindows& t, int32_t part,
                                                      const WindowSpans* spans, const uint8_t* src,
                                                      const typename Vec::Count& quotientShift) {
  using Reg = typename Vec::Reg;
  const int32_t window = part * Vec::kWindows;
  const size_t at = size_t(part) * Vec::kBytes;
  // The source bytes as signed bytes b - 128 (see AreaWindows).
  const Reg bytes = Vec::Xor(Vec::LoadWindows([&](int32_t k) { return src + t.start[window + k]; }),
                             Vec::Splat8(-128));
  const Reg gather = Vec::Load(t.gather + at);
  Reg sums = Vec::MaddUbs(Vec::Load(t.weights[0] + at), Vec::ShuffleBytes(bytes, gather));
  if (kPairs > 1) {
    const Reg later = Vec::ShuffleBytes(bytes, Vec::Add8(gather, Vec::Splat8(6)));
    sums = Vec::Add16(sums, Vec::MaddUbs(Vec::Load(t.weights[1] + at), later));
  }
  // The lanes of the group's span combination.
  const WindowSpans& lanes = spans[t.spans];
  const size_t lane = size_t(part) * (Vec::kBytes / 2);
  if (kWeight0) {
    const Reg span = Vec::Load(lanes.span + lane);
    sums = Vec::Add16(sums, Vec::template Slli16<kFixedBits>(span));
    const Reg low = Vec::MulHi16(sums, Vec::Load(lanes.wholeMultiplier + lane));
    const Reg rest = Vec::Sub16(Vec::template Slli16<kFixedBits>(sums), Vec::MulLo16(low, span));
    // The comparison's mask is -1 where the residue reaches the span.
    return Vec::Sub16(low, Vec::CmpGt16(rest, Vec::Sub16(span, Vec::Splat16(1))));
  }
  sums = Vec::Add16(sums, Vec::Load(lanes.bias + lane));
  return kCommon
             ? Vec::Srl16(Vec::MulHi16(sums, Vec::Load(lanes.quotient + lane)), quotientShift)
             : DivideLanes(sums, Vec::Load(lanes.multiplier + lane), Vec::Load(lanes.shift + lane));
}

// The enlargement's values of part `part` of a group of windows
// (BlendWindows), Vec::kWindows windows of eight output bytes, in 16-bit
// lanes.
TARNWICK_TARGET inline typename Vec::Reg BlendValues(const BlendWindows& t, int32_t part,
                                                     const uint8_t* src) {
  using Reg = typename Vec::Reg;
  const int32_t window = part * Vec::kWindows;
  const size_t at = size_t(part) * Vec::kBytes;
  const Reg bytes = Vec::Xor(Vec::LoadWindows([&](int32_t k) { return src + t.start[window + k]; }),
                             Vec::Splat8(-128));
  const Reg sums =
      Vec::MaddUbs(Vec::Load(t.weights + at), Vec::ShuffleBytes(bytes, Vec::Load(t.gather + at)));
  return Vec::template Srli16<kFixedBits>(
      Vec::Add16(sums, Vec::Splat16(kFixedOne * kFixedOne + kFixedHalf)));
}
#endif
