// The row operations of UScale's vertical steps (vertical.cpp). The steps keep
// all of the vertical bookkeeping; what they do to whole rows goes through one
// of these classes, which Setup picks for the job (ChooseRowOperations), so
// that FeedWith<Rows> is compiled once per class and no step asks per row.
//
// Every class offers the same calls. The enlargement works on two source rows,
// the older (above the destination rows being written) and the newer:
//   PassNewer(src, source)   src's horizontal pass becomes the newer row
//   Swap()                   the newer row becomes the older one
//   CopyOlder(out)           a destination row equal to the older row
//   Blend(out, weight)       a destination row between the two, weight fx of
//                            the newer row
// The reduction works on the sums of the destination row in progress:
//   AddWhole(src, first)     a source row inside the row's span, weight
//                            fracOne; first: store instead of add
//   Split(src, part, carry)  a source row across the span's end: part fx of it
//                            to these sums, carry fx kept for the next row
//   Divide(out, divisor)     the sums divided by the span, as bytes
//   StartNextRow(carried)    the kept part, if any, begins the next row's sums
//
// Private to the scaler: included by vertical.cpp only.
#pragma once

#include <cstring>
#include <utility>

#include "scaler/fast_kernels.h"
#include "scaler/uscale.h"

namespace tarnwick {

namespace rows {

// One destination row of area means: each channel sum divided by the span.
// The sums are not negative, so the division truncates downward to 0..255.
template <typename Sum>
void DivideRow(uint8_t* out, int32_t pixelStep, const Sum* sums, int32_t sumStride, int32_t pixels,
               int32_t divisor) {
  for (int32_t i = 0; i < pixels; ++i, sums += sumStride, out += pixelStep) {
    out[0] = uint8_t(sums[0] / divisor);
    out[1] = uint8_t(sums[1] / divisor);
    out[2] = uint8_t(sums[2] / divisor);
  }
}

// Slots 1 to 3 of each pixel of a row buffer, written as bytes.
inline void CopySlots(uint8_t* out, int32_t pixelStep, const int32_t* slots, int32_t pixels) {
  for (int32_t i = 0; i < pixels; ++i, slots += 4, out += pixelStep) {
    out[0] = uint8_t(slots[1]);
    out[1] = uint8_t(slots[2]);
    out[2] = uint8_t(slots[3]);
  }
}

}  // namespace rows

// The operations as the algorithm reads: the horizontal kernels write the
// row buffers' 32-bit slots; the enlargement keeps byte-scale rows in them,
// the reduction its sums in accumRow.
class UScale::PlainRows {
 public:
  explicit PlainRows(UScale& s) : s_(s) {}

  void PassNewer(const uint8_t* src, SourceRow) { s_.HorizontalPass(src, s_.workRow, -1, 1); }
  void Swap() { std::swap(s_.accumRow, s_.workRow); }
  void CopyOlder(uint8_t* out) {
    rows::CopySlots(out, s_.dstPixelStep, s_.accumRow, s_.dstMaxX + 1);
  }
  void Blend(uint8_t* out, int32_t weight) {
    // Equal heights: every destination row is a source row.
    if (s_.dyDelta == 0) {
      CopyOlder(out);
      return;
    }
    const int32_t* a = s_.accumRow;
    const int32_t* b = s_.workRow;
    const int32_t keep = s_.fracOne - weight;
    const int32_t half = s_.fracHalf;
    const int32_t bits = s_.fracBits;
    for (int32_t i = 0; i <= s_.dstMaxX; ++i, a += 4, b += 4, out += s_.dstPixelStep) {
      out[0] = uint8_t((a[1] * keep + b[1] * weight + half) >> bits);
      out[1] = uint8_t((a[2] * keep + b[2] * weight + half) >> bits);
      out[2] = uint8_t((a[3] * keep + b[3] * weight + half) >> bits);
    }
  }

  // The kernel adds a whole row into the sums itself, at weight 0.
  void AddWhole(const uint8_t* src, int32_t first) {
    s_.HorizontalPass(src, s_.accumRow, 0, first);
  }
  void Split(const uint8_t* src, int32_t part, int32_t carry) {
    s_.HorizontalPass(src, s_.workRow, -1, 1);
    int32_t* acc = s_.accumRow;
    int32_t* work = s_.workRow;
    for (int32_t i = 0; i <= s_.dstMaxX; ++i, acc += 4, work += 4) {
      for (int32_t slot = 1; slot <= 3; ++slot) {
        acc[slot] += work[slot] * part;
        work[slot] *= carry;
      }
    }
  }
  void Divide(uint8_t* out, int32_t divisor) {
    rows::DivideRow(out, s_.dstPixelStep, s_.accumRow + 1, 4, s_.dstMaxX + 1, divisor);
  }
  // workRow holds the kept part, or stale sums that the next whole row
  // stores over (vFirst is set again).
  void StartNextRow(bool) { Swap(); }

