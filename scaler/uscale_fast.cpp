// UScale's fast path: FeedRows, EnlargeStep and ReduceStep as the plain path
// runs them, field for field and band for band, with the row work done by the
// kernels of fast_kernels.h over the plan that Setup built.
//
// The vertical enlargement keeps its two horizontal rows compact (3 bytes per
// pixel) inside accumRow and workRow, swapped with them; the vertical
// reduction keeps its sums in 16 bits there when every row span allows it,
// and otherwise the plain values in the plain slots, so that a horizontal
// kernel the plan does not cover can run plain on the same state.
#include <algorithm>
#include <cstring>
#include <utility>

#include "scaler/fast_kernels.h"
#include "scaler/uscale.h"

namespace tarnwick {

bool UScale::SetupFast() {
  // Sums that need 64 bits stay on the plain path.
  if (wideAccum_ || wideAverage_) return true;
  int32_t maxRowSpan = 0;
  if (dyDelta < 0) {
    for (int32_t j = 0; j <= dstMaxY; ++j) maxRowSpan = std::max(maxRowSpan, vStepTable[j]);
  }
  const fast::Geometry g{
      srcMaxX + 1, dstMaxX + 1, hStepTable, dyDelta >= 0, kernels == Kernels::kFast, maxRowSpan};
  fast::PlanShape shape;
  void* block = AllocBlock(fast::PlanBytes(g, &shape));
  if (!block) return false;
  fast_ = fast::BuildPlan(block, g, shape);
  if (dyDelta >= 0) {
    fast_->accum = reinterpret_cast<uint8_t*>(accumRow);
    fast_->work = reinterpret_cast<uint8_t*>(workRow);
    fast_->accumSource = fast_->accum;
    fast_->workSource = fast_->work;
  } else if (fast_->narrowSums) {
    fast_->narrowAccum = reinterpret_cast<uint16_t*>(accumRow);
    fast_->narrowWork = reinterpret_cast<uint16_t*>(workRow);
  }
  return true;
}

// The plan assumes 3-byte pixel steps. Should a caller use others, the image
// goes on plain from the same state: the enlargement's older row, or the
// reduction's 16-bit sums, widen into accumRow's slots, where the plain path
// keeps them (workRow holds nothing that the plain path reads before
// writing it).
void UScale::DropFastPlan() {
  // In place, from the last pixel down: pixel i's slots (bytes 16i to 16i+15)
  // cover only compact or narrow values of pixels i and above, already moved.
  int32_t* slots = accumRow;
  if (fast_->narrowAccum) {
    // Read through bytes: the same memory becomes 32-bit slots.
    const uint8_t* sums = reinterpret_cast<const uint8_t*>(fast_->narrowAccum);
    for (int32_t i = dstMaxX; i >= 0; --i) {
      uint16_t c[3];
      std::memcpy(c, sums + 8 * size_t(i), sizeof c);
      slots[4 * i] = 0;
      slots[4 * i + 1] = c[0];
      slots[4 * i + 2] = c[1];
      slots[4 * i + 3] = c[2];
    }
  }
  // An image whose rows are all taken reads its older row no more (and it
  // may lie in a chunk that is gone); otherwise that row is a compact row.
  if (dyDelta >= 0 && firstRow == 0 && srcRowsRead <= srcMaxY) {
    const uint8_t* row = fast_->accumSource;
    for (int32_t i = dstMaxX; i >= 0; --i) {
      const int32_t c0 = row[3 * i], c1 = row[3 * i + 1], c2 = row[3 * i + 2];
      slots[4 * i] = 0;
      slots[4 * i + 1] = c0;
      slots[4 * i + 2] = c1;
      slots[4 * i + 3] = c2;
    }
  }
  FreeBlock(fast_);
  fast_ = nullptr;
}

void UScale::FeedRowsFast(int32_t count) {
  if (srcPixelStep != 3 || dstPixelStep != 3) {
    DropFastPlan();
    FeedRows(count);
    return;
  }
  if (dyDelta < 0) {
    for (int32_t i = 0; i < count; ++i) ReduceStepFast();
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    fast_->lastOfCall = i == count - 1;
    EnlargeStepFast();
  }
  fast_->lastOfCall = true;
  if (dstRowIndex == dstMaxY && firstRow == 0) {
    srcRowsRead = srcMaxY;
    // The last row is accum blended with the newer row at vWeight: with
    // equal heights or a weight of 0 the newer row's pass changes no byte.
    fast_->skipNextPass = dyDelta == 0 || vWeight == 0;
    EnlargeStepFast();
    fast_->skipNextPass = false;
  }
}

void UScale::HorizontalPassFast(const uint8_t* src, uint8_t* target) {
  const fast::Plan& plan = *fast_;
  switch (plan.horizontal) {
    case fast::Horizontal::kCopy: std::memcpy(target, src, size_t(dstMaxX + 1) * 3); break;
    case fast::Horizontal::kInterpolate: fast::InterpolateCompact(plan, src, target); break;
    case fast::Horizontal::kAreaTaps: fast::AverageCompact(plan, src, target); break;
    case fast::Horizontal::kAreaPlain:
      // target is the compact form of workRow itself; narrowing runs forward
      // and never overtakes the slots it reads.
      AverageRow(src, workRow, -1, 1);
      fast::SlotsToCompact(workRow, dstMaxX + 1, target);
      break;
  }
}

void UScale::SwapRowsFast() {
  std::swap(accumRow, workRow);
  std::swap(fast_->accum, fast_->work);
  std::swap(fast_->accumSource, fast_->workSource);
}

void UScale::EnlargeStepFast() {
  if (srcRowsRead > srcMaxY) return;
  fast::Plan& plan = *fast_;
  const int32_t rowBytes = (dstMaxX + 1) * 3;
  if (!plan.skipNextPass) {
    if (plan.horizontal == fast::Horizontal::kCopy && dyDelta == 0 && !plan.lastOfCall) {
      // Equal sizes: the row is its own pass, and it stays readable until the
      // next row, which this call brings too, has copied it into the band.
      plan.workSource = srcRow;
    } else {
      HorizontalPassFast(srcRow, plan.work);
      plan.workSource = plan.work;
    }
  }
  if (firstRow == 1) {
    SwapRowsFast();
    AdvanceSource();
    // A source of one row: every destination row is that row.
    if (srcMaxY == 0 && dstMaxY > 0) {
      while (dstRowIndex <= dstMaxY) {
        std::memcpy(dstRow, plan.accumSource, size_t(rowBytes));
        CommitRow();
        dstRowIndex += 1;
      }
    }
  } else {
    while (dstRowIndex <= dstMaxY) {
      fast::BlendCompact(plan.accumSource, plan.workSource, dyDelta == 0 ? 0 : vWeight, rowBytes,
                         dstRow, plan.avx2);
      CommitRow();
      vError += srcMaxY;
      vWeight += vStepTable[dstRowIndex];
      dstRowIndex += 1;
      if (vError >= dstMaxY) {
        vError -= dstMaxY;
        vWeight -= fracOne;
        if (vWeight < 0) vWeight = 0;
        SwapRowsFast();
        AdvanceSource();
        break;
      }
      if (vWeight > fracOne) vWeight = fracOne;
    }
  }
  srcRowsRead += 1;
  firstRow = 0;
}

void UScale::ReduceStepFast() {
  if (dstRowIndex > dstMaxY) return;
  fast::Plan& plan = *fast_;
  const bool taps = plan.horizontal == fast::Horizontal::kAreaTaps;
  const bool narrow = plan.narrowAccum != nullptr;
  if (vCarry != 0) {
    vRemain -= vCarry;
    vCarry = 0;
    vFirst = 0;
  }
  if (vRemain >= fracOne) {
    if (narrow) {
      fast::AverageNarrow(plan, srcRow, plan.narrowAccum, vFirst != 0);
    } else if (taps) {
      fast::AverageSlots(plan, srcRow, accumRow, 0, vFirst != 0);
    } else {
      HorizontalPass(srcRow, accumRow, 0, vFirst);
    }
    AdvanceSource();
    vRemain -= fracOne;
  } else {
    vCarry = fracOne - vRemain;
    if (narrow) {
      fast::AverageNarrowSplit(plan, srcRow, plan.narrowAccum, plan.narrowWork, vRemain, vCarry);
    } else if (taps) {
      fast::AverageSplit(plan, srcRow, accumRow, workRow, vRemain, vCarry);
    } else {
      HorizontalPass(srcRow, workRow, -1, 1);
      fast::SplitSlots(accumRow, workRow, dstMaxX + 1, vRemain, vCarry);
    }
    AdvanceSource();
    vRemain = 0;
  }
  vFirst = 0;
  if (vRemain != 0) return;

  if (narrow) {
    fast::DivideNarrowToBytes(plan.narrowAccum, dstMaxX + 1, vStep, dstRow, plan.avx2);
    CommitRow();
    dstRowIndex += 1;
    std::swap(plan.narrowAccum, plan.narrowWork);
  } else if (fast::DivideSlotsToBytes(accumRow, dstMaxX + 1, vStep, dstRow, plan.avx2)) {
    CommitRow();
    dstRowIndex += 1;
  } else {
    WriteRow(accumRow, vStep);
  }
  std::swap(accumRow, workRow);
  vStep = vRemain = *vStepCursor++;
  vFirst = 1;
}

}  // namespace tarnwick
