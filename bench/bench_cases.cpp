// Cases, source images, band layout and the scaler's run shared by all timed rows.
#include "bench_cases.h"

#include <algorithm>
#include <map>
#include <string>

#include "scaler/uscale.h"

namespace tarnwick::bench {

namespace {

// The page path's band budget: rows of at most this many bytes of pixels.
constexpr int32_t kBandBudgetBytes = 1048576;
// Source rows per FeedChunk call.
constexpr int32_t kChunkRows = 64;

}  // namespace

const std::vector<Case>& Cases() {
  // The names must be unique: SourceImage caches by name alone, and the comparison table looks its
  // rows up by "<family>/<name>".
  static const std::vector<Case> cases = {
      {"reduce_6000x4000_to_4800x3200", 6000, 4000, 4800, 3200, true, true},
      {"reduce_6000x4000_to_1500x1000", 6000, 4000, 1500, 1000, true, true},
      {"enlarge_1200x800_to_1500x1000", 1200, 800, 1500, 1000, false, false},
      {"enlarge_640x480_to_2560x1920", 640, 480, 2560, 1920, true, false},
      {"keep_4000x3000", 4000, 3000, 4000, 3000, false, false},
      {"mixed_6000x800_to_4800x1000", 6000, 800, 4800, 1000, true, true},
  };
  return cases;
}

const std::vector<uint8_t>& SourceImage(const Case& c) {
  static std::map<std::string, std::vector<uint8_t>> images;
  // A name seen for the first time gets an empty vector here, which is the sign that its image is
  // still to be made. Map entries don't move when others are added, so references handed out
  // earlier stay valid.
  std::vector<uint8_t>& image = images[c.name];
  if (image.empty()) {
    image.resize(c.SrcBytes());
    // The seed depends on the width alone, so the bytes are the same in every run.
    uint64_t state = 0x243F6A8885A308D3ull ^ uint64_t(c.srcWidth) * 1000003u;
    for (uint8_t& b : image) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      b = uint8_t(state >> 56);
    }
  }
  return image;
}

Band::Band(const Case& c) {
  const int32_t budget = kBandBudgetBytes / (c.dstWidth * 3);
  // For a width of 4800, 1048576 / 14400 gives 72 rows. The height caps the result first, so the
  // minimum of 2 never exceeds an image of one row.
  rows = budget > c.dstHeight ? c.dstHeight : (budget < 2 ? 2 : budget);
  stride = (c.dstWidth * 3 + 3) & ~3;
  pixels.assign(size_t(rows) * size_t(stride), 0);
}

bool ScaleImage(UScale& scaler, const Case& c, Band& band) {
  const std::vector<uint8_t>& source = SourceImage(c);
  const int32_t rowBytes = c.srcWidth * 3;
  if (scaler.Setup(Rect{0, 0, c.srcWidth, c.srcHeight}, Rect{0, 0, c.dstWidth, c.dstHeight}) != 0) {
    return false;
  }
  scaler.AttachBand(band.Top(), -band.stride, band.rows);
  for (int32_t y = 0; y < c.srcHeight; y += kChunkRows) {
    // The last chunk may be short: 4000 rows make 62 chunks of 64 and one of 32.
    const int32_t rows = std::min(kChunkRows, c.srcHeight - y);
    scaler.FeedChunk(source.data() + size_t(y) * size_t(rowBytes), rowBytes, rows);
  }
  return true;
}

}  // namespace tarnwick::bench