 protected:
  UScale& s_;
};

// The plain operations, with the reduction's sums in 64 bits (wideAccum_):
// for destination rows that span more than 65,793 source rows. workRow
// stages each source row; accumRow is not used by the reduction.
class UScale::WideSumRows : public PlainRows {
 public:
  explicit WideSumRows(UScale& s) : PlainRows(s) {}

  void AddWhole(const uint8_t* src, int32_t first) {
    s_.HorizontalPass(src, s_.workRow, 0, 1);
    AddToSums(1, first);
  }
  void Split(const uint8_t* src, int32_t part, int32_t carry) {
    s_.HorizontalPass(src, s_.workRow, -1, 1);
    AddToSums(part, 0);
    int32_t* work = s_.workRow;
    for (int32_t i = 0; i <= s_.dstMaxX; ++i, work += 4) {
      for (int32_t slot = 1; slot <= 3; ++slot) work[slot] *= carry;
    }
  }
  void Divide(uint8_t* out, int32_t divisor) {
    rows::DivideRow(out, s_.dstPixelStep, s_.wideAccum_, 3, s_.dstMaxX + 1, divisor);
  }
  void StartNextRow(bool carried) {
    if (carried) AddToSums(1, 1);
  }

 private:
  // The sums plus (first: replaced by) workRow times factor.
  void AddToSums(int32_t factor, int32_t first) {
    const int32_t* work = s_.workRow;
    int64_t* acc = s_.wideAccum_;
    for (int32_t i = 0; i <= s_.dstMaxX; ++i, work += 4, acc += 3) {
      for (int32_t c = 0; c < 3; ++c) acc[c] = (first ? 0 : acc[c]) + int64_t(work[c + 1]) * factor;
    }
  }
};

// The fast kernels' operations over the plan (fast_kernels.h), in the row
// buffers' memory. The enlargement keeps its two rows compact, 3 bytes per
// pixel, at the start of accumRow and workRow (swapped with them); with equal
// sizes the newer row may be the source row itself. The reduction keeps 16-bit
// sums there when the plan has them, else the plain slots. A kernel the plan
// does not cover runs plain on the same buffers.
class UScale::FastRows {
 public:
  // Built for each FeedRows call: the older row is then always the compact
  // one, since a row read in place is never the last of a call.
  explicit FastRows(UScale& s)
      : s_(s), plan_(*s.fast_), kernels_(*plan_.kernels), width_(s.dstMaxX + 1),
        older_(Compact(s.accumRow)), newer_(Compact(s.workRow)), narrow_(plan_.narrowSums),
        edge_(plan_.edgeSums), taps_(plan_.horizontal == fast::Horizontal::kAreaTaps) {}
  // Whole rows held back for their destination row are added before their
  // chunk may go.
  ~FastRows() { AddHeldRows(); }
  FastRows(const FastRows&) = delete;
  FastRows& operator=(const FastRows&) = delete;

  void PassNewer(const uint8_t* src, SourceRow source) {
    if (source == SourceRow::kWeightless) return;
    if (plan_.horizontal == fast::Horizontal::kCopy && s_.dyDelta == 0 &&
        source == SourceRow::kStaysReadable) {
      // Equal sizes: the row is its own pass, and it stays readable until
      // the next step, which this call brings too, has copied it to the band.
      newer_ = src;
      return;
    }
    uint8_t* work = Compact(s_.workRow);
    HorizontalPass(src, work);
    newer_ = work;
  }
  void Swap() {
    std::swap(s_.accumRow, s_.workRow);
    std::swap(older_, newer_);
  }
  void CopyOlder(uint8_t* out) { std::memcpy(out, older_, size_t(width_) * 3); }
  void Blend(uint8_t* out, int32_t weight) {
    // (x * 128 + 64) >> 7 is x: the end weights are copies (and equal
    // heights copy every row).
    if (s_.dyDelta == 0 || weight == 0) {
      CopyOlder(out);
    } else if (weight == fast::kFixedOne) {
      std::memcpy(out, newer_, size_t(width_) * 3);
    } else {
      kernels_.blendCompact(older_, newer_, weight, width_ * 3, out, 0);
    }
  }

