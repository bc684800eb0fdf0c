// UScale: setup, step tables, horizontal kernels and the two vertical paths.
//
// Arithmetic is 32-bit signed wherever the sums fit, which covers every image
// a printer page can hold. Two sums can pass 2^31 only at extreme reduction
// ratios: the weight-0 area sum of one destination pixel (more than 65,793 fx
// of span, about 514 source pixels) and the vertical sum of one destination
// row (more than 8,421,504 fx, about 65,793 source rows). Setup detects both
// and switches just that sum to 64 bits, so results stay exact and nothing
// changes where 32 bits suffice.
#include "scaler/uscale.h"

#include <cstdlib>
#include <utility>

namespace tarnwick {

namespace {

// Largest span whose byte-scale sum, shifted by fracBits, stays below 2^31:
// 255 * 65793 * 128 = 2,147,483,520.
constexpr int32_t kMaxNarrowWeightedSpan = 65793;
// Largest span whose byte-scale-times-fracOne sum stays below 2^31:
// 255 * 8421504 = 2,147,483,520.
constexpr int32_t kMaxNarrowRowSpan = 8421504;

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
void AverageRowWith(const UScale& s, const uint8_t* src, int32_t* target, int32_t weight,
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

}  // namespace

const BlockAllocator& DefaultBlockAllocator() {
  static const BlockAllocator allocator{CallocBlock, FreeCallocBlock, nullptr};
  return allocator;
}

UScale::UScale() : UScale(DefaultBlockAllocator()) {}

UScale::UScale(const BlockAllocator& allocator)
    : hStepTable(nullptr), vStepTable(nullptr), vStepCursor(nullptr), accumRow(nullptr),
      workRow(nullptr), srcBase(nullptr), srcRow(nullptr), srcRowStep(0), srcPixelStep(0),
      dstPixelStep(0), srcRowIndex(0), srcChunkRows(0), bandStart(nullptr), dstRow(nullptr),
      dstRowStep(0), bandRowsFilled(0), bandRows(0), dstRect{0, 0, 0, 0}, fracBits(7), dxDelta(0),
      dyDelta(0), firstRow(1), fracOne(0), fracHalf(0), srcMaxX(0), srcMaxY(0), srcRowsRead(0),
      dstMaxX(0), dstMaxY(0), vError(0), dstRowIndex(0), vWeight(0), vFirst(1), vStep(0),
      vRemain(0), vCarry(0), allocator_(allocator), wideAccum_(nullptr), wideAverage_(false),
      fast_(nullptr) {}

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
  srcRowStep = srcPixelStep = dstPixelStep = 0;
  srcRowIndex = srcChunkRows = 0;
  dstRowStep = bandRowsFilled = bandRows = 0;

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
  wideAverage_ = dxDelta < 0 && maxHSpan > kMaxNarrowWeightedSpan;
  if (dyDelta < 0 && maxVSpan > kMaxNarrowRowSpan) {
    wideAccum_ = static_cast<int64_t*>(AllocBlock(size_t(dstMaxX + 1) * 3 * sizeof(int64_t)));
    if (!wideAccum_) {
      Release();
      return kOutOfMemory;
    }
  }

  vStep = vRemain = vStepTable[0];
  vStepCursor = vStepTable + 1;
  if (kernels != Kernels::kPlain && !SetupFast()) {
    Release();
    return kOutOfMemory;
  }
  return 0;
}

void UScale::OutputBand(uint8_t*, int32_t, int32_t, int32_t) {}

void UScale::Release() {
  FreeBlock(workRow);
  FreeBlock(accumRow);
  FreeBlock(hStepTable);
  FreeBlock(vStepTable);
  FreeBlock(wideAccum_);
  FreeBlock(fast_);
  workRow = accumRow = hStepTable = vStepTable = nullptr;
  wideAccum_ = nullptr;
  fast_ = nullptr;
  wideAverage_ = false;
}

int32_t UScale::FeedRows(int32_t count) {
  // Without buffers, a band or rows there is nothing to read or write.
  if (!IsSetUp() || !bandStart || !srcBase || count <= 0) return 0;
  if (fast_) {
    FeedRowsFast(count);
    return 0;
  }
  if (dyDelta < 0) {
    for (int32_t i = 0; i < count; ++i) ReduceStep();
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) EnlargeStep();
  // The last destination row lies on the last source row, which has no row
  // below it to trigger it: one more step writes it from accumRow alone.
  if (dstRowIndex == dstMaxY && firstRow == 0) {
    srcRowsRead = srcMaxY;
    EnlargeStep();
  }
  return 0;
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
    AverageRowWith<int64_t>(*this, src, target, weight, first);
  } else {
    AverageRowWith<int32_t>(*this, src, target, weight, first);
  }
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
    OutputBand(bandStart, dstRowStep, dstMaxX + 1, bandRowsFilled);
    dstRow = bandStart;
    bandRowsFilled = 0;
  } else {
    dstRow += dstRowStep;
  }
}

