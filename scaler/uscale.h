// UScale: the fixed-point image scaler.
//
// An image of 3-byte pixels goes in one source row at a time and comes out at
// another size: where an axis grows (or keeps its length) the scaler blends
// the two nearest pixels, where it shrinks it takes the mean over the area
// each output pixel covers. All positions and weights are whole numbers of
// 1/fracOne pixel. Output rows are written into a band that the caller
// attaches after Setup; OutputBand receives the band whenever it is full and
// once more after the image's final row. Pure C++: no system header, no JNI;
// its memory comes through the print backend's BlockAllocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/block_allocator.h"

namespace tarnwick {

namespace fast {
struct Plan;
}

// Left, top, right, bottom; right and bottom exclusive.
struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Where the scaler's row buffers and step tables come from when no backend
// gives them: calloc and free.
const BlockAllocator& DefaultBlockAllocator();

// The scaler's state, under the names the rest of the system knows it by.
// Only the scaler writes it; everyone else reads it through UScale::State().
// Units: px = pixels, fx = 1/fracOne of a source pixel or row.
struct ScalerState {
  int32_t* hStepTable = nullptr;         // dstMaxX + 2 entries, fx
  int32_t* vStepTable = nullptr;         // dstMaxY + 2 entries, fx
  const int32_t* vStepCursor = nullptr;  // next span the vertical reduction takes
  int32_t* accumRow = nullptr;           // (dstMaxX + 2) x 4 slots: accumulating or previous row
  int32_t* workRow = nullptr;            // (dstMaxX + 2) x 4 slots: the row being made
  const uint8_t* srcBase = nullptr;      // first row of the current chunk
  const uint8_t* srcRow = nullptr;       // current source row
  int32_t srcRowStep = 0;                // bytes
  int32_t srcPixelStep = 0;              // bytes (3 from Setup on)
  int32_t dstPixelStep = 0;              // bytes (3 from Setup on)
  int32_t srcRowIndex = 0;               // rows of the chunk consumed
  int32_t srcChunkRows = 0;              // rows in the chunk
  uint8_t* bandStart = nullptr;          // band's top row
  uint8_t* dstRow = nullptr;             // band row the next destination row goes to
  int32_t dstRowStep = 0;                // bytes from a band row to the one below it in the picture
  int32_t bandRowsFilled = 0;            // rows written into the current band
  int32_t bandRows = 0;                  // rows per band
  Rect dstRect{0, 0, 0, 0};              // destination rectangle as given to Setup
  int32_t fracBits = 7;                  // fraction bits of every fx quantity
  int32_t dxDelta = 0;                   // dstMaxX - srcMaxX: <0 reduce, 0 keep, >0 enlarge
  int32_t dyDelta = 0;                   // dstMaxY - srcMaxY
  int32_t firstRow = 1;                  // 1 until the enlargement took its first row
  int32_t fracOne = 0;                   // 128
  int32_t fracHalf = 0;                  // 64, the rounding term
  int32_t srcMaxX = 0;                   // source width - 1
  int32_t srcMaxY = 0;                   // source height - 1
  int32_t srcRowsRead = 0;               // rows taken by the enlargement
  int32_t dstMaxX = 0;                   // destination width - 1
  int32_t dstMaxY = 0;                   // destination height - 1
  int32_t vError = 0;       // error sum of the enlargement, steps of srcMaxY toward dstMaxY
  int32_t dstRowIndex = 0;  // destination rows written
  int32_t vWeight = 0;      // fx weight of the newer row, 0..fracOne
  int32_t vFirst = 1;       // 1: the next whole row stores rather than adds
  int32_t vStep = 0;        // fx span of the current destination row
  int32_t vRemain = 0;      // fx of vStep still owed
  int32_t vCarry = 0;       // fx of the last row that belongs to the next destination row
};

class UScale : private ScalerState {
 public:
  // Result of Setup when a buffer could not be allocated.
  static constexpr int32_t kOutOfMemory = -108;
  // Result of Setup for a geometry outside the limits below.
  static constexpr int32_t kBadGeometry = -1;

  // fracOne times a source size must stay below 2^31.
  static constexpr int32_t kMaxSourceSize = 16777215;
  // A row buffer of (width + 1) pixels at 16 bytes each is a 32-bit byte count.
  static constexpr int32_t kMaxDestinationWidth = 134217726;
  // A step table of (height + 1) entries at 4 bytes each is a 32-bit byte count.
  static constexpr int32_t kMaxDestinationHeight = 536870910;

  // Which implementation does the per-row work. All give the same bytes and
  // the same band handovers; kPlain reads as the algorithm reads and is the
  // reference for the others, which use tables built in Setup and SIMD:
  // kFastBaseline only the baseline instruction set (SSE2 on x86), kFast also
  // wider ones that the processor reports. Geometries whose sums need 64 bits
  // run plain whatever is asked.
  enum class Kernels { kPlain, kFastBaseline, kFast };