  void AddWhole(const uint8_t* src, int32_t first) {
    if (narrow_) {
      kernels_.averageNarrow(plan_, src, Sums16(s_.accumRow), first != 0, 0);
    } else if (edge_) {
      // Held back (a destination row has at most kMaxEdgeWholeRows), so
      // that the kernels read the tables once for all rows of the
      // destination row. Before a whole row came at most a carry (less than
      // fracOne) and the row's whole rows before it.
      if (held_ == fast::kMaxEdgeWholeRows) AddHeldRows();
      if (held_ == 0) heldIndex_ = (s_.vStep - s_.vRemain) >> fast::kFixedBits;
      heldRows_[held_++] = src;
    } else if (taps_) {
      kernels_.averageSlots(plan_, src, s_.accumRow, true, first != 0, 0);
    } else {
      s_.HorizontalPass(src, s_.accumRow, 0, first);
    }
  }
  void Split(const uint8_t* src, int32_t part, int32_t carry) {
    if (narrow_ || edge_) {
      // A split row ends its destination row, whose division follows at once
      // in the same step: Divide makes and divides the sums in one pass.
      split_ = src;
      part_ = part;
      carry_ = carry;
    } else if (taps_) {
      kernels_.averageSplit(plan_, src, s_.accumRow, s_.workRow, part, carry, 0);
    } else {
      s_.HorizontalPass(src, s_.workRow, -1, 1);
      kernels_.splitSlots(s_.accumRow, s_.workRow, width_, part, carry, 0);
    }
  }
  void Divide(uint8_t* out, int32_t divisor) {
    fast::Reciprocal r{0, 0};
    if (edge_) {
      // The span less the split's part is the carry that the row began with
      // (less than fracOne), if any, and its whole rows; those not held back
      // are in the sums.
      const int32_t part = split_ ? part_ : 0;
      const fast::EdgeRow row{{heldRows_[0], heldRows_[1], heldRows_[2], heldRows_[3]},
                              held_,
                              ((divisor - part) >> fast::kFixedBits) - held_,
                              split_,
                              part,
                              carry_,
                              ((divisor - part) & (fast::kFixedOne - 1)) != 0,
                              divisor};
      kernels_.edgeRow(plan_, row, Sums16(s_.accumRow), Sums16(s_.workRow), out, 0);
      split_ = nullptr;
      held_ = 0;
    } else if (split_) {
      kernels_.averageNarrowSplitDivide(plan_, split_, Sums16(s_.accumRow), Sums16(s_.workRow),
                                        part_, carry_, divisor, out, 0);
      split_ = nullptr;
    } else if (narrow_) {
      kernels_.divideNarrow(Sums16(s_.accumRow), width_, divisor, out, 0);
    } else if (fast::MakeReciprocal(uint32_t(divisor), uint64_t(255) * uint32_t(divisor),
                                    fast::ReciprocalShift(uint32_t(divisor)), &r)) {
      kernels_.divideSlots(s_.accumRow, width_, divisor, r, out, 0);
    } else {
      // The reciprocal is not exact for these sums: divide one by one.
      rows::DivideRow(out, 3, s_.accumRow + 1, 4, width_, divisor);
    }
  }
  // The whole and edge sums stay where they are: the next row's first whole
  // row stores over the one, the other holds the carry.
  void StartNextRow(bool) {
    if (!edge_) std::swap(s_.accumRow, s_.workRow);
  }

 protected:
  static uint8_t* Compact(int32_t* buffer) { return reinterpret_cast<uint8_t*>(buffer); }

  // Whole rows 0 and 1 of a destination row go to the whole sums, rows 2
  // and 3 to the second ones (fast::EdgeRow).
  void AddHeldRows() {
    for (int32_t r = 0; r < held_; ++r) {
      const int32_t index = heldIndex_ + r;
      uint16_t* sums = Sums16(s_.accumRow) + (index >= 2 ? fast::SecondWholeSums(width_) : 0);
      kernels_.averageNarrow(plan_, heldRows_[r], sums, index % 2 == 0, 0);
    }
    held_ = 0;
  }
  static uint16_t* Sums16(int32_t* buffer) { return reinterpret_cast<uint16_t*>(buffer); }

  // The source row at destination width into a compact row.
  void HorizontalPass(const uint8_t* src, uint8_t* target) {
    switch (plan_.horizontal) {
      case fast::Horizontal::kCopy: std::memcpy(target, src, size_t(width_) * 3); break;
      case fast::Horizontal::kInterpolate:
        kernels_.interpolateCompact(plan_, src, target, 0);
        break;
      case fast::Horizontal::kAreaTaps: kernels_.averageCompact(plan_, src, target, 0); break;
      case fast::Horizontal::kAreaPlain:
        // target is the compact form of workRow itself; the conversion runs
        // forward and never overtakes the slots it reads.
        s_.AverageRow(src, s_.workRow, -1, 1);
        fast::SlotsToCompact(s_.workRow, width_, target);
        break;
    }
  }

