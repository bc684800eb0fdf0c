// The fast kernels against the plain ones: for a seeded sweep of geometries
// (extreme ratios, width or height 1, the tap-table limits, the benchmark's
// sizes), chunkings (zero-row chunks, surplus rows, incomplete feeds), band
// layouts and pixel values, both paths must hand over identical bands at the
// same moments and leave identical band memory and counters. The plain path
// is the reference; its own exactness is tested elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scaler_harness.h"
#include "scaler/fast_simd.h"
#include "scaler/uscale.h"

namespace tarnwick::test {
namespace {

struct Outcome {
  RunResult run;
  bool fast = false;
  UScale::ReductionSums sums = UScale::ReductionSums::kRowBuffers;
};

Outcome Run(UScale::Kernels kernels, const Geometry& g, const Image& source, const FeedPlan& plan,
            const BandLayout& band) {
  RecordingScaler scaler;
  scaler.SetKernels(kernels);
  Outcome out;
  out.run = RunScaler(scaler, g, source, plan, band);
  out.fast = scaler.UsesFastKernels();
  out.sums = scaler.ReductionSumsInUse();
  return out;
}

void ExpectSameRun(const Outcome& plain, const Outcome& fast) {
  EXPECT_EQ(fast.run.setupResult, plain.run.setupResult);
  EXPECT_TRUE(fast.run.canariesIntact);
  EXPECT_EQ(fast.run.dstRowIndexAfterChunk, plain.run.dstRowIndexAfterChunk);
  EXPECT_TRUE(fast.run.bandAtEnd == plain.run.bandAtEnd) << "band memory after the feed differs";
  EXPECT_EQ(fast.run.handovers.size(), plain.run.handovers.size());
  const size_t n = std::min(fast.run.handovers.size(), plain.run.handovers.size());
  for (size_t i = 0; i < n; ++i) {
    const Handover& f = fast.run.handovers[i];
    const Handover& p = plain.run.handovers[i];
    EXPECT_TRUE(f == p && f.chunk == p.chunk)
        << "handover " << i << ": rows " << f.rows << " vs " << p.rows << ", dstRowIndex "
        << f.dstRowIndex << " vs " << p.dstRowIndex << ", chunk " << f.chunk << " vs " << p.chunk
        << (f.bytes == p.bytes ? "" : ", bytes differ");
    if (!(f == p)) break;
  }
}

// Runs the plain kernels and both fast variants (the baseline instruction set
// alone, and with the wider ones this processor has); returns whether the
// fast kernels were in use, and where the widest ones kept the reduction's
// sums.
bool ExpectSame(const Geometry& g, const Image& source, const FeedPlan& plan,
                const BandLayout& band, UScale::ReductionSums* sums = nullptr) {
  const Outcome plain = Run(UScale::Kernels::kPlain, g, source, plan, band);
  EXPECT_FALSE(plain.fast);
  EXPECT_TRUE(plain.run.canariesIntact);
  bool fast = true;
  for (UScale::Kernels k : {UScale::Kernels::kFastBaseline, UScale::Kernels::kFast}) {
    SCOPED_TRACE(k == UScale::Kernels::kFast ? "fast" : "fast baseline");
    const Outcome out = Run(k, g, source, plan, band);
    ExpectSameRun(plain, out);
    fast = fast && out.fast;
    if (sums) *sums = out.sums;
  }
  return fast;
}

// Pixel values: uniform bytes, and the extremes that make the sums largest
// or alternate between 0 and 255 from pixel to pixel and row to row.
Image Pixels(int32_t kind, int32_t w, int32_t h, Rng& rng) {
  switch (kind % 4) {
    case 0: return RandomImage(w, h, rng);
    case 1: return ConstantImage(w, h, 255, 255, 255);
    case 2: {
      Image img(w, h);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          for (int32_t c = 0; c < 3; ++c) img.At(x, y, c) = ((x + y + c) & 1) ? 255 : 0;
      return img;
    }
    default: return RandomImage(w, h, rng, 250, 255);
  }
}

// Sizes of one axis that reach the kernels' corners: 1, 2, primes, 2 to 257,
// 1000 to 3, exact halves, ratios on either side of the widest tap table
// (eight source pixels per destination pixel) and of the 8-byte loads near
// the row's end, and reductions of equal spans with at most two taps per
// pixel (1.25, 1.5, 1.25 and 1.0625 source pixels per destination pixel, the
// last with a shift after its reciprocal) that take the byte-tap kernel over
// several 16-pixel groups.
const AxisPair kAxisPairs[] = {
    {1, 1},   {1, 2},  {1, 9},  {2, 1},    {9, 1},   {2, 3},    {3, 2},     {3, 7},   {7, 3},
    {4, 3},   {6, 3},  {5, 5},  {2, 257},  {257, 2}, {1000, 3}, {3, 1000},  {97, 89}, {89, 97},
    {64, 32}, {61, 9}, {63, 9}, {55, 8},   {57, 8},  {16, 15},  {6, 5},     {5, 6},   {17, 31},
    {33, 4},  {3, 1},  {4, 1},  {130, 17}, {60, 48}, {96, 64},  {200, 160}, {68, 64},
};

std::vector<Geometry> SweepGeometries() {
  std::vector<Geometry> out = CrossedGeometries(kAxisPairs, 40000);
  Rng rng(0xFA57);
  for (int i = 0; i < 150; ++i) {
    const int32_t limit = i % 4 == 0 ? 500 : 70;
    out.push_back(
        Geometry{{rng.Range(1, limit), rng.Range(1, 70)}, {rng.Range(1, limit), rng.Range(1, 70)}});
  }
  return out;
}

TEST(FastPath, SweepOfGeometriesChunkingsAndPixels) {
  int32_t fastRuns = 0;
  int32_t cases = 0;
  for (const Geometry& g : SweepGeometries()) {
    SCOPED_TRACE(Describe(g));
    Rng rng(SeedOf(g, 0x5EED));
    for (int32_t variant = 0; variant < 3; ++variant) {
      SCOPED_TRACE("variant " + std::to_string(variant));
      // Variant 1 feeds surplus rows, variant 2 stops short of the image.
      int32_t rows = g.src.height;
      if (variant == 1) rows += rng.Range(1, 4);
      if (variant == 2) rows = rng.Range(0, std::max(0, g.src.height - 1));
      const Image source = Pixels(rng.Range(0, 3), g.src.width, rows, rng);
      FeedPlan plan;
      plan.chunks = RandomChunks(rows, rng);
      plan.rowPadding = rng.Range(0, 2) * rng.Range(0, 5);
      fastRuns += ExpectSame(g, source, plan, RandomLayout(g, rng)) ? 1 : 0;
      ++cases;
      if (HasFailure()) return;
    }
  }
  // The sweep must exercise the fast kernels, not only their fallbacks.
  EXPECT_GT(fastRuns, cases * 9 / 10);
}

// The reduction's own kernels (scaler/fast_kernels_reduce.h) at their edges,
// crossed: widths that are a power of two times the destination's (1 to 128,
// destination widths on either side of the box divide's rounds of four pixels
// and of its last pixel) and spans whose byte taps repeat every 16 pixels (one
// or several groups, a last group partly past the row, both forms of a whole
// row's value: d' = 5, 3, 17 and 9, 11); heights of whole blocks (2 to 181
// rows, 256 with two pixels) and vertical spans of 16-bit sums (with and
// without a 16-bit reciprocal of the span, up to 257 and just past it).
const AxisPair kReductionWidths[] = {
    {2, 1},   {8, 4},   {10, 5},  {12, 6},    {14, 7},  {18, 9},   {64, 16},   {96, 12},
    {256, 2}, {7, 7},   {40, 40}, {400, 100}, {20, 16}, {40, 32},  {25, 20},   {60, 48},
    {30, 24}, {24, 16}, {34, 32}, {36, 32},   {22, 16}, {100, 80}, {150, 120},
};
const AxisPair kReductionHeights[] = {
    {2, 1}, {6, 3}, {12, 4}, {40, 10},  {181, 1},   {256, 2},   {5, 4},
    {3, 2}, {9, 8}, {7, 5},  {100, 99}, {257, 128}, {259, 128},
};

TEST(FastPath, ReductionKernelsAtTheirEdges) {
  int32_t box = 0;
  int32_t taps = 0;
  for (const AxisPair& w : kReductionWidths) {
    for (const AxisPair& h : kReductionHeights) {
      const Geometry g{{w.from, h.from}, {w.to, h.to}};
      SCOPED_TRACE(Describe(g));
      Rng rng(SeedOf(g, 0xED6E));
      for (int32_t variant = 0; variant < 2; ++variant) {
        // Variant 1 stops short of the image.
        const int32_t rows = variant == 0 ? g.src.height : rng.Range(0, g.src.height - 1);
        const Image source = Pixels(variant == 0 ? 1 : rng.Range(0, 3), g.src.width, rows, rng);
        FeedPlan plan;
        plan.chunks = RandomChunks(rows, rng);
        UScale::ReductionSums sums;
        ExpectSame(g, source, plan, RandomLayout(g, rng), &sums);
        box += sums == UScale::ReductionSums::kBoxSums ? 1 : 0;
        taps += sums == UScale::ReductionSums::kTapSums ? 1 : 0;
        if (HasFailure()) return;
      }
    }
  }
  // Both kernels are reached, the tap sums where the processor has AVX2.
  EXPECT_GT(box, 50);
  if (fast::ProcessorHasAvx2()) {
    EXPECT_GT(taps, 50);
  }
  RecordProperty("box_sum_runs", box);
  RecordProperty("tap_sum_runs", taps);
}

// Ratios that no one picked, at the widths of photos and pages: the
// kernels' loops run over many rounds, where rows of a few hundred pixels end
// after a few; spans take both of their values all along the row.
TEST(FastPath, RandomRatiosAtPrintWidths) {
  Rng rng(0x9A9E);
  for (int32_t n = 0; n < 60; ++n) {
    const int32_t srcWidth = rng.Range(300, 3000);
    // Mostly reductions by up to 3.5 (the page's own ratios), some enlargements.
    const int32_t dstWidth = std::max(1, srcWidth * rng.Range(28, 130) / 100);
    const int32_t srcHeight = rng.Range(3, 30);
    const int32_t dstHeight = std::max(1, srcHeight * rng.Range(28, 130) / 100);
    const Geometry g{{srcWidth, srcHeight}, {dstWidth, dstHeight}};
    SCOPED_TRACE(Describe(g));
    const Image source = Pixels(n, srcWidth, srcHeight, rng);
    FeedPlan plan;
    plan.chunks = RandomChunks(srcHeight, rng);
    EXPECT_TRUE(ExpectSame(g, source, plan, RandomLayout(g, rng)));
    if (HasFailure()) return;
  }
}

// Reductions by up to about 4 / 3, whose rows take the dense sums where the
// processor has AVX2 (in groups of 16 output bytes up to about 5 / 4, of five
// whole pixels beyond), and a little more, whose taps no longer fit the dense
// windows: rows of a few pixels, rows whose last group ends inside a pixel or
// past the row, and page widths; vertical spans with split rows only, and
// with whole rows between them.
TEST(FastPath, DenseSumsAtNearOneRatios) {
  struct NearOne {
    Geometry g;
    bool dense;
  };
  const NearOne cases[] = {
      {{{7, 9}, {6, 7}}, true},          {{{13, 40}, {11, 33}}, true},
      {{{40, 12}, {33, 10}}, true},      {{{97, 50}, {80, 41}}, true},
      {{{101, 19}, {100, 18}}, true},    {{{160, 21}, {129, 17}}, true},
      {{{600, 31}, {496, 25}}, true},    {{{6000, 20}, {4961, 17}}, true},
      {{{5184, 12}, {5100, 11}}, true},  {{{6000, 15}, {5555, 13}}, true},
      {{{4032, 13}, {3307, 10}}, true},  {{{999, 64}, {998, 63}}, true},
      {{{22, 30}, {17, 29}}, true},      {{{1280, 24}, {1000, 19}}, true},
      {{{333, 200}, {250, 151}}, true},  {{{6000, 20}, {4600, 17}}, true},
      {{{1349, 12}, {1000, 10}}, false}, {{{997, 14}, {700, 11}}, false},
  };
  for (const NearOne& c : cases) {
    SCOPED_TRACE(Describe(c.g));
    Rng rng(SeedOf(c.g, 0xDE45));
    const Image source = Pixels(rng.Range(0, 3), c.g.src.width, c.g.src.height, rng);
    FeedPlan plan;
    plan.chunks = RandomChunks(c.g.src.height, rng);
    UScale::ReductionSums sums;
    EXPECT_TRUE(ExpectSame(c.g, source, plan, RandomLayout(c.g, rng), &sums));
    const bool dense = c.dense && fast::ProcessorHasAvx2();
    EXPECT_EQ(sums == UScale::ReductionSums::kDenseSums, dense);
    if (HasFailure()) return;
  }
}

// Every row width up to a few groups, at the ratios the dense sums take:
// each phase of a row's last group, and rows whose last windows read the
// copy of the row's end. Heights with split rows only and with whole rows.
TEST(FastPath, DenseSumsAtEveryShortWidth) {
  int32_t dense = 0;
  for (int32_t to = 1; to <= 60; ++to) {
    // One source pixel more, then about an eighth, a fifth and two sevenths
    // more.
    int32_t last = 0;
    for (const int32_t extra : {1, to / 8, to / 5, 2 * to / 7}) {
      if (extra <= last) continue;
      last = extra;
      const Geometry g{{to + extra, 11}, {to, extra % 2 ? 9 : 10}};
      SCOPED_TRACE(Describe(g));
      Rng rng(SeedOf(g, 0x5407));
      const Image source = Pixels(rng.Range(0, 3), g.src.width, g.src.height, rng);
      FeedPlan plan;
      plan.chunks = RandomChunks(g.src.height, rng);
      UScale::ReductionSums sums;
      EXPECT_TRUE(ExpectSame(g, source, plan, RandomLayout(g, rng), &sums));
      dense += sums == UScale::ReductionSums::kDenseSums ? 1 : 0;
      if (HasFailure()) return;
    }
  }
  if (fast::ProcessorHasAvx2()) {
    EXPECT_GT(dense, 130);
  }
  RecordProperty("dense_sum_runs", dense);
}

// Reductions by two to six source pixels per destination pixel at print
// widths (the wide windows, with more loads from three on, and, for vertical
// spans of two to five rows, the whole and edge sums), with destination
// widths that end a row anywhere in a round of eight pixels, and the
// vertical enlargement and the short vertical reductions beside them. Each
// ratio lies in a band of its own, so that the spans of every band from 257
// to 768 fx are reached.
TEST(FastPath, WideReductionsAtPrintWidths) {
  Rng rng(0x2D6E);
  int32_t edge = 0;
  for (int32_t band = 0; band < 40; ++band) {
    // Ratios of 2.0 to 6.0 in steps of 0.1, each somewhere inside its step.
    const int32_t permille = 2000 + 100 * band + rng.Range(0, 99);
    const int32_t dstWidth = rng.Range(300, 2600);
    const int32_t srcWidth = std::min(dstWidth * permille / 1000 + rng.Range(0, 1), 16000);
    // Ratios below 5 (the wide windows with the edge sums) take the same
    // ratio down the rows at three heights.
    const int32_t variants = band < 30 ? 5 : 3;
    for (int32_t variant = 0; variant < variants; ++variant) {
      const int32_t heightCase = std::max(0, variant - (variants - 3));
      // The same ratio down the rows, a vertical enlargement, a short
      // reduction whose sums are one 16-bit row.
      const int32_t dstHeight = rng.Range(3, heightCase == 0 ? 40 : 12);
      int32_t srcHeight = dstHeight * permille / 1000 + rng.Range(0, 1);
      if (heightCase == 1) srcHeight = std::max(1, dstHeight - rng.Range(1, 2));
      if (heightCase == 2) srcHeight = dstHeight * rng.Range(11, 19) / 10 + 1;
      const Geometry g{{srcWidth, srcHeight}, {dstWidth, dstHeight}};
      SCOPED_TRACE(Describe(g));
      // The second variant stops short of the image, with whole rows held
      // back for a destination row that never ends.
      const int32_t rows = variant == 1 ? rng.Range(0, srcHeight - 1) : srcHeight;
      const Image source = Pixels(band + variant, srcWidth, rows, rng);
      FeedPlan plan;
      plan.chunks = RandomChunks(rows, rng);
      UScale::ReductionSums sums;
      EXPECT_TRUE(ExpectSame(g, source, plan, RandomLayout(g, rng), &sums));
      edge += sums == UScale::ReductionSums::kEdgeSums ? 1 : 0;
      if (HasFailure()) return;
    }
  }
  // The edge sums serve the ratios of two to five where the processor has
  // AVX2.
  if (fast::ProcessorHasAvx2()) {
    EXPECT_GT(edge, 60);
  }
  RecordProperty("edge_sum_runs", edge);
}

// The benchmark's sizes, fed as the page path feeds them: chunks of 64 rows,
// a bottom-up band of about 1 MiB with rows padded to 4 bytes.
struct Sized {
  Geometry g;
  bool fast;                   // the fast kernels are expected to be in use
  UScale::ReductionSums sums;  // where they keep the reduction's sums (with AVX2)
};

constexpr UScale::ReductionSums kRowBuffers = UScale::ReductionSums::kRowBuffers;
const Sized kBenchmarkSizes[] = {
    {{{6000, 4000}, {4800, 3200}}, true, UScale::ReductionSums::kTapSums},
    {{{6000, 4000}, {1500, 1000}}, true, UScale::ReductionSums::kBoxSums},
    {{{1200, 800}, {1500, 1000}}, true, kRowBuffers},
    {{{640, 480}, {2560, 1920}}, true, kRowBuffers},
    {{{4000, 3000}, {4000, 3000}}, true, kRowBuffers},
    {{{6000, 800}, {4800, 1000}}, true, kRowBuffers},
    {{{6000, 4000}, {2480, 1653}}, true, UScale::ReductionSums::kEdgeSums},
    {{{5184, 3456}, {2550, 1700}}, true, UScale::ReductionSums::kEdgeSums},
    {{{4032, 3024}, {1200, 900}}, true, UScale::ReductionSums::kEdgeSums},
    {{{6000, 4000}, {1240, 827}}, true, UScale::ReductionSums::kEdgeSums},
};

TEST(FastPath, BenchmarkSizesAsThePagePathFeedsThem) {
  for (const Sized& s : kBenchmarkSizes) {
    SCOPED_TRACE(Describe(s.g));
    Rng rng(SeedOf(s.g, 0xBE7C));
    const Image source = RandomImage(s.g.src.width, s.g.src.height, rng);
    FeedPlan plan;
    for (int32_t y = 0; y < s.g.src.height; y += 64)
      plan.chunks.push_back(std::min(64, s.g.src.height - y));
    BandLayout band;
    const int32_t budget = 1048576 / (s.g.dst.width * 3);
    band.rows = budget > s.g.dst.height ? s.g.dst.height : std::max(budget, 2);
    band.padding = ((s.g.dst.width * 3 + 3) & ~3) - s.g.dst.width * 3;
    band.bottomUp = true;
    UScale::ReductionSums sums;
    EXPECT_EQ(ExpectSame(s.g, source, plan, band, &sums), s.fast);
    // Both the tap sums and the edge sums need the AVX2 kernels.
    const bool wide =
        s.sums == UScale::ReductionSums::kTapSums || s.sums == UScale::ReductionSums::kEdgeSums;
    EXPECT_EQ(sums, wide && !fast::ProcessorHasAvx2() ? kRowBuffers : s.sums);
  }
}

// Geometries whose sums need 64 bits run plain whatever the switch says; a
// ratio beyond the widest tap table runs the plain horizontal kernel inside
// the fast vertical steps. Both give the plain bands.
TEST(FastPath, FallbacksGiveThePlainBands) {
  const Geometry cases[] = {
      {{600, 3}, {1, 2}},     // horizontal span past the 32-bit weight-0 sum: plain
      {{1, 70000}, {1, 1}},   // vertical span past the 32-bit sums: plain
      {{1000, 5}, {100, 9}},  // ten source pixels per destination pixel
      {{1000, 9}, {100, 4}},
  };
  for (const Geometry& g : cases) {
    SCOPED_TRACE(Describe(g));
    Rng rng(SeedOf(g, 0xFA11));
    const Image source = RandomImage(g.src.width, g.src.height, rng);
    FeedPlan plan;
    plan.chunks = RandomChunks(g.src.height, rng);
    BandLayout band;
    band.rows = std::max(1, g.dst.height / 2);
    ExpectSame(g, source, plan, band);
  }
}

}  // namespace
}  // namespace tarnwick::test
