// Test harness for UScale: feeds an image through a real scaler the way the
// page path does (AttachBand once after Setup, FeedChunk per chunk) and
// records every band handed to OutputBand.
//
// Every chunk of source rows lives in its own heap block of exactly the bytes
// the chunk spans, and the band sits between canary bytes (with canary padding
// after each row), so a stray read trips AddressSanitizer and a stray write
// shows up as a damaged canary. Shared by the unit tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <algorithm>
#include <vector>

#include "scaler/uscale.h"

namespace tarnwick::test {

struct Size {
  int32_t width;
  int32_t height;
};

struct Geometry {
  Size src;
  Size dst;
};

// One axis: source size and destination size.
struct AxisPair {
  int32_t from;
  int32_t to;
};

// Every width pair crossed with every height pair, leaving out geometries
// whose larger image has more than maxArea pixels (to keep sweeps fast).
template <size_t N>
std::vector<Geometry> CrossedGeometries(const AxisPair (&pairs)[N], int64_t maxArea) {
  std::vector<Geometry> out;
  for (const AxisPair& w : pairs) {
    for (const AxisPair& h : pairs) {
      const int64_t area = int64_t(std::max(w.from, w.to)) * std::max(h.from, h.to);
      if (area <= maxArea) out.push_back(Geometry{{w.from, h.from}, {w.to, h.to}});
    }
  }
  return out;
}

std::string Describe(const Geometry& g);
void PrintTo(const Geometry& g, std::ostream* os);

// 3-byte pixels, rows packed without padding.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;

  Image() = default;
  Image(int32_t w, int32_t h) : width(w), height(h), bytes(size_t(w) * size_t(h) * 3) {}
  uint8_t* Row(int32_t y) { return bytes.data() + size_t(y) * size_t(width) * 3; }
  const uint8_t* Row(int32_t y) const { return bytes.data() + size_t(y) * size_t(width) * 3; }
  uint8_t& At(int32_t x, int32_t y, int32_t c) { return Row(y)[size_t(x) * 3 + size_t(c)]; }
  uint8_t At(int32_t x, int32_t y, int32_t c) const { return Row(y)[size_t(x) * 3 + size_t(c)]; }
  bool operator==(const Image& o) const {
    return width == o.width && height == o.height && bytes == o.bytes;
  }
};

// A band as the page path lays it out: bandRows rows, each followed by
// `padding` bytes, top-down in memory or bottom-up (negative row step).
struct BandLayout {
  int32_t rows = 1;
  int32_t padding = 0;
  bool bottomUp = false;
};

// How the source rows reach FeedChunk.
struct FeedPlan {
  std::vector<int32_t> chunks;  // rows per FeedChunk call; they add up to the fed image's height
  int32_t rowPadding = 0;       // bytes between one source row's last pixel and the next row
};

// One call of OutputBand as the scaler made it.
struct Handover {
  // Where the handed-over rows begin, counted back from the scaler's dstRow
  // (the last of them), minus bandStart, in bytes: 0 unless the rows were
  // written anywhere but at the band's top.
  std::ptrdiff_t topOffset = 0;
  int32_t rowStep = 0;  // the scaler's dstRowStep
  int32_t width = 0;
  int32_t rows = 0;
  int32_t dstRowIndex = 0;     // the scaler's dstRowIndex during the call
  int32_t chunk = 0;           // index of the FeedChunk call in progress
  std::vector<uint8_t> bytes;  // the handed-over rows, top to bottom, packed

  bool operator==(const Handover& o) const {
    return topOffset == o.topOffset && rowStep == o.rowStep && width == o.width && rows == o.rows &&
           dstRowIndex == o.dstRowIndex && bytes == o.bytes;
  }
};

// A UScale whose OutputBand copies each band it is given.
class RecordingScaler : public UScale {
 public:
  RecordingScaler() = default;
  explicit RecordingScaler(const BlockAllocator& a) : UScale(a) {}

  void OutputBand(int32_t width, int32_t rows) override;

  std::vector<Handover> handovers;
  int32_t chunk = 0;
  // Bounds of the band memory, so that a wild handover is recorded, not copied.
  const uint8_t* bandLow = nullptr;
  const uint8_t* bandHigh = nullptr;
};

// A band buffer with canaries before, after and between its rows.
class GuardedBand {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kCanary = 0xC5;

  GuardedBand(int32_t width, const BandLayout& layout);
  uint8_t* Top() const { return top_; }
  int32_t RowStep() const { return layout_.bottomUp ? -stride_ : stride_; }
  uint8_t* Row(int32_t r) const { return top_ + std::ptrdiff_t(r) * RowStep(); }
  const uint8_t* Low() const { return block_.data(); }
  const uint8_t* High() const { return block_.data() + block_.size(); }
  bool CanariesIntact() const;

 private:
  int32_t width_;
  BandLayout layout_;
  int32_t stride_;
  std::vector<uint8_t> block_;
  uint8_t* top_;
};

struct RunResult {
  int32_t setupResult = 0;
  std::vector<Handover> handovers;
  std::vector<int32_t> dstRowIndexAfterChunk;
  std::vector<uint8_t> bandAtEnd;  // the band's rows top to bottom after the last chunk
  bool canariesIntact = true;
  bool sourceUntouched = true;  // every chunk's block, row padding included, as it was
  bool usedFastKernels = false;

  // Band canaries and source blocks alike unharmed.
  bool MemoryIntact() const { return canariesIntact && sourceUntouched; }

  // The handed-over rows in order, as one image of the given width.
  Image Output(int32_t width) const;
};

// Sets up `scaler` for g, installs the band and feeds `source` (whose height
// may differ from g.src.height: surplus rows or an incomplete image) in the
// plan's chunks.
RunResult RunScaler(RecordingScaler& scaler, const Geometry& g, const Image& source,
                    const FeedPlan& plan, const BandLayout& band);
RunResult RunScaler(const Geometry& g, const Image& source, const FeedPlan& plan,
                    const BandLayout& band, UScale::Kernels kernels = UScale::Kernels::kFast);

// Every implementation of the per-row work; they must agree byte for byte.
constexpr UScale::Kernels kAllKernels[] = {UScale::Kernels::kPlain, UScale::Kernels::kFastBaseline,
                                           UScale::Kernels::kFast};
const char* KernelsName(UScale::Kernels k);

// Deterministic pseudo-random numbers (splitmix64), the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [lo, hi].
  int32_t Range(int32_t lo, int32_t hi);

 private:
  uint64_t state_;
};

// A seed of its own for each geometry, varied by salt.
uint64_t SeedOf(const Geometry& g, uint64_t salt);
// A band of one row, of the image's height, taller than it, or a random part
// of it; 0 to 3 bytes of row padding; top-down or bottom-up.
BandLayout RandomLayout(const Geometry& g, Rng& rng);

Image RandomImage(int32_t w, int32_t h, Rng& rng, int32_t lo = 0, int32_t hi = 255);
Image ConstantImage(int32_t w, int32_t h, uint8_t c0, uint8_t c1, uint8_t c2);
// Random chunk sizes adding up to rows, with zero-row chunks among them.
std::vector<int32_t> RandomChunks(int32_t rows, Rng& rng);

// Block allocator that counts live blocks and can fail the n-th allocation or
// any allocation above a size.
struct CountingAllocator {
  int32_t failAt = 0;  // 1-based index of the allocation to fail; 0 never
  size_t failAbove = SIZE_MAX;
  int32_t calls = 0;
  int32_t live = 0;
  std::vector<size_t> sizes;  // of the allocations that succeeded
  BlockAllocator Get();
};

}  // namespace tarnwick::test
