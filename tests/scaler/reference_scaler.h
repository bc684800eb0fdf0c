// A slow, independent model of what UScale must produce, written from the
// row-mapping rules rather than from the scaler's walks: positions and spans
// come from closed forms, every sum is 64-bit, and nothing is incremental.
//
// Horizontally: linear interpolation at position i * srcMax / dstMax with the
// fraction rounded half up to 1/128 when widening or keeping the width; the
// area mean over the span C(i)..C(i+1) when narrowing, with
// C(i) = floor((2 i T + D) / (2 D)), T = 128 * source width, D = destination
// width. Vertically: the blend of two horizontally resampled rows (already
// bytes) when growing, and the area mean over C(k)..C(k+1) when shrinking,
// where a source row lying wholly inside the span brings its fine-scale value
// (the horizontal mean keeps 7 fraction bits) and a straddling row its byte
// value times each part.
#pragma once

#include <cstdint>
#include <vector>

#include "scaler_harness.h"

namespace tarnwick::test {

// The step table that Setup builds for one axis: last indices a (source) and
// b (destination); b + 2 entries, the spare one included.
std::vector<int32_t> ReferenceStepTable(int32_t a, int32_t b);

// Sum of the first i entries of that table, in closed form.
int64_t ReferenceStepPrefix(int32_t a, int32_t b, int64_t i);

// One source row resampled to dstWidth pixels, 3 values per pixel. fine:
// the weight-0 scale (byte scale times 128, the area mean keeping 7 fraction
// bits); otherwise byte scale.
std::vector<int64_t> ReferenceRow(const uint8_t* row, int32_t srcWidth, int32_t dstWidth,
                                  bool fine);

// The whole destination image. source.height must be the geometry's height.
Image ReferenceScale(const Image& source, Size dst);

// The source row during whose step destination row j is written.
int32_t ReferenceWriterRow(const Geometry& g, int32_t j);

struct ExpectedBand {
  int32_t firstRow;
  int32_t rows;
  int32_t writer;  // source row whose step hands the band over
};

// The bands handed over when rowsFed source rows have been fed.
std::vector<ExpectedBand> ReferenceBands(const Geometry& g, int32_t bandRows, int32_t rowsFed);

// Index of the (non-empty) chunk that delivers source row r.
int32_t ChunkOfRow(const std::vector<int32_t>& chunks, int32_t r);

}  // namespace tarnwick::test
