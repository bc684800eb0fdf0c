// Our scaler on each case, through Setup and FeedChunk in chunks of 64 rows into
// a band as the page path sizes it (OutputBand discards it, as UScale's own
// does), for the fast kernels, the fast kernels on the baseline instruction
// set alone (SSE2) and the plain kernels; and the memcpy row, the physical
// limit: reading the source once and writing the destination once.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_rows.h"
#include "scaler/uscale.h"

namespace tarnwick::bench {

namespace {

// Counts the scaler's live bytes and their peak; each block carries its size
// in a 16-byte header, so the block itself stays 16-byte aligned.
struct PeakAllocator {
  size_t live = 0;
  size_t peak = 0;

  static void* Alloc(size_t bytes, void* context) {
    auto* self = static_cast<PeakAllocator*>(context);
    auto* block = static_cast<unsigned char*>(std::calloc(1, bytes + 16));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    self->live += bytes;
    self->peak = std::max(self->peak, self->live);
    return block + 16;
  }
  static void Free(void* p, void* context) {
    auto* self = static_cast<PeakAllocator*>(context);
    unsigned char* block = static_cast<unsigned char*>(p) - 16;
    size_t bytes;
    std::memcpy(&bytes, block, sizeof bytes);
    self->live -= bytes;
    std::free(block);
  }
  BlockAllocator Get() { return BlockAllocator{Alloc, Free, this}; }
};

void OurScaler(benchmark::State& state, const Case& c, UScale::Kernels kernels) {
  // The source image is made on first use: here, outside the timing.
  SourceImage(c);
  Band band(c);
  PeakAllocator counter;
  bool fast = false;
  for (auto _ : state) {
    UScale scaler(counter.Get());
    scaler.SetKernels(kernels);
    if (!ScaleImage(scaler, c, band)) {
      state.SkipWithError("Setup failed");
      break;
    }
    fast = scaler.UsesFastKernels();
    benchmark::DoNotOptimize(band.pixels.data());
    benchmark::ClobberMemory();
  }
  SetRateCounters(state, c);
  state.counters["peak_bytes"] = double(counter.peak);
  state.counters["band_bytes"] = double(band.pixels.size());
  if (kernels != UScale::Kernels::kPlain) state.counters["fast"] = fast ? 1 : 0;
}

void Memcpy(benchmark::State& state, const Case& c) {
  const std::vector<uint8_t>& source = SourceImage(c);
  std::vector<uint8_t> destination(c.DstBytes(), 1);
  // Source bytes beyond the destination's size are read into a block that
  // stays in the cache, so they cost one read each and no write to memory.
  std::vector<uint8_t> sink(256 * 1024, 1);
  const size_t both = std::min(c.SrcBytes(), c.DstBytes());
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), both);
    for (size_t at = both; at < c.SrcBytes(); at += sink.size()) {
      std::memcpy(sink.data(), source.data() + at, std::min(sink.size(), c.SrcBytes() - at));
    }
    if (c.DstBytes() > both) std::memset(destination.data() + both, 0x5A, c.DstBytes() - both);
    benchmark::DoNotOptimize(destination.data());
    benchmark::DoNotOptimize(sink.data());
    benchmark::ClobberMemory();
  }
  SetRateCounters(state, c);
}

}  // namespace

void SetRateCounters(benchmark::State& state, const Case& c) {
  using benchmark::Counter;
  state.counters["dst_MPix/s"] =
      Counter(double(c.dstWidth) * c.dstHeight * 1e-6, Counter::kIsIterationInvariantRate);
  state.counters["src_MB/s"] =
      Counter(double(c.SrcBytes()) * 1e-6, Counter::kIsIterationInvariantRate);
}

void RegisterScalerBenchmarks() {
  for (const Case& c : Cases()) {
    benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), OurScaler, c,
                                 UScale::Kernels::kFast)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("sse2/") + c.name).c_str(), OurScaler, c,
                                 UScale::Kernels::kFastBaseline)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("plain/") + c.name).c_str(), OurScaler, c,
                                 UScale::Kernels::kPlain)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("memcpy/") + c.name).c_str(), Memcpy, c)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace tarnwick::bench
