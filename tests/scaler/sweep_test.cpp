// Properties of the scaler over a seeded sweep of size pairs: the output
// matches the independent reference, any chunking gives the same rows and
// band handovers as one chunk (each handed over while the row that completes
// it is being fed), an incomplete feed hands over exactly the finished bands,
// equal sizes copy and a constant image stays constant. Guard bytes around
// the band and exact-size source blocks catch any access outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "reference_scaler.h"
#include "scaler_harness.h"
#include "scaler/uscale.h"

namespace tarnwick::test {
namespace {

// Size pairs for one axis: 1 to N, N to 1, equal, primes, exact halves,
// extreme ratios, reductions by one.
const AxisPair kAxisPairs[] = {
    {1, 1},    {1, 2},   {1, 7},   {2, 1},   {7, 1},   {2, 3},   {3, 2},
    {3, 7},    {7, 3},   {4, 3},   {6, 3},   {5, 5},   {13, 13}, {2, 257},
    {257, 2},  {17, 31}, {31, 17}, {97, 89}, {89, 97}, {64, 32}, {1000, 3},
    {3, 1000}, {600, 1}, {515, 1}, {3, 130}, {16, 15}, {33, 31}, {100, 99},
};

std::vector<Geometry> SweepGeometries() {
  std::vector<Geometry> out = CrossedGeometries(kAxisPairs, 60000);
  // And sizes that no one picked by hand.
  Rng rng(20261222);
  for (int i = 0; i < 60; ++i) {
    const int32_t limit = i % 3 == 0 ? 400 : 60;
    out.push_back(
        Geometry{{rng.Range(1, limit), rng.Range(1, 60)}, {rng.Range(1, limit), rng.Range(1, 60)}});
  }
  // Names must be unique: drop repeats.
  std::sort(out.begin(), out.end(),
            [](const Geometry& a, const Geometry& b) { return Describe(a) < Describe(b); });
  out.erase(
      std::unique(out.begin(), out.end(),
                  [](const Geometry& a, const Geometry& b) { return Describe(a) == Describe(b); }),
      out.end());
  return out;
}

// The sweep's own salt for SeedOf.
constexpr uint64_t kSalt = 0x7A3D;

Image WithSurplusRows(const Image& src, int32_t extra, Rng& rng) {
  Image out = src;
  Image more = RandomImage(src.width, extra, rng);
  out.bytes.insert(out.bytes.end(), more.bytes.begin(), more.bytes.end());
  out.height += extra;
  return out;
}

// Compares the handovers with the bands that the reference expects and checks
// that each came while the row completing it was being fed.
void ExpectBands(const RunResult& r, const Geometry& g, const BandLayout& layout,
                 const std::vector<int32_t>& chunks, int32_t rowsFed) {
  const std::vector<ExpectedBand> bands = ReferenceBands(g, layout.rows, rowsFed);
  ASSERT_EQ(r.handovers.size(), bands.size());
  const int32_t stride = g.dst.width * 3 + layout.padding;
  for (size_t b = 0; b < bands.size(); ++b) {
    SCOPED_TRACE("band " + std::to_string(b));
    const Handover& h = r.handovers[b];
    EXPECT_EQ(h.topOffset, 0);
    EXPECT_EQ(h.rowStep, layout.bottomUp ? -stride : stride);
    EXPECT_EQ(h.width, g.dst.width);
    EXPECT_EQ(h.rows, bands[b].rows);
    EXPECT_EQ(h.dstRowIndex, bands[b].firstRow + bands[b].rows - 1);
    EXPECT_EQ(h.chunk, ChunkOfRow(chunks, bands[b].writer)) << "source row " << bands[b].writer;
  }
}

// Every property holds for both implementations of the per-row work; each
// gets the same images, layouts and chunkings.
class Sweep : public ::testing::TestWithParam<Geometry> {};

void CheckAgainstReference(const Geometry& g, UScale::Kernels kernels) {
  Rng rng(SeedOf(g, kSalt));
  const Image src = RandomImage(g.src.width, g.src.height, rng);
  const Image expected = ReferenceScale(src, g.dst);
  const BandLayout layout = RandomLayout(g, rng);
  SCOPED_TRACE("band rows " + std::to_string(layout.rows) +
               (layout.bottomUp ? " bottom-up" : " top-down"));

  RecordingScaler scaler;
  scaler.SetKernels(kernels);
  const RunResult whole = RunScaler(scaler, g, src, FeedPlan{{g.src.height}, 0}, layout);
  ASSERT_EQ(whole.setupResult, 0);
  EXPECT_EQ(
      std::vector<int32_t>(scaler.State().hStepTable, scaler.State().hStepTable + g.dst.width + 1),
      ReferenceStepTable(g.src.width - 1, g.dst.width - 1));
  EXPECT_EQ(
      std::vector<int32_t>(scaler.State().vStepTable, scaler.State().vStepTable + g.dst.height + 1),
      ReferenceStepTable(g.src.height - 1, g.dst.height - 1));
  EXPECT_TRUE(whole.MemoryIntact());
  EXPECT_TRUE(whole.Output(g.dst.width) == expected) << "output differs from the reference";
  ExpectBands(whole, g, layout, {g.src.height}, g.src.height);
  EXPECT_EQ(whole.dstRowIndexAfterChunk, std::vector<int32_t>{g.dst.height});

  // Trial 2 feeds surplus rows.
  for (int trial = 0; trial < 4; ++trial) {
    const int32_t extra = trial == 2 ? rng.Range(1, 3) : 0;
    const Image fed = extra ? WithSurplusRows(src, extra, rng) : src;
    FeedPlan plan{RandomChunks(fed.height, rng), rng.Range(0, 5)};
    SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(plan.chunks.size()) +
                 " chunks");
    const RunResult r = RunScaler(g, fed, plan, layout, kernels);
    ASSERT_EQ(r.setupResult, 0);
    EXPECT_TRUE(r.MemoryIntact());
    EXPECT_TRUE(r.handovers == whole.handovers) << "chunked feed differs from one chunk";
    ExpectBands(r, g, layout, plan.chunks, g.src.height);
  }
}

TEST_P(Sweep, MatchesReferenceForAnyChunking) {
  for (const UScale::Kernels k : kAllKernels) {
    SCOPED_TRACE(KernelsName(k));
    CheckAgainstReference(GetParam(), k);
  }
}

void CheckIncompleteFeed(const Geometry& g, UScale::Kernels kernels) {
  Rng rng(SeedOf(g, kSalt) + 1);
  const Image src = RandomImage(g.src.width, g.src.height, rng);
  const BandLayout layout = RandomLayout(g, rng);
  const RunResult whole = RunScaler(g, src, FeedPlan{{g.src.height}, 0}, layout, kernels);
  ASSERT_EQ(whole.setupResult, 0);

  const int32_t rowsFed = rng.Range(0, g.src.height - 1);
  Image part = src;
  part.height = rowsFed;
  part.bytes.resize(size_t(rowsFed) * size_t(g.src.width) * 3);
  const FeedPlan plan{RandomChunks(rowsFed, rng), rng.Range(0, 2)};
  SCOPED_TRACE(std::to_string(rowsFed) + " rows fed");
  const RunResult r = RunScaler(g, part, plan, layout, kernels);
  EXPECT_TRUE(r.MemoryIntact());
  ExpectBands(r, g, layout, plan.chunks, rowsFed);
  ASSERT_LE(r.handovers.size(), whole.handovers.size());
  EXPECT_TRUE(std::equal(r.handovers.begin(), r.handovers.end(), whole.handovers.begin()));
}

TEST_P(Sweep, IncompleteFeedHandsOverOnlyFinishedBands) {
  for (const UScale::Kernels k : kAllKernels) {
    SCOPED_TRACE(KernelsName(k));
    CheckIncompleteFeed(GetParam(), k);
  }
}

TEST_P(Sweep, ConstantImageStaysConstant) {
  const Geometry g = GetParam();
  for (const UScale::Kernels k : kAllKernels) {
    SCOPED_TRACE(KernelsName(k));
    Rng rng(SeedOf(g, kSalt) + 2);
    for (const auto& colour :
         {std::array<uint8_t, 3>{255, 255, 255}, std::array<uint8_t, 3>{0, 0, 0},
          std::array<uint8_t, 3>{uint8_t(rng.Range(1, 254)), uint8_t(rng.Range(0, 255)),
                                 uint8_t(rng.Range(0, 255))}}) {
      const Image src = ConstantImage(g.src.width, g.src.height, colour[0], colour[1], colour[2]);
      const FeedPlan plan{RandomChunks(g.src.height, rng), 0};
      const RunResult r = RunScaler(g, src, plan, RandomLayout(g, rng), k);
      ASSERT_EQ(r.setupResult, 0);
      EXPECT_TRUE(r.MemoryIntact());
      EXPECT_TRUE(r.Output(g.dst.width) ==
                  ConstantImage(g.dst.width, g.dst.height, colour[0], colour[1], colour[2]))
          << "colour " << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SizePairs, Sweep, ::testing::ValuesIn(SweepGeometries()),
                         [](const auto& info) { return Describe(info.param); });

// Equal sizes copy, for each distinct source size of the sweep once.
TEST(SweepSources, EqualSizesCopy) {
  std::set<std::pair<int32_t, int32_t>> seen;
  for (const Geometry& swept : SweepGeometries()) {
    if (!seen.insert({swept.src.width, swept.src.height}).second) continue;
    const Geometry g{swept.src, swept.src};
    SCOPED_TRACE(Describe(g));
    for (const UScale::Kernels k : kAllKernels) {
      SCOPED_TRACE(KernelsName(k));
      Rng rng(SeedOf(g, kSalt) + 3);
      const Image src = RandomImage(g.src.width, g.src.height, rng);
      const RunResult r =
          RunScaler(g, src, FeedPlan{RandomChunks(g.src.height, rng), 1}, RandomLayout(g, rng), k);
      ASSERT_EQ(r.setupResult, 0);
      EXPECT_TRUE(r.MemoryIntact());
      EXPECT_TRUE(r.Output(g.dst.width) == src);
    }
  }
}

}  // namespace
}  // namespace tarnwick::test
