// UScale: setup, step tables, the horizontal kernels, and the calls that attach
// a band and feed a chunk. The vertical steps are in vertical.cpp.
//
// Arithmetic is 32-bit signed wherever the sums fit, which covers every image
// a printer page can hold. Two sums can pass 2^31 only at extreme reduction
// ratios: the weight-0 area sum of one destination pixel (more than 65,793 fx
// of span, about 514 source pixels) and the vertical sum of one destination
// row (more than 8,421,504 fx, about 65,793 source rows). Setup detects both
// and switches just that sum to 64 bits, so results stay exact and nothing
// changes where 32 bits suffice.
#include "scaler/uscale.h"

#include <algorithm>
#include <cstdlib>

#include "scaler/fast_kernels.h"

namespace tarnwick {

namespace {

// Largest span whose byte-scale sum, shifted by fracBits, stays below 2^31:
// 255 * 65793 * 128 = 2,147,483,520.
constexpr int32_t kMax32BitWeightedSpan = 65793;
// Largest span whose byte-scale-times-fracOne sum stays below 2^31:
// 255 * 8421504 = 2,147,483,520.
constexpr int32_t kMax32BitRowSpan = 8421504;

void* CallocBlock(size_t bytes, void*) { return std::calloc(1, bytes); }
void FreeCallocBlock(void* block, void*) { std::free(block); }

// Fills table[0..b+1] for one axis with last source index a and last
// destination index b, and returns its largest entry.
int32_t BuildStepTable(int32_t* table, int32_t a, int32_t b, int32_t fracOne) {
  // Reducing tiles the source sizes; enlarging spans first-to-last pixel, so
  // that the end pixels sample the end pixels.
  const int32_t n = a > b ? a + 1 : a;
  const int32_t d = a > b ? b + 1 : b;
  const int32_t total = fracOne * n;
  const int32_t quotient = d != 0 ? total / d : total;
  const int32_t remainder = total - quotient * d;
  for (int32_t k = 0; k <= b; ++k) table[k] = quotient;
  // Bresenham-style spread: after i entries the sum is i * total / d rounded
  // half up. The (d+1)-th visit lands on entry b, or on the spare entry.
  int32_t error = -d;
  for (int32_t k = 0; k <= d; ++k) {
    error += 2 * remainder;
    if (error >= 0) {
      table[k] += 1;
      error -= 2 * d;
    }
  }
  return remainder != 0 || d == 0 ? quotient + 1 : quotient;
}

// A kernel's three values into slots 1 to 3 of a row-buffer pixel: stored, or
// added to what the slots hold.
inline void StorePixel(int32_t* out, int32_t v0, int32_t v1, int32_t v2, int32_t first) {
  if (first) {
    out[1] = v0;
    out[2] = v1;
    out[3] = v2;
  } else {
    out[1] += v0;
    out[2] += v1;
    out[3] += v2;
  }
}

// The area-average kernel, for a 32-bit or a 64-bit sum.
template <typename Sum>
void AverageRowWith(const ScalerState& s, const uint8_t* src, int32_t* target, int32_t weight,
                    int32_t first) {
  const uint8_t* p = src;
  int32_t carry = 0;
  const int32_t shift = weight == 0 ? s.fracBits : 0;
  int32_t* out = target;
  for (int32_t i = 0; i <= s.dstMaxX; ++i, out += 4) {
    const int32_t span = s.hStepTable[i];
    int32_t remaining = span;
    Sum sum0 = 0, sum1 = 0, sum2 = 0;
    if (carry > 0) {
      // The rest of the pixel that the previous destination pixel began.
      sum0 = Sum(p[0]) * carry;
      sum1 = Sum(p[1]) * carry;
      sum2 = Sum(p[2]) * carry;
      p += s.srcPixelStep;
      remaining -= carry;
      carry = 0;
    }
    while (remaining > 0) {
      if (remaining < s.fracOne) {
        sum0 += Sum(p[0]) * remaining;
        sum1 += Sum(p[1]) * remaining;
        sum2 += Sum(p[2]) * remaining;
        carry = s.fracOne - remaining;
        remaining = 0;
      } else {
        sum0 += Sum(p[0]) << s.fracBits;
        sum1 += Sum(p[1]) << s.fracBits;
        sum2 += Sum(p[2]) << s.fracBits;
        p += s.srcPixelStep;
        remaining -= s.fracOne;
      }
    }
    // Shifting before the division keeps fracBits of the mean at weight 0.
    const int32_t v0 = int32_t((sum0 << shift) / span);
    const int32_t v1 = int32_t((sum1 << shift) / span);
    const int32_t v2 = int32_t((sum2 << shift) / span);
    StorePixel(out, v0, v1, v2, first);
  }
}

}  // namespace

const BlockAllocator& DefaultBlockAllocator() {
  static const BlockAllocator allocator{CallocBlock, FreeCallocBlock, nullptr};
  return allocator;
}

UScale::UScale() : UScale(DefaultBlockAllocator()) {}

UScale::UScale(const BlockAllocator& allocator) : allocator_(allocator) {}

UScale::~UScale() { Release(); }

void* UScale::AllocBlock(size_t bytes) { return allocator_.alloc(bytes, allocator_.context); }

void UScale::FreeBlock(void* block) {
  if (block) allocator_.free(block, allocator_.context);
}

int32_t UScale::Setup(const Rect& src, const Rect& dst) {
  // A scaler reused without Release would otherwise leak its buffers.
  Release();

  fracOne = 1 << fracBits;
  fracHalf = fracOne / 2;
  dstRect = dst;

  srcBase = srcRow = nullptr;
  bandStart = dstRow = nullptr;
  srcRowStep = srcRowIndex = srcChunkRows = 0;
  dstRowStep = bandRowsFilled = bandRows = 0;
  // Pixels are 3 bytes on both sides for the whole job; the fast plan and the
  // buffers' compact rows rely on it.
  srcPixelStep = dstPixelStep = 3;

  // Sizes in 64 bits: the rectangles come from outside and may be anything.
  const int64_t srcWidth = int64_t(src.right) - src.left;
  const int64_t srcHeight = int64_t(src.bottom) - src.top;
  const int64_t dstWidth = int64_t(dst.right) - dst.left;
  const int64_t dstHeight = int64_t(dst.bottom) - dst.top;
  if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1 || srcWidth > kMaxSourceSize ||
      srcHeight > kMaxSourceSize || dstWidth > kMaxDestinationWidth ||
      dstHeight > kMaxDestinationHeight) {
    srcMaxX = srcMaxY = dstMaxX = dstMaxY = dxDelta = dyDelta = 0;
    return kBadGeometry;
  }
  srcMaxX = int32_t(srcWidth - 1);
  srcMaxY = int32_t(srcHeight - 1);
  dstMaxX = int32_t(dstWidth - 1);
  dstMaxY = int32_t(dstHeight - 1);
  dxDelta = dstMaxX - srcMaxX;
  dyDelta = dstMaxY - srcMaxY;

