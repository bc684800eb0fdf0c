// The benchmark's cases and the pieces every timed row shares: the source
// images (made once, outside the timing) and the band as the page path sizes
// it. Free of Google Benchmark, so that the timing program of the Windows
// builds (scaler_timing.cpp) shares them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {
class UScale;
}

namespace tarnwick::bench {

struct Case {
  const char* name;
  int32_t srcWidth;
  int32_t srcHeight;
  int32_t dstWidth;
  int32_t dstHeight;

  size_t SrcBytes() const { return size_t(srcWidth) * size_t(srcHeight) * 3; }
  size_t DstBytes() const { return size_t(dstWidth) * size_t(dstHeight) * 3; }
  bool ReducesWidth() const { return dstWidth < srcWidth; }
  bool ReducesHeight() const { return dstHeight < srcHeight; }
};

// The cases, in table order. Every case has the same targets: at most half
// the fastest peer's time and at most twice memcpy's.
const std::vector<Case>& Cases();

// Packed 24-bit rows of pseudo-random bytes, made on first use and kept.
const std::vector<uint8_t>& SourceImage(const Case& c);

// The page path's band: rows of at most about 1 MiB, stored bottom-up with
// rows padded to 4 bytes, as a 24-bit DIB section holds them.
struct Band {
  explicit Band(const Case& c);
  int32_t rows;
  int32_t stride;  // bytes
  std::vector<uint8_t> pixels;
  uint8_t* Top() { return pixels.data() + size_t(rows - 1) * size_t(stride); }
};

// One image of the case through a scaler (its allocator and kernels chosen by
// the caller): Setup, then the source in chunks of 64 rows, as the page path
// feeds it, into the band. False when Setup fails.
bool ScaleImage(UScale& scaler, const Case& c, Band& band);

}  // namespace tarnwick::bench
