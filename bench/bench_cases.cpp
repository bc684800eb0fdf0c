// Cases, source images, band layout and counters shared by all benchmark rows.
#include "bench_cases.h"

#include <map>
#include <string>

namespace tarnwick::bench {

namespace {

// The page path's band budget: rows of at most this many bytes of pixels.
constexpr int32_t kBandBudgetBytes = 1048576;

}  // namespace

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"reduce_6000x4000_to_4800x3200", 6000, 4000, 4800, 3200, true, true},
      {"reduce_6000x4000_to_1500x1000", 6000, 4000, 1500, 1000, true, true},
      {"enlarge_1200x800_to_1500x1000", 1200, 800, 1500, 1000, false, false},
      {"enlarge_640x480_to_2560x1920", 640, 480, 2560, 1920, true, false},
      {"keep_4000x3000", 4000, 3000, 4000, 3000, false, false},
      {"mixed_6000x800_to_4800x1000", 6000, 800, 4800, 1000, true, true},
  };
  return cases;
}

const std::vector<uint8_t>& SourceImage(const Case& c) {
  static std::map<std::string, std::vector<uint8_t>> images;
  std::vector<uint8_t>& image = images[c.name];
  if (image.empty()) {
    image.resize(c.SrcBytes());
    uint64_t state = 0x243F6A8885A308D3ull ^ uint64_t(c.srcWidth) * 1000003u;
    for (uint8_t& b : image) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      b = uint8_t(state >> 56);
    }
  }
  return image;
}

Band::Band(const Case& c) {
  const int32_t budget = kBandBudgetBytes / (c.dstWidth * 3);
  rows = budget > c.dstHeight ? c.dstHeight : (budget < 2 ? 2 : budget);
  stride = (c.dstWidth * 3 + 3) & ~3;
  pixels.assign(size_t(rows) * size_t(stride), 0);
}

void SetRateCounters(benchmark::State& state, const Case& c) {
  using benchmark::Counter;
  state.counters["dst_MPix/s"] =
      Counter(double(c.dstWidth) * c.dstHeight * 1e-6, Counter::kIsIterationInvariantRate);
  state.counters["src_MB/s"] =
      Counter(double(c.SrcBytes()) * 1e-6, Counter::kIsIterationInvariantRate);
}

}  // namespace tarnwick::bench
