// The part of a band blit that can reach the printable area.
//
// A band of w x r pixels, magnified by an integer factor, may lie far outside
// the page: the placement allows edges anywhere in 32-bit coordinates. GDI
// does not draw such blits faithfully (an extent times its source extent
// beyond 2^31 draws nothing under Wine; real drivers limit device
// coordinates), so the band sink hands it only what lies on the page. Along
// each axis the visible device pixels are split at whole source pixels into
// at most three spans: a source pixel of which only a part is visible, the
// source pixels that are wholly visible, and a partly visible last one. A
// partly visible source pixel is blitted alone onto its visible part, which
// is the same colour the full blit gives there. So every destination
// coordinate and extent stays within [0, page size], and each visible pixel
// gets exactly the source pixel that the full blit would give it.
#pragma once

#include <cstdint>

namespace tarnwick {

struct BandSpan {
  int32_t src;       // first source pixel
  int32_t srcCount;  // source pixels
  int32_t dst;       // first device pixel, within [0, limit)
  int32_t dstCount;  // device pixels: srcCount x factor, or fewer for a partly visible pixel
};

// Up to three spans of one axis, in device order; the number of spans, 0 when
// nothing of the band is on the page. `origin` is the band's first device
// pixel, `count` its source pixels (>= 0), `factor` (>= 1) the device pixels
// of each, `limit` the page's size along the axis.
int ClipBandAxis(int64_t origin, int32_t count, int32_t factor, int32_t limit, BandSpan spans[3]);

}  // namespace tarnwick
