// UScale: the fixed-point image scaler.
//
// It resamples an image of 3-byte pixels from a source size to a destination
// size, one source row at a time: linear interpolation on an axis that grows or
// keeps its size, area averaging on an axis that shrinks. Positions, spans and
// weights are integers in units of 1/fracOne of a source pixel (or row).
// Finished destination rows go into a band that the caller provides; the band
// is handed to OutputBand when it is full and when the image's last row has
// been written. Pure C++: no platform header, no JNI.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Where the scaler's row buffers and step tables come from. Blocks must be
// zero-filled and stay put until freed. The default uses calloc and free.
struct BlockAllocator {
  void* (*alloc)(size_t bytes, void* context);  // zero-filled, or null
  void (*free)(void* block, void* context);
  void* context;
};
const BlockAllocator& DefaultBlockAllocator();

class UScale {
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

  // Which implementation runs the per-row work. All give the same bytes and
  // the same band handovers; kPlain reads as the algorithm reads and is the
  // reference for the others, which use tables built in Setup and SIMD:
  // kFastBaseline only the baseline instruction set (SSE2 on x86), kFast also
  // wider ones that the processor reports. Read by Setup; geometries whose
  // sums need 64 bits run plain.
  enum class Kernels { kPlain, kFastBaseline, kFast };
  Kernels kernels = Kernels::kFast;

  UScale();
  explicit UScale(const BlockAllocator& allocator);
  virtual ~UScale();
  UScale(const UScale&) = delete;
  UScale& operator=(const UScale&) = delete;

  // Configures one scaling job: geometry, step tables, row buffers. Returns 0,
  // kOutOfMemory (holding no buffers) or kBadGeometry (holding no buffers).
  // Expects a scaler that holds no buffers.
  virtual int32_t Setup(const Rect& src, const Rect& dst);

  // Takes a finished band: its top row, the row step in bytes, its width in
  // pixels and the rows written into it (at least 1). The base discards it.
  virtual void OutputBand(uint8_t* bandTop, int32_t rowStep, int32_t width, int32_t rows);

  // Frees the row buffers and step tables; harmless when there are none.
  void Release();

  // Runs count rows of the current chunk (the source fields) through the
  // scaler. Returns 0. Does nothing on a scaler that is not set up.
  int32_t FeedRows(int32_t count);

  // Horizontal kernels: one source row into a row buffer (slots 1 to 3 of each
  // pixel). weight -1 writes byte scale, 0 writes byte scale times fracOne;
  // first stores, otherwise adds.
  void InterpolateRow(const uint8_t* src, int32_t* target, int32_t weight, int32_t first);
  void AverageRow(const uint8_t* src, int32_t* target, int32_t weight, int32_t first);

  // Vertical steps, one source row each.
  void EnlargeStep();
  void ReduceStep();
  void AdvanceSource();
  void CommitRow();
  void WriteRow(const int32_t* buffer, int32_t divisor);

  bool IsSetUp() const { return accumRow != nullptr; }
  // True when Setup chose the fast kernels for this job.
  bool UsesFastKernels() const { return fast_ != nullptr; }

  // Scaler state. Units: px = pixels, fx = 1/fracOne of a source pixel or row.
  int32_t* hStepTable;         // dstMaxX + 2 entries, fx
  int32_t* vStepTable;         // dstMaxY + 2 entries, fx
  const int32_t* vStepCursor;  // next span the vertical reduction takes
  int32_t* accumRow;           // (dstMaxX + 2) x 4 slots: accumulating or previous row
  int32_t* workRow;            // (dstMaxX + 2) x 4 slots: the row being made
  const uint8_t* srcBase;      // first row of the current chunk
  const uint8_t* srcRow;       // current source row
  int32_t srcRowStep;          // bytes
  int32_t srcPixelStep;        // bytes (3)
  int32_t dstPixelStep;        // bytes (3)
  int32_t srcRowIndex;         // rows of the chunk consumed
  int32_t srcChunkRows;        // rows in the chunk
  uint8_t* bandStart;          // band's top row
  uint8_t* dstRow;             // band row the next destination row goes to
  int32_t dstRowStep;          // bytes, down the picture (negative for a bottom-up DIB)
  int32_t bandRowsFilled;      // rows written into the current band
  int32_t bandRows;            // rows per band
  Rect dstRect;                // destination rectangle as given to Setup
  int32_t fracBits;            // 7
  int32_t dxDelta;             // dstMaxX - srcMaxX: <0 reduce, 0 keep, >0 enlarge
  int32_t dyDelta;             // dstMaxY - srcMaxY
  int32_t firstRow;            // 1 until the enlargement took its first row
  int32_t fracOne;             // 128
  int32_t fracHalf;            // 64, the rounding term
  int32_t srcMaxX;             // source width - 1
  int32_t srcMaxY;             // source height - 1
  int32_t srcRowsRead;         // rows taken by the enlargement
  int32_t dstMaxX;             // destination width - 1
  int32_t dstMaxY;             // destination height - 1
  int32_t vError;              // error sum of the enlargement, steps of srcMaxY toward dstMaxY
  int32_t dstRowIndex;         // destination rows written
  int32_t vWeight;             // fx weight of the newer row, 0..fracOne
  int32_t vFirst;              // 1: the next whole row stores rather than adds
  int32_t vStep;               // fx span of the current destination row
  int32_t vRemain;             // fx of vStep still owed
  int32_t vCarry;              // fx of the last row that belongs to the next destination row

 private:
  void* AllocBlock(size_t bytes);
  void FreeBlock(void* block);
  void HorizontalPass(const uint8_t* src, int32_t* target, int32_t weight, int32_t first);
  void BlendRow();
  void EmitSingleSourceRow();
  void AddToWideSums(int32_t factor);
  void WriteRowWide();
  // The fast path (uscale_fast.cpp): the same steps, field for field, with the
  // row work done by the kernels of fast_kernels.h.
  bool SetupFast();
  void FeedRowsFast(int32_t count);
  void EnlargeStepFast();
  void ReduceStepFast();
  void HorizontalPassFast(const uint8_t* src, uint8_t* target);
  void SwapRowsFast();
  void DropFastPlan();

  BlockAllocator allocator_;
  // Sums of a destination row whose span passes the 32-bit range (more than
  // 65,793 source rows per destination row); null otherwise.
  int64_t* wideAccum_;
  // True when a horizontal span can pass the 32-bit range of the weight-0 sum.
  bool wideAverage_;
  // Tables and compact rows of the fast path, one block; null on the plain path.
  fast::Plan* fast_;
};

}  // namespace tarnwick
