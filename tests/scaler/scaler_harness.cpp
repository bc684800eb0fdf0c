// Feeding, band recording and guard checks for the UScale tests (see the header).
#include "scaler_harness.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarnwick::test {

// Runs a UScale over a chosen geometry, chunking and band layout and records what it did. Seeded
// generators build the source image, the chunk split and the layout. RunScaler then feeds each
// chunk from a heap block of its own while OutputBand copies out each band as it is handed over.
// The guard bytes round the band, the before-and-after compare of each chunk and the counting
// allocator report stray writes and unbalanced allocations. The band limits must be set on the
// recorder before the first chunk is fed, since OutputBand copies only what lies between them.
std::string Describe(const Geometry& g) {
  return std::to_string(g.src.width) + "x" + std::to_string(g.src.height) + "_to_" +
         std::to_string(g.dst.width) + "x" + std::to_string(g.dst.height);
}

void PrintTo(const Geometry& g, std::ostream* os) { *os << Describe(g); }

// At handover dstRow is taken as the band's last row, so the top row lies rows - 1 steps back.
// With 3 rows and a step of -12 that is dstRow + 24: a bottom-up band has its top row at the
// highest address.
void RecordingScaler::OutputBand(int32_t width, int32_t rows) {
  const int32_t rowStep = State().dstRowStep;
  // Addresses as integers: a wild row count must not make wild pointers.
  const uintptr_t bandTop = reinterpret_cast<uintptr_t>(State().dstRow) -
                            uintptr_t(intptr_t(rows - 1) * intptr_t(rowStep));
  Handover h;
  // The unsigned difference wraps and turns negative when read as signed, so a band starting
  // before bandStart shows a negative offset.
  h.topOffset = std::ptrdiff_t(bandTop - reinterpret_cast<uintptr_t>(State().bandStart));
  h.rowStep = rowStep;
  h.width = width;
  h.rows = rows;
  h.dstRowIndex = State().dstRowIndex;
  h.chunk = chunk;
  // Copy only what lies inside the band; a wild handover is left for the
  // comparison to report.
  const uintptr_t rowBytes = uintptr_t(width > 0 ? width : 0) * 3;
  const uintptr_t low = reinterpret_cast<uintptr_t>(bandLow);
  const uintptr_t high = reinterpret_cast<uintptr_t>(bandHigh);
  // Stopping at bandRows bounds the loop for a huge row count; bytes then holds fewer rows than
  // h.rows claims.
  for (int32_t r = 0; r < rows && r < State().bandRows; ++r) {
    const uintptr_t row = bandTop + uintptr_t(intptr_t(r) * rowStep);
    if (row < low || row + rowBytes > high) {
      h.bytes.clear();
      break;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(row);
    h.bytes.insert(h.bytes.end(), p, p + rowBytes);
  }
  handovers.push_back(std::move(h));
}

GuardedBand::GuardedBand(int32_t width, const BandLayout& layout)
    : width_(width), layout_(layout), stride_(width * 3 + layout.padding) {
  // Every row is followed by its padding, the last one too, with a guard at each end. Width 4,
  // padding 1 and 3 rows give a stride of 13, and bottom-up the top row starts 26 bytes after the
  // first guard.
  block_.assign(kGuard * 2 + size_t(stride_) * size_t(layout.rows), kCanary);
  uint8_t* first = block_.data() + kGuard;
  top_ = layout.bottomUp ? first + size_t(stride_) * size_t(layout.rows - 1) : first;
  // Pixel bytes start as something no correct run leaves behind by chance.
  for (int32_t r = 0; r < layout.rows; ++r) std::memset(Row(r), 0x5A, size_t(width_) * 3);
}

bool GuardedBand::CanariesIntact() const {
  auto canary = [](uint8_t b) { return b == kCanary; };
  if (!std::all_of(block_.begin(), block_.begin() + kGuard, canary)) return false;
  if (!std::all_of(block_.end() - kGuard, block_.end(), canary)) return false;
  for (int32_t r = 0; r < layout_.rows; ++r) {
    const uint8_t* pad = Row(r) + size_t(width_) * 3;
    if (!std::all_of(pad, pad + layout_.padding, canary)) return false;
  }
  return true;
}

// Joins the bands in handover order. The height adds up the claimed rows, so after a handover
// whose bytes were cleared it no longer matches the byte count.
Image RunResult::Output(int32_t width) const {
  Image out;
  out.width = width;
  for (const Handover& h : handovers) {
    out.bytes.insert(out.bytes.end(), h.bytes.begin(), h.bytes.end());
    out.height += h.rows;
  }
  return out;
}

namespace {

// One chunk's rows copied into a heap block of exactly the bytes that the
// chunk spans: from its first pixel to its last row's last pixel.
size_t ChunkBytes(const Image& source, int32_t rows, int32_t rowStep) {
  // The last row carries no padding: 3 rows of width 4 at step 13 take 26 + 12 = 38 bytes. Without
  // this test, zero rows would wrap to a huge size.
  if (rows <= 0) return 0;
  return size_t(rows - 1) * size_t(rowStep) + size_t(source.width) * 3;
}

std::unique_ptr<uint8_t[]> CopyChunk(const Image& source, int32_t firstRow, int32_t rows,
                                     int32_t rowStep) {
  const size_t bytes = ChunkBytes(source, rows, rowStep);
  std::unique_ptr<uint8_t[]> block(new uint8_t[bytes]);
  std::memset(block.get(), 0xA7, bytes);  // padding holds a value no image relies on
  for (int32_t r = 0; r < rows; ++r) {
    std::memcpy(block.get() + size_t(r) * size_t(rowStep), source.Row(firstRow + r),
                size_t(source.width) * 3);
  }
  return block;
}

}  // namespace

RunResult RunScaler(RecordingScaler& scaler, const Geometry& g, const Image& source,
                    const FeedPlan& plan, const BandLayout& band) {
  RunResult result;
  const Rect src{0, 0, g.src.width, g.src.height};
  // A destination away from the origin: only its size may matter.
  const Rect dst{37, 11, 37 + g.dst.width, 11 + g.dst.height};
  result.setupResult = scaler.Setup(src, dst);
  // On a failed setup nothing is attached or fed, and only setupResult is filled in.
  if (result.setupResult != 0) return result;
  result.usedFastKernels = scaler.UsesFastKernels();

  GuardedBand guarded(g.dst.width, band);
  scaler.AttachBand(guarded.Top(), guarded.RowStep(), band.rows);
  scaler.bandLow = guarded.Low();
  scaler.bandHigh = guarded.High();

  int32_t next = 0;
  for (size_t c = 0; c < plan.chunks.size(); ++c) {
    const int32_t rows = plan.chunks[c];
    const int32_t rowStep = source.width * 3 + plan.rowPadding;
    std::unique_ptr<uint8_t[]> chunk = CopyChunk(source, next, rows, rowStep);
    scaler.chunk = int32_t(c);
    const std::vector<uint8_t> before(chunk.get(), chunk.get() + ChunkBytes(source, rows, rowStep));
    scaler.FeedChunk(chunk.get(), rowStep, rows);
    result.dstRowIndexAfterChunk.push_back(scaler.State().dstRowIndex);
    if (!std::equal(before.begin(), before.end(), chunk.get())) result.sourceUntouched = false;
    // The chunk rows may not add up to more than the source height, because CopyChunk reads on
    // from this row.
    next += rows;
    // The chunk's block is freed here: a later read of it is a use after free.
  }

  for (int32_t r = 0; r < band.rows; ++r) {
    const uint8_t* row = guarded.Row(r);
    result.bandAtEnd.insert(result.bandAtEnd.end(), row, row + size_t(g.dst.width) * 3);
  }
  result.canariesIntact = guarded.CanariesIntact();
  result.handovers = std::move(scaler.handovers);
  // A moved-from vector has no specified content; clearing it lets the caller run the same scaler
  // again. The limits are reset because the band dies on return.
  scaler.handovers.clear();
  scaler.bandLow = scaler.bandHigh = nullptr;
  return result;
}

RunResult RunScaler(const Geometry& g, const Image& source, const FeedPlan& plan,
                    const BandLayout& band, UScale::Kernels kernels) {
  RecordingScaler scaler;
  scaler.SetKernels(kernels);
  return RunScaler(scaler, g, source, plan, band);
}

const char* KernelsName(UScale::Kernels k) {
  switch (k) {
    case UScale::Kernels::kPlain: return "plain kernels";
    case UScale::Kernels::kFastBaseline: return "fast baseline kernels";
    case UScale::Kernels::kFast: return "fast kernels";
  }
  return "?";
}

// The SplitMix64 generator: the same seed gives the same sequence, so a failing random case can be
// repeated.
uint64_t Rng::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Both ends are included. The 64-bit span holds even the full int32_t range, but hi = lo - 1 would
// make it 0 and divide by zero.
int32_t Rng::Range(int32_t lo, int32_t hi) {
  const uint64_t span = uint64_t(int64_t(hi) - int64_t(lo)) + 1;
  return int32_t(int64_t(lo) + int64_t(Next() % span));
}

// The four sizes occupy separate 16-bit fields as long as each is below 65536, so such geometries
// get distinct seeds under one salt.
uint64_t SeedOf(const Geometry& g, uint64_t salt) {
  return salt ^ (uint64_t(g.src.width) << 48) ^ (uint64_t(g.src.height) << 32) ^
         (uint64_t(g.dst.width) << 16) ^ uint64_t(g.dst.height);
}

BandLayout RandomLayout(const Geometry& g, Rng& rng) {
  BandLayout layout;
  switch (rng.Range(0, 3)) {
    case 0: layout.rows = 1; break;
    case 1: layout.rows = g.dst.height; break;
    case 2: layout.rows = g.dst.height + rng.Range(1, 3); break;
    // For a height of 10 this picks 1 to 6 rows, so the image usually needs several bands.
    default: layout.rows = rng.Range(1, std::max(1, g.dst.height / 2 + 1)); break;
  }
  layout.padding = rng.Range(0, 3);
  layout.bottomUp = rng.Range(0, 1) == 1;
  return layout;
}

Image RandomImage(int32_t w, int32_t h, Rng& rng, int32_t lo, int32_t hi) {
  Image img(w, h);
  for (uint8_t& b : img.bytes) b = uint8_t(rng.Range(lo, hi));
  return img;
}

Image ConstantImage(int32_t w, int32_t h, uint8_t c0, uint8_t c1, uint8_t c2) {
  Image img(w, h);
  for (size_t i = 0; i < img.bytes.size(); i += 3) {
    img.bytes[i] = c0;
    img.bytes[i + 1] = c1;
    img.bytes[i + 2] = c2;
  }
  return img;
}

// The chunks add up to exactly rows. Empty ones turn up about one time in ten and make no
// progress; every other kind takes at least one row, which ends the loop. With 10 rows left, the
// general case takes 1 to 7.
std::vector<int32_t> RandomChunks(int32_t rows, Rng& rng) {
  std::vector<int32_t> chunks;
  while (rows > 0) {
    const int32_t kind = rng.Range(0, 9);
    int32_t n;
    if (kind == 0)
      n = 0;
    else if (kind <= 3)
      n = 1;
    else
      n = rng.Range(1, std::max(1, std::min(rows, rows / 2 + 2)));
    n = std::min(n, rows);
    chunks.push_back(n);
    rows -= n;
  }
  if (rng.Range(0, 3) == 0) chunks.push_back(0);
  return chunks;
}

namespace {

void* CountingAlloc(size_t bytes, void* context) {
  auto* self = static_cast<CountingAllocator*>(context);
  ++self->calls;
  // The call is counted before this test, so refused calls count too, while live and sizes record
  // only blocks really given out.
  if (self->calls == self->failAt || bytes > self->failAbove) return nullptr;
  // At least one byte is requested, so a null result means failure and not an empty block.
  void* block = std::calloc(bytes ? bytes : 1, 1);
  if (block) {
    ++self->live;
    self->sizes.push_back(bytes);
  }
  return block;
}

void CountingFree(void* block, void* context) {
  auto* self = static_cast<CountingAllocator*>(context);
  if (block) --self->live;
  std::free(block);
}

}  // namespace

// The returned allocator keeps a pointer to this object, which must stay in place until the last
// block is freed.
BlockAllocator CountingAllocator::Get() {
  return BlockAllocator{CountingAlloc, CountingFree, this};
}

}  // namespace tarnwick::test