  UScale();
  explicit UScale(const BlockAllocator& allocator);
  virtual ~UScale();
  UScale(const UScale&) = delete;
  UScale& operator=(const UScale&) = delete;

  // The implementation that the next Setup chooses from (kFast unless set).
  void SetKernels(Kernels kernels) { kernels_ = kernels; }

  // Configures one scaling job: geometry, step tables, row buffers, and the
  // row operations that the vertical steps will use. Returns 0, kOutOfMemory
  // or kBadGeometry (holding no buffers in either case). Clears the band and
  // the chunk.
  virtual int32_t Setup(const Rect& src, const Rect& dst);

  // Takes a finished band: its width in pixels and the rows written into it
  // from its top (at least 1). The band is the one AttachBand gave; the base
  // discards it.
  virtual void OutputBand(int32_t width, int32_t rows);

  // Frees the row buffers and step tables; harmless when there are none.
  void Release();

  // Gives the job its band, after Setup: destination rows go to top, then
  // rowStep bytes further for each row down the picture (negative for a
  // bottom-up bitmap), and the band is handed over every `rows` rows.
  void AttachBand(uint8_t* top, int32_t rowStep, int32_t rows);

  // Runs a chunk of `rows` source rows, the first at `first` and each next
  // one rowStep bytes further, through the scaler. Returns 0. Does nothing
  // (and keeps no pointer) without Setup, a band, rows or a chunk.
  int32_t FeedChunk(const uint8_t* first, int32_t rowStep, int32_t rows);

  // Horizontal kernels: one source row into a row buffer (slots 1 to 3 of each
  // pixel). weight -1 writes byte scale, 0 writes byte scale times fracOne;
  // first stores, otherwise adds. Need a scaler that is set up.
  void InterpolateRow(const uint8_t* src, int32_t* target, int32_t weight, int32_t first);
  void AverageRow(const uint8_t* src, int32_t* target, int32_t weight, int32_t first);

  // The state, for reading.
  const ScalerState& State() const { return *this; }
  bool IsSetUp() const { return accumRow != nullptr; }
  // True when Setup chose the fast kernels for this job.
  bool UsesFastKernels() const { return fast_ != nullptr; }
  // Where the vertical reduction of this job keeps its sums: in the row
  // buffers (also when it does not reduce), in the fast kernels' box sums,
  // tap sums or dense sums (fast_kernels_reduce.h), or in the row buffers as
  // whole and edge sums (fast_kernels_wide.h).
  enum class ReductionSums { kRowBuffers, kBoxSums, kTapSums, kEdgeSums, kDenseSums };
  ReductionSums ReductionSumsInUse() const;

 private:
  // Row operations of the vertical steps (row_ops.h): the plain ones, the
  // plain ones with 64-bit vertical sums, the fast kernels', and the fast
  // kernels' with the reduction's box sums, tap sums or dense sums.
  class PlainRows;
  class WideSumRows;
  class FastRows;
  class BoxSumRows;
  class TapSumRows;
  class DenseSumRows;
  // What the enlargement may assume of the source row that a step takes.
  enum class SourceRow {
    kStaysReadable,  // until the next step of the same FeedRows call
    kLastOfCall,     // only during this step: its chunk may go after the call
    kWeightless,     // its blend weight is 0, so its bytes change no output
  };

  // The vertical steps (vertical.cpp), written once over the row operations.
  int32_t FeedRows(int32_t count);
  template <class Rows>
  void FeedWith(int32_t count);
  template <class Rows>
  void EnlargeStep(Rows& rows, SourceRow source);
  template <class Rows>
  void ReduceStep(Rows& rows);
  template <class Rows>
  void WriteRow(Rows& rows, int32_t divisor);
  void AdvanceSource();
  void CommitRow();
  // Picks FeedWith for this job's row operations.
  void ChooseRowOperations();

  void* AllocBlock(size_t bytes);
  void FreeBlock(void* block);
  void HorizontalPass(const uint8_t* src, int32_t* target, int32_t weight, int32_t first);
  // Builds the fast kernels' plan; false when its block could not be had.
  bool SetupFast();

  BlockAllocator allocator_;
  Kernels kernels_ = Kernels::kFast;
  // Sums of a destination row whose span passes the 32-bit range (more than
  // 65,793 source rows per destination row); null otherwise.
  int64_t* wideAccum_ = nullptr;
  // True when a horizontal span can pass the 32-bit range of the weight-0 sum.
  bool wideAverage_ = false;
  // The fast kernels' tables, one block, fixed once built (the row operations
  // read it as const); null on the plain path.
  fast::Plan* fast_ = nullptr;
  // The 16-bit column sums of the box-sum reduction (fast_kernels_reduce.h);
  // null unless the plan takes it.
  uint16_t* columnSums_ = nullptr;
  // FeedWith for the row operations that Setup chose.
  void (UScale::*feed_)(int32_t count) = nullptr;
};

}  // namespace tarnwick
