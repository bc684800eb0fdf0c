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
