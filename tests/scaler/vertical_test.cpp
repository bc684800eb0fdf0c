// The vertical paths on small images with known results: which destination
// rows come out, which bands are handed over, and during which chunk, for
// several ways of chunking the same rows.
#include <gtest/gtest.h>

#include <vector>

#include "scaler_harness.h"
#include "scaler/uscale.h"

namespace tarnwick::test {
namespace {

using Rows = std::vector<std::vector<uint8_t>>;  // channel-0 bytes, one vector per row

struct BandAt {
  int32_t rows;
  int32_t dstRowIndex;  // during the handover
  int32_t chunk;        // FeedChunk call that made it
};

struct VerticalCase {
  const char* name;
  Size src;
  Size dst;
  Rows fed;  // the rows fed, surplus ones included
  std::vector<int32_t> chunks;
  int32_t bandRows;
  Rows out;  // handed-over rows in order
  std::vector<BandAt> bands;
  std::vector<int32_t> dstRowIndexAfterChunk;
  Rows bandAtEnd = {};  // first rows of the band after the last chunk, when it matters
};

void PrintTo(const VerticalCase& c, std::ostream* os) { *os << c.name; }

const Rows k3Rows = {{10}, {110}, {250}};
const Rows k7Rows = {{10}, {20}, {30}, {40}, {50}, {60}, {70}};

std::vector<VerticalCase> Cases() {
  // A table, one case a row: kept as written.
  // clang-format off
  return {
      // Enlargement: 3 rows to 7, vStepTable 43, 42, 43, 43, 42, 43, 43.
      {"enlarge_3_to_7", {1, 3}, {1, 7}, k3Rows, {3}, 4,
       {{10}, {44}, {76}, {110}, {157}, {203}, {250}}, {{4, 3, 0}, {3, 6, 0}}, {7}},
      {"enlarge_3_to_7_chunks_2_1", {1, 3}, {1, 7}, k3Rows, {2, 1}, 4,
       {{10}, {44}, {76}, {110}, {157}, {203}, {250}}, {{4, 3, 1}, {3, 6, 1}}, {3, 7}},
      {"enlarge_3_to_7_surplus_rows", {1, 3}, {1, 7}, {{10}, {110}, {250}, {77}, {99}}, {5}, 4,
       {{10}, {44}, {76}, {110}, {157}, {203}, {250}}, {{4, 3, 0}, {3, 6, 0}}, {7}},
      {"enlarge_3_to_7_one_row_per_chunk_and_empty_ones", {1, 3}, {1, 7}, k3Rows, {0, 1, 0, 1, 0, 1, 0}, 4,
       {{10}, {44}, {76}, {110}, {157}, {203}, {250}}, {{4, 3, 5}, {3, 6, 5}}, {0, 0, 0, 3, 3, 7, 7}},
      {"enlarge_3_to_7_two_rows_only", {1, 3}, {1, 7}, {{10}, {110}}, {2}, 4,
       {}, {}, {3}, {{10}, {44}, {76}}},
      {"keep_3", {1, 3}, {1, 3}, k3Rows, {1, 1, 1}, 4,
       {{10}, {110}, {250}}, {{3, 2, 2}}, {0, 1, 3}},
      {"keep_1", {1, 1}, {1, 1}, {{42}}, {1}, 4, {{42}}, {{1, 0, 0}}, {1}},
      {"keep_1_after_empty_chunk", {1, 1}, {1, 1}, {{42}}, {0, 1}, 1, {{42}}, {{1, 0, 1}}, {0, 1}},
      // Reduction: 7 rows to 3, vStepTable 299, 298, 299, spare 1.
      {"reduce_7_to_3", {1, 7}, {1, 3}, k7Rows, {7}, 2,
       {{17}, {40}, {62}}, {{2, 1, 0}, {1, 2, 0}}, {3}},
      {"reduce_7_to_3_chunks_4_0_3", {1, 7}, {1, 3}, k7Rows, {4, 0, 3}, 2,
       {{17}, {40}, {62}}, {{2, 1, 2}, {1, 2, 2}}, {1, 1, 3}},
      {"reduce_7_to_3_five_rows_only", {1, 7}, {1, 3}, {{10}, {20}, {30}, {40}, {50}}, {5}, 2,
       {{17}, {40}}, {{2, 1, 0}}, {2}, {{17}, {40}}},
      {"reduce_4_to_3", {1, 4}, {1, 3}, {{10}, {20}, {30}, {40}}, {4}, 3,
       {{12}, {25}, {37}}, {{3, 2, 0}}, {3}},
      {"reduce_5_to_1_sixth_row_ignored", {1, 5}, {1, 1}, {{10}, {20}, {30}, {40}, {50}, {60}}, {6}, 1,
       {{30}}, {{1, 0, 0}}, {1}},
      {"reduce_5_to_1_sixth_row_in_own_chunk", {1, 5}, {1, 1}, {{10}, {20}, {30}, {40}, {50}, {60}}, {5, 1}, 1,
       {{30}}, {{1, 0, 0}}, {1, 1}},
      {"reduce_6_to_3_row_by_row", {1, 6}, {1, 3}, {{10}, {21}, {30}, {41}, {50}, {61}}, {1, 1, 1, 1, 1, 1}, 2,
       {{15}, {35}, {55}}, {{2, 1, 3}, {1, 2, 5}}, {0, 1, 1, 2, 2, 3}},
      // Width 6 to 3 with height 4 to 3: a whole row brings its fine-scale mean
      // (15.5 x 128 = 1984), a straddling one its truncated byte mean (17).
      {"reduce_6x4_to_3x3", {6, 4}, {3, 3},
       {{10, 21, 40, 40, 80, 80}, {12, 23, 40, 40, 80, 80}, {30, 30, 40, 40, 80, 80}, {30, 30, 40, 40, 80, 80}},
       {4}, 3, {{15, 40, 80}, {23, 40, 80}, {30, 40, 80}}, {{3, 2, 0}}, {3}},
      // A single source row enlarged: every destination row is that row.
      {"enlarge_1_to_5", {1, 1}, {1, 5}, {{42}}, {1}, 2,
       {{42}, {42}, {42}, {42}, {42}}, {{2, 1, 0}, {2, 3, 0}, {1, 4, 0}}, {5}},
      {"enlarge_1_to_5_empty_chunk_and_surplus", {1, 1}, {1, 5}, {{42}, {7}, {9}}, {0, 3, 0}, 3,
       {{42}, {42}, {42}, {42}, {42}}, {{3, 2, 1}, {2, 4, 1}}, {0, 5, 5}},
      {"enlarge_1x1_to_3x2", {1, 1}, {3, 2}, {{42}}, {1}, 4, {{42, 42, 42}, {42, 42, 42}}, {{2, 1, 0}}, {2}},
  };
  // clang-format on
}

// Channel 0 carries the case's bytes; channels 1 and 2 are 0 and 255, which
// every path must leave as they are.
Image Source(const VerticalCase& c) {
  Image img(c.src.width, int32_t(c.fed.size()));
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) {
      img.At(x, y, 0) = c.fed[size_t(y)][size_t(x)];
      img.At(x, y, 1) = 0;
      img.At(x, y, 2) = 255;
    }
  }
  return img;
}