  const size_t rowBytes = size_t(dstMaxX + 2) * 16;
  accumRow = static_cast<int32_t*>(AllocBlock(rowBytes));
  workRow = static_cast<int32_t*>(AllocBlock(rowBytes));

  firstRow = 1;
  srcRowsRead = vError = dstRowIndex = vWeight = 0;
  vFirst = 1;
  vCarry = 0;

  if (accumRow && workRow) {
    hStepTable = static_cast<int32_t*>(AllocBlock(size_t(dstMaxX + 2) * 4));
    if (hStepTable) vStepTable = static_cast<int32_t*>(AllocBlock(size_t(dstMaxY + 2) * 4));
  }
  if (!vStepTable) {
    Release();
    return kOutOfMemory;
  }

  const int32_t maxHSpan = BuildStepTable(hStepTable, srcMaxX, dstMaxX, fracOne);
  const int32_t maxVSpan = BuildStepTable(vStepTable, srcMaxY, dstMaxY, fracOne);
  wideAverage_ = dxDelta < 0 && maxHSpan > kMax32BitWeightedSpan;
  if (dyDelta < 0 && maxVSpan > kMax32BitRowSpan) {
    wideAccum_ = static_cast<int64_t*>(AllocBlock(size_t(dstMaxX + 1) * 3 * sizeof(int64_t)));
    if (!wideAccum_) {
      Release();
      return kOutOfMemory;
    }
  }

  vStep = vRemain = vStepTable[0];
  vStepCursor = vStepTable + 1;
  if (kernels_ != Kernels::kPlain && !SetupFast()) {
    Release();
    return kOutOfMemory;
  }
  ChooseRowOperations();
  return 0;
}