  UScale& s_;
  const fast::Plan& plan_;
  const fast::KernelTable& kernels_;
  const int32_t width_;
  const uint8_t* older_;  // where the older row's bytes are read
  const uint8_t* newer_;  // where the newer row's bytes are read
  const bool narrow_;     // the reduction's sums are 16-bit
  const bool edge_;       // they are whole and edge sums (fast_kernels_wide.h)
  const bool taps_;       // the plan's area taps serve the reduction's rows
  // The narrow sums' split row whose Divide is due, and its parts.
  const uint8_t* split_ = nullptr;
  int32_t part_ = 0;
  int32_t carry_ = 0;
  // The whole rows of the edge sums held back, and the index of the first
  // of them among its destination row's whole rows.
  const uint8_t* heldRows_[fast::kMaxEdgeWholeRows] = {};
  int32_t held_ = 0;
  int32_t heldIndex_ = 0;
};

// The reduction over box sums (fast_kernels_reduce.h): each whole source row
// adds its bytes to 16-bit column sums, which are taken across once per
// destination row. Setup chooses it only where every vertical span is a
// whole number of source rows, so no row is ever split; the enlargement's
// operations are FastRows' and never run.
class UScale::BoxSumRows : public UScale::FastRows {
 public:
  explicit BoxSumRows(UScale& s) : FastRows(s), sums_(s.columnSums_) {}

  void AddWhole(const uint8_t* src, int32_t first) {
    kernels_.boxAddRow(plan_.box, src, sums_, first != 0, 0);
  }
  void Split(const uint8_t*, int32_t, int32_t) {}
  // The divisor is the span, m rows of fracOne: the block's divisor n * m is
  // the plan's.
  void Divide(uint8_t* out, int32_t) { kernels_.boxDivide(plan_.box, sums_, out, 0); }
  // The next row's first AddWhole stores over the sums.
  void StartNextRow(bool) {}

 private:
  uint16_t* const sums_;
};

// The reduction over tap sums (fast_kernels_reduce.h), 16-bit sums in the row
// buffers in the byte-tap groups' order: accumRow the row in progress,
// workRow the kept part of a split row, swapped as the plain sums are. A
// split row always ends its destination row, whose division follows at
// once in the same step: Split leaves that row to Divide, which makes and
// divides its sums in one pass.
class UScale::TapSumRows : public UScale::FastRows {
 public:
  explicit TapSumRows(UScale& s) : FastRows(s) {}

  void AddWhole(const uint8_t* src, int32_t first) {
    kernels_.tapsAddWhole(plan_, src, Sums16(s_.accumRow), first != 0);
  }
  void Split(const uint8_t* src, int32_t part, int32_t) {
    split_ = src;
    part_ = part;
  }
  void Divide(uint8_t* out, int32_t divisor) {
    if (split_) {
      kernels_.tapsSplitDivide(plan_, split_, Sums16(s_.accumRow), Sums16(s_.workRow), part_,
                               divisor, out);
      split_ = nullptr;
    } else {
      kernels_.tapsDivide(plan_, Sums16(s_.accumRow), divisor, out);
    }
  }
};

// The reduction over dense sums (fast_kernels_reduce.h): 16-bit sums in the
// row buffers, one lane per output byte, accumRow the row in progress and
// workRow the kept part of a split row, swapped as the plain sums are. As
// with the tap sums, Divide makes and divides the sums of a split row's
// destination row in one pass.
class UScale::DenseSumRows : public UScale::FastRows {
 public:
  explicit DenseSumRows(UScale& s) : FastRows(s) {}

  void AddWhole(const uint8_t* src, int32_t first) {
    kernels_.denseAddWhole(plan_, src, Sums16(s_.accumRow), first != 0);
  }
  void Split(const uint8_t* src, int32_t part, int32_t carry) {
    split_ = src;
    part_ = part;
    carry_ = carry;
  }
  void Divide(uint8_t* out, int32_t divisor) {
    if (split_) {
      kernels_.denseSplitDivide(plan_, split_, Sums16(s_.accumRow), Sums16(s_.workRow), part_,
                                carry_, divisor, out);
      split_ = nullptr;
    } else {
      kernels_.denseDivide(plan_, Sums16(s_.accumRow), divisor, out);
    }
  }
};

}  // namespace tarnwick