Rows Channel0(const std::vector<uint8_t>& bytes, int32_t width) {
  Rows rows;
  const size_t stride = size_t(width) * 3;
  for (size_t at = 0; at + stride <= bytes.size(); at += stride) {
    std::vector<uint8_t> row;
    for (int32_t x = 0; x < width; ++x) {
      row.push_back(bytes[at + size_t(x) * 3]);
      EXPECT_EQ(bytes[at + size_t(x) * 3 + 1], 0) << "channel 1 of pixel " << x;
      EXPECT_EQ(bytes[at + size_t(x) * 3 + 2], 255) << "channel 2 of pixel " << x;
    }
    rows.push_back(row);
  }
  return rows;
}

class Vertical : public ::testing::TestWithParam<std::tuple<VerticalCase, bool>> {};

void CheckCase(const VerticalCase& c, bool bottomUp, UScale::Kernels kernels) {
  RecordingScaler scaler;
  scaler.SetKernels(kernels);
  const BandLayout layout{c.bandRows, bottomUp ? 3 : 0, bottomUp};
  const RunResult r =
      RunScaler(scaler, Geometry{c.src, c.dst}, Source(c), FeedPlan{c.chunks, 0}, layout);
  ASSERT_EQ(r.setupResult, 0);

  Rows out;
  ASSERT_EQ(r.handovers.size(), c.bands.size());
  for (size_t b = 0; b < c.bands.size(); ++b) {
    SCOPED_TRACE("band " + std::to_string(b));
    const Handover& h = r.handovers[b];
    EXPECT_EQ(h.topOffset, 0);
    EXPECT_EQ(h.rowStep, bottomUp ? -(c.dst.width * 3 + 3) : c.dst.width * 3);
    EXPECT_EQ(h.width, c.dst.width);
    EXPECT_EQ(h.rows, c.bands[b].rows);
    EXPECT_EQ(h.dstRowIndex, c.bands[b].dstRowIndex);
    EXPECT_EQ(h.chunk, c.bands[b].chunk);
    for (auto& row : Channel0(h.bytes, c.dst.width)) out.push_back(row);
  }
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(r.dstRowIndexAfterChunk, c.dstRowIndexAfterChunk);
  if (!c.bandAtEnd.empty()) {
    std::vector<uint8_t> written = r.bandAtEnd;
    written.resize(c.bandAtEnd.size() * size_t(c.dst.width) * 3);
    EXPECT_EQ(Channel0(written, c.dst.width), c.bandAtEnd);
  }
  EXPECT_TRUE(r.MemoryIntact());
}

TEST_P(Vertical, GivesTheKnownRowsAndBands) {
  for (const UScale::Kernels k : kAllKernels) {
    SCOPED_TRACE(KernelsName(k));
    CheckCase(std::get<0>(GetParam()), std::get<1>(GetParam()), k);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Vertical,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_bottom_up" : "_top_down");
                         });

// The state that the worked enlargement leaves behind, and that later rows
// change nothing once the image is complete.
TEST(Vertical, CompleteImageIgnoresFurtherChunks) {
  for (const UScale::Kernels kernels : kAllKernels) {
    for (const bool reduce : {false, true}) {
      SCOPED_TRACE(std::string(reduce ? "reduce 7 to 3, " : "enlarge 3 to 7, ") +
                   KernelsName(kernels));
      const Geometry g = reduce ? Geometry{{1, 7}, {1, 3}} : Geometry{{1, 3}, {1, 7}};
      RecordingScaler scaler;
      scaler.SetKernels(kernels);
      const Image src = ConstantImage(1, g.src.height + 4, 9, 9, 9);
      const RunResult r =
          RunScaler(scaler, g, src, FeedPlan{{g.src.height, 2, 0, 2}, 0}, BandLayout{4, 0, false});
      ASSERT_EQ(r.setupResult, 0);
      EXPECT_EQ(r.dstRowIndexAfterChunk, (std::vector<int32_t>(4, g.dst.height)));
      for (const Handover& h : r.handovers) EXPECT_EQ(h.chunk, 0);
      if (!reduce) {
        EXPECT_EQ(scaler.State().srcRowsRead, 3);
        EXPECT_EQ(scaler.State().firstRow, 0);
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::test