bool UScale::SetupFast() {
  // Sums that need 64 bits stay on the plain path.
  if (wideAccum_ || wideAverage_) return true;
  int32_t maxRowSpan = 0;
  int32_t minRowSpan = 0;
  if (dyDelta < 0) {
    minRowSpan = vStepTable[0];
    for (int32_t j = 0; j <= dstMaxY; ++j) {
      maxRowSpan = std::max(maxRowSpan, vStepTable[j]);
      minRowSpan = std::min(minRowSpan, vStepTable[j]);
    }
  }
  const fast::Geometry g{
      srcMaxX + 1, dstMaxX + 1, hStepTable,  dyDelta >= 0, kernels_ == Kernels::kFast,
      maxRowSpan,  minRowSpan,  srcMaxY + 1, dstMaxY + 1};
  fast::PlanShape shape;
  void* block = AllocBlock(fast::PlanBytes(g, &shape));
  if (!block) return false;
  fast_ = fast::BuildPlan(block, g, shape);
  if (fast_->reduction == fast::Reduction::kBoxSums) {
    columnSums_ = static_cast<uint16_t*>(AllocBlock(fast::BoxSumsBytes(fast_->box)));
    if (!columnSums_) return false;
  }
  return true;
}

void UScale::OutputBand(int32_t, int32_t) {}

UScale::ReductionSums UScale::ReductionSumsInUse() const {
  if (!fast_) return ReductionSums::kRowBuffers;
  switch (fast_->reduction) {
    case fast::Reduction::kBoxSums: return ReductionSums::kBoxSums;
    case fast::Reduction::kTapSums: return ReductionSums::kTapSums;
    case fast::Reduction::kDenseSums: return ReductionSums::kDenseSums;
    case fast::Reduction::kNone: break;
  }
  return fast_->edgeSums ? ReductionSums::kEdgeSums : ReductionSums::kRowBuffers;
}

void UScale::Release() {
  FreeBlock(workRow);
  FreeBlock(accumRow);
  FreeBlock(hStepTable);
  FreeBlock(vStepTable);
  FreeBlock(wideAccum_);
  // The plan and its tables are one block.
  FreeBlock(fast_);
  FreeBlock(columnSums_);
  columnSums_ = nullptr;
  workRow = accumRow = hStepTable = vStepTable = nullptr;
  wideAccum_ = nullptr;
  fast_ = nullptr;
  wideAverage_ = false;
  feed_ = nullptr;
}

void UScale::AttachBand(uint8_t* top, int32_t rowStep, int32_t rows) {
  bandStart = dstRow = top;
  dstRowStep = rowStep;
  bandRows = rows;
  bandRowsFilled = 0;
}

int32_t UScale::FeedChunk(const uint8_t* first, int32_t rowStep, int32_t rows) {
  // Without buffers, a band or rows there is nothing to read or write.
  if (!IsSetUp() || !bandStart || !first || rows <= 0) return 0;
  srcBase = srcRow = first;
  srcRowStep = rowStep;
  srcRowIndex = 0;
  srcChunkRows = rows;
  return FeedRows(rows);
}

void UScale::HorizontalPass(const uint8_t* src, int32_t* target, int32_t weight, int32_t first) {
  if (dxDelta < 0) {
    AverageRow(src, target, weight, first);
  } else {
    InterpolateRow(src, target, weight, first);
  }
}

void UScale::InterpolateRow(const uint8_t* src, int32_t* target, int32_t weight, int32_t first) {
  const uint8_t* p = src;
  int32_t error = 0;  // steps of srcMaxX toward dstMaxX
  int32_t frac = 0;   // fx past p, 0..fracOne
  const int32_t shift = weight == 0 ? fracBits : 0;
  int32_t* out = target;
  for (int32_t i = 0; i <= dstMaxX; ++i, out += 4) {
    int32_t v0, v1, v2;
    if (dxDelta == 0 || frac == 0) {
      v0 = p[0];
      v1 = p[1];
      v2 = p[2];
    } else {
      const uint8_t* q = p + srcPixelStep;
      const int32_t keep = fracOne - frac;
      v0 = (p[0] * keep + q[0] * frac + fracHalf) >> fracBits;
      v1 = (p[1] * keep + q[1] * frac + fracHalf) >> fracBits;
      v2 = (p[2] * keep + q[2] * frac + fracHalf) >> fracBits;
    }
    v0 <<= shift;
    v1 <<= shift;
    v2 <<= shift;
    StorePixel(out, v0, v1, v2, first);
    error += srcMaxX;
    frac += hStepTable[i];
    if (error >= dstMaxX) {
      error -= dstMaxX;
      frac -= fracOne;
      p += srcPixelStep;
    }
  }
}

void UScale::AverageRow(const uint8_t* src, int32_t* target, int32_t weight, int32_t first) {
  if (wideAverage_) {
    AverageRowWith<int64_t>(State(), src, target, weight, first);
  } else {
    AverageRowWith<int32_t>(State(), src, target, weight, first);
  }
}

}  // namespace tarnwick
