// UScale's vertical steps: FeedRows, the enlargement and the reduction, and
// the row writer. They are the one copy of the vertical bookkeeping (weights,
// error sums, carries, the band), whichever row operations (row_ops.h) the
// job runs on.
#include "scaler/row_ops.h"
#include "scaler/uscale.h"

namespace tarnwick {

void UScale::ChooseRowOperations() {
  if (fast_ && fast_->reduction == fast::Reduction::kBoxSums) {
    feed_ = &UScale::FeedWith<BoxSumRows>;
  } else if (fast_ && fast_->reduction == fast::Reduction::kTapSums) {
    feed_ = &UScale::FeedWith<TapSumRows>;
  } else if (fast_ && fast_->reduction == fast::Reduction::kDenseSums) {
    feed_ = &UScale::FeedWith<DenseSumRows>;
  } else if (fast_) {
    feed_ = &UScale::FeedWith<FastRows>;
  } else if (wideAccum_) {
    feed_ = &UScale::FeedWith<WideSumRows>;
  } else {
    feed_ = &UScale::FeedWith<PlainRows>;
  }
}

int32_t UScale::FeedRows(int32_t count) {
  (this->*feed_)(count);
  return 0;
}

template <class Rows>
void UScale::FeedWith(int32_t count) {
  Rows rows(*this);
  if (dyDelta < 0) {
    for (int32_t i = 0; i < count; ++i) ReduceStep(rows);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    EnlargeStep(rows, i + 1 < count ? SourceRow::kStaysReadable : SourceRow::kLastOfCall);
  }
  // The last destination row lies on the last source row, which has no row
  // below it to trigger it: one more step writes it from the older row. The
  // newer row's weight there is 0 (or the heights are equal and it is not
  // blended at all).
  if (dstRowIndex == dstMaxY && firstRow == 0) {
    srcRowsRead = srcMaxY;
    const bool weightless = dyDelta == 0 || vWeight == 0;
    EnlargeStep(rows, weightless ? SourceRow::kWeightless : SourceRow::kLastOfCall);
  }
}

template <class Rows>
void UScale::EnlargeStep(Rows& rows, SourceRow source) {
  if (srcRowsRead > srcMaxY) return;
  rows.PassNewer(srcRow, source);
  if (firstRow == 1) {
    // The first source row only becomes the older row of the first blend.
    rows.Swap();
    AdvanceSource();
    // A source of one row has no second row to blend with: every destination
    // row is that row.
    while (srcMaxY == 0 && dstMaxY > 0 && dstRowIndex <= dstMaxY) {
      rows.CopyOlder(dstRow);
      CommitRow();
      dstRowIndex += 1;
    }
  } else {
    while (dstRowIndex <= dstMaxY) {
      rows.Blend(dstRow, vWeight);
      CommitRow();
      vError += srcMaxY;
      vWeight += vStepTable[dstRowIndex];
      dstRowIndex += 1;
      if (vError >= dstMaxY) {
        // Past the newer source row: it becomes the older one.
        vError -= dstMaxY;
        vWeight -= fracOne;
        if (vWeight < 0) vWeight = 0;
        rows.Swap();
        AdvanceSource();
        break;
      }
      // Rounding can carry the weight a unit past the newer row.
      if (vWeight > fracOne) vWeight = fracOne;
    }
  }
  srcRowsRead += 1;
  firstRow = 0;
}

template <class Rows>
void UScale::ReduceStep(Rows& rows) {
  if (dstRowIndex > dstMaxY) return;
  if (vCarry != 0) {
    vRemain -= vCarry;
    vCarry = 0;
    vFirst = 0;
  }
  if (vRemain >= fracOne) {
    rows.AddWhole(srcRow, vFirst);
    vRemain -= fracOne;
  } else {
    // A row straddling two destination rows is split by the part on each side.
    vCarry = fracOne - vRemain;
    rows.Split(srcRow, vRemain, vCarry);
    vRemain = 0;
  }
  AdvanceSource();
  vFirst = 0;
  if (vRemain != 0) return;

  WriteRow(rows, vStep);
  rows.StartNextRow(vCarry != 0);
  vStep = vRemain = *vStepCursor++;
  vFirst = 1;
}

template <class Rows>
void UScale::WriteRow(Rows& rows, int32_t divisor) {
  rows.Divide(dstRow, divisor);
  CommitRow();
  dstRowIndex += 1;
}

void UScale::AdvanceSource() {
  // After the chunk's last row the position rests on its first row.
  if (++srcRowIndex >= srcChunkRows) {
    srcRowIndex = 0;
    srcRow = srcBase;
  } else {
    srcRow += srcRowStep;
  }
}

void UScale::CommitRow() {
  bandRowsFilled += 1;
  if (bandRowsFilled >= bandRows || dstRowIndex >= dstMaxY) {
    OutputBand(dstMaxX + 1, bandRowsFilled);
    dstRow = bandStart;
    bandRowsFilled = 0;
  } else {
    dstRow += dstRowStep;
  }
}

}  // namespace tarnwick
