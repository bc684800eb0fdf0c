// libFuzzer target for UScale: random geometry (mostly small, sometimes an
// extreme ratio), random band layout, random chunking and random pixels. Each
// input is scaled twice, once in one chunk and once in the fuzzed chunks, on
// the two implementations of the per-row work (plain and fast) in either
// order; both must hand over the same bands, each at the source row that
// completes it, the output must match the independent reference, and the
// canaries around the band must be intact. The source
// chunks live in exact-size heap blocks, so AddressSanitizer reports any read
// past them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reference_scaler.h"
#include "scaler_harness.h"

namespace {

using namespace tarnwick::test;
using tarnwick::UScale;

void Fail(const char* what, const Geometry& g) {
  std::fprintf(stderr, "scaler fuzz: %s for %s\n", what, Describe(g).c_str());
  std::abort();
}

// One axis: source size and destination size.
struct AxisPair {
  int32_t from;
  int32_t to;
};

AxisPair PickAxisPair(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:  // strong reduction
      return {in.ConsumeIntegralInRange<int32_t>(300, 3000),
              in.ConsumeIntegralInRange<int32_t>(1, 4)};
    case 1:  // strong enlargement
      return {in.ConsumeIntegralInRange<int32_t>(1, 4),
              in.ConsumeIntegralInRange<int32_t>(300, 3000)};
    case 2:
      return {in.ConsumeIntegralInRange<int32_t>(1, 300),
              in.ConsumeIntegralInRange<int32_t>(1, 300)};
    default:  // small sizes run fastest and reach every path
      return {in.ConsumeIntegralInRange<int32_t>(1, 24), in.ConsumeIntegralInRange<int32_t>(1, 24)};
  }
}

// Now and then a reduction so strong that 32-bit sums would overflow: more
// than 514 source pixels or 65,793 source rows for one destination pixel.
Geometry PickGeometry(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 63)) {
    case 0:
      return Geometry{{1, in.ConsumeIntegralInRange<int32_t>(65000, 70000)},
                      {1, in.ConsumeIntegralInRange<int32_t>(1, 2)}};
    case 1:
      return Geometry{{in.ConsumeIntegralInRange<int32_t>(500, 70000), 1},
                      {in.ConsumeIntegralInRange<int32_t>(1, 2), 1}};
    default: {
      const AxisPair w = PickAxisPair(in);
      const AxisPair h = PickAxisPair(in);
      return Geometry{{w.from, h.from}, {w.to, h.to}};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Geometry g = PickGeometry(in);
  // Keep each input fast: the images stay below 72,000 pixels.
  const int64_t area =
      int64_t(std::max(g.src.width, g.dst.width)) * std::max(g.src.height, g.dst.height);
  if (area > 72000) return -1;

  BandLayout layout;
  layout.rows = in.ConsumeIntegralInRange<int32_t>(1, g.dst.height + 2);
  layout.padding = in.ConsumeIntegralInRange<int32_t>(0, 7);
  layout.bottomUp = in.ConsumeBool();
  // The fuzzed chunks run on one implementation of the per-row work, the
  // single chunk on another.
  const int chunkedPick = in.ConsumeIntegralInRange<int>(0, 2);
  const int wholePick = (chunkedPick + in.ConsumeIntegralInRange<int>(1, 2)) % 3;
  const UScale::Kernels chunkedKernels = kAllKernels[chunkedPick];
  const UScale::Kernels wholeKernels = kAllKernels[wholePick];
  const int32_t surplus = in.ConsumeIntegralInRange<int32_t>(0, 2);
  const int32_t rowPadding = in.ConsumeIntegralInRange<int32_t>(0, 9);
  // Bytes that once chose a pixel step of 4 from some chunk on, which the
  // scaler no longer takes: still consumed, so that the corpus's inputs keep
  // the geometry, chunks and pixels they were found with.
  if (in.ConsumeIntegralInRange<int32_t>(0, 7) == 0) in.ConsumeIntegralInRange<int32_t>(0, 8);

  std::vector<int32_t> chunks;
  int32_t left = g.src.height + surplus;
  while (left > 0 && in.remaining_bytes() > 0) {
    const int32_t n = std::min(left, in.ConsumeIntegralInRange<int32_t>(0, 64));
    chunks.push_back(n);
    left -= n;
  }
  if (left > 0) chunks.push_back(left);

  Rng rng(in.ConsumeIntegral<uint64_t>());
  Image fed = RandomImage(g.src.width, g.src.height + surplus, rng);
  const std::vector<uint8_t> tail = in.ConsumeRemainingBytes<uint8_t>();
  for (size_t i = 0; i < tail.size() && i < fed.bytes.size(); ++i) fed.bytes[i] = tail[i];

  const RunResult chunked = RunScaler(g, fed, FeedPlan{chunks, rowPadding}, layout, chunkedKernels);
  if (chunked.setupResult != 0) Fail("setup failed", g);
  if (!chunked.canariesIntact) Fail("band canaries damaged", g);
  if (!chunked.sourceUntouched) Fail("source rows written", g);

  Image src = fed;
  src.height = g.src.height;
  src.bytes.resize(size_t(src.height) * size_t(src.width) * 3);
  const RunResult whole = RunScaler(g, src, FeedPlan{{g.src.height}, 0}, layout, wholeKernels);
  if (!whole.MemoryIntact()) Fail("band canaries damaged or source written", g);
  if (!(whole.handovers == chunked.handovers)) Fail("chunked feed differs from one chunk", g);
  // Each band goes out while the source row that completes it is being fed.
  const std::vector<ExpectedBand> bands = ReferenceBands(g, layout.rows, g.src.height);
  if (bands.size() != chunked.handovers.size()) Fail("wrong number of bands", g);
  for (size_t b = 0; b < bands.size(); ++b) {
    const Handover& h = chunked.handovers[b];
    if (h.rows != bands[b].rows || h.chunk != ChunkOfRow(chunks, bands[b].writer) ||
        h.topOffset != 0 || h.width != g.dst.width)
      Fail("band handed over wrongly", g);
  }
  if (!(whole.Output(g.dst.width) == ReferenceScale(src, g.dst)))
    Fail("output differs from the reference", g);
  return 0;
}