// Writes destination row dstRowIndex as the blend of accumRow (older source
// row) and workRow (newer) at vWeight.
void UScale::BlendRow() {
  uint8_t* out = dstRow;
  const int32_t* a = accumRow;
  const int32_t* b = workRow;
  if (dyDelta == 0) {
    for (int32_t i = 0; i <= dstMaxX; ++i, a += 4, out += dstPixelStep) {
      out[0] = uint8_t(a[1]);
      out[1] = uint8_t(a[2]);
      out[2] = uint8_t(a[3]);
    }
    return;
  }
  const int32_t keep = fracOne - vWeight;
  for (int32_t i = 0; i <= dstMaxX; ++i, a += 4, b += 4, out += dstPixelStep) {
    out[0] = uint8_t((a[1] * keep + b[1] * vWeight + fracHalf) >> fracBits);
    out[1] = uint8_t((a[2] * keep + b[2] * vWeight + fracHalf) >> fracBits);
    out[2] = uint8_t((a[3] * keep + b[3] * vWeight + fracHalf) >> fracBits);
  }
}

// A source of one row has no second row to blend with: every destination row
// is that row.
void UScale::EmitSingleSourceRow() {
  while (dstRowIndex <= dstMaxY) {
    uint8_t* out = dstRow;
    const int32_t* a = accumRow;
    for (int32_t i = 0; i <= dstMaxX; ++i, a += 4, out += dstPixelStep) {
      out[0] = uint8_t(a[1]);
      out[1] = uint8_t(a[2]);
      out[2] = uint8_t(a[3]);
    }
    CommitRow();
    dstRowIndex += 1;
  }
}

void UScale::EnlargeStep() {
  if (srcRowsRead > srcMaxY) return;
  HorizontalPass(srcRow, workRow, -1, 1);
  if (firstRow == 1) {
    // The first source row only becomes the older row of the first blend.
    std::swap(accumRow, workRow);
    AdvanceSource();
    if (srcMaxY == 0 && dstMaxY > 0) EmitSingleSourceRow();
  } else {
    while (dstRowIndex <= dstMaxY) {
      BlendRow();
      CommitRow();
      vError += srcMaxY;
      vWeight += vStepTable[dstRowIndex];
      dstRowIndex += 1;
      if (vError >= dstMaxY) {
        // The next destination row lies at or below the newer source row.
        vError -= dstMaxY;
        vWeight -= fracOne;
        if (vWeight < 0) vWeight = 0;
        std::swap(accumRow, workRow);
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

void UScale::ReduceStep() {
  if (dstRowIndex > dstMaxY) return;
  if (vCarry != 0) {
    vRemain -= vCarry;
    vCarry = 0;
    vFirst = 0;
  }
  if (vRemain >= fracOne) {
    // A whole source row: the kernel accumulates it in place.
    if (wideAccum_) {
      HorizontalPass(srcRow, workRow, 0, 1);
      AddToWideSums(1);
    } else {
      HorizontalPass(srcRow, accumRow, 0, vFirst);
    }
    AdvanceSource();
    vRemain -= fracOne;
  } else {
    // A row straddling two destination rows is split by the part on each side.
    HorizontalPass(srcRow, workRow, -1, 1);
    vCarry = fracOne - vRemain;
    if (wideAccum_) {
      AddToWideSums(vRemain);
    } else {
      int32_t* acc = accumRow;
      for (int32_t i = 0; i <= dstMaxX; ++i, acc += 4) {
        for (int32_t slot = 1; slot <= 3; ++slot) acc[slot] += workRow[i * 4 + slot] * vRemain;
      }
    }
    int32_t* work = workRow;
    for (int32_t i = 0; i <= dstMaxX; ++i, work += 4) {
      for (int32_t slot = 1; slot <= 3; ++slot) work[slot] *= vCarry;
    }
    AdvanceSource();
    vRemain = 0;
  }
  vFirst = 0;
  if (vRemain != 0) return;

  if (wideAccum_) {
    WriteRowWide();
    // The carried part opens the next row's sums; without one, vFirst makes
    // the next whole row store over the stale sums.
    if (vCarry != 0) {
      vFirst = 1;
      AddToWideSums(1);
    }
  } else {
    WriteRow(accumRow, vStep);
    // accumRow now takes the carried part (or stale sums that the next whole
    // row overwrites, since vFirst is set again).
    std::swap(accumRow, workRow);
  }
  vStep = vRemain = *vStepCursor++;
  vFirst = 1;
}

void UScale::WriteRow(const int32_t* buffer, int32_t divisor) {
  DivideRow(dstRow, dstPixelStep, buffer + 1, 4, dstMaxX + 1, divisor);
  CommitRow();
  dstRowIndex += 1;
}

// The sums of a destination row that spans more than 65,793 source rows pass
// 32 bits; they live in wideAccum_, and workRow stages each source row.
// Adds (or, with vFirst set, stores) workRow times factor.
void UScale::AddToWideSums(int32_t factor) {
  const int32_t* work = workRow;
  int64_t* acc = wideAccum_;
  for (int32_t i = 0; i <= dstMaxX; ++i, work += 4, acc += 3) {
    for (int32_t c = 0; c < 3; ++c) {
      acc[c] = (vFirst ? 0 : acc[c]) + int64_t(work[c + 1]) * factor;
    }
  }
}

void UScale::WriteRowWide() {
  DivideRow(dstRow, dstPixelStep, wideAccum_, 3, dstMaxX + 1, vStep);
  CommitRow();
  dstRowIndex += 1;
}

}  // namespace tarnwick
