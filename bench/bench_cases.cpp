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
  static const std::vector<Case> cases = {
      {"reduce_6000x4000_to_4800x3200", 6000, 4000, 4800, 3200},
      {"reduce_6000x4000_to_1500x1000", 6000, 4000, 1500, 1000},
      {"enlarge_1200x800_to_1500x1000", 1200, 800, 1500, 1000},
      {"enlarge_640x480_to_2560x1920", 640, 480, 2560, 1920},
      {"keep_4000x3000", 4000, 3000, 4000, 3000},
      {"mixed_6000x800_to_4800x1000", 6000, 800, 4800, 1000},
      // Photos fitted to the printable area of the page, keeping their aspect:
      // A4 is 2480x3508 at 300 dpi, 4961x7016 at 600, 9921x14032 at 1200;
      // Letter 2550x3300, 5100x6600, 10200x13200.
      {"a4_300_6000x4000_to_2480x1653", 6000, 4000, 2480, 1653},
      {"a4_600_6000x4000_to_4961x3307", 6000, 4000, 4961, 3307},
      {"a4_1200_6000x4000_to_9921x6614", 6000, 4000, 9921, 6614},
      {"a4l_300_6000x4000_to_3508x2339", 6000, 4000, 3508, 2339},
      {"a4l_600_6000x4000_to_7016x4677", 6000, 4000, 7016, 4677},
      {"a4_300_4032x3024_to_2480x1860", 4032, 3024, 2480, 1860},
      {"a4_600_4032x3024_to_4961x3721", 4032, 3024, 4961, 3721},
      {"a4l_300_4032x3024_to_3307x2480", 4032, 3024, 3307, 2480},
      {"let_300_5184x3456_to_2550x1700", 5184, 3456, 2550, 1700},
      {"let_600_5184x3456_to_5100x3400", 5184, 3456, 5100, 3400},
      {"letl_300_5184x3456_to_3300x2200", 5184, 3456, 3300, 2200},
      // An A4 scan at 300 dpi on a 600 dpi page: the band doubles it, the
      // scaler keeps its size.
      {"scan_2480x3508_magnified_2x", 2480, 3508, 2480, 3508},
      {"odd_5000x3333_to_3001x2001", 5000, 3333, 3001, 2001},
      {"odd_6000x4000_to_5555x3703", 6000, 4000, 5555, 3703},
      // Reductions by more than three: a 48-megapixel phone photo on A4 at
      // 300 dpi, a phone photo on a 4x6 inch print at 300 dpi (1200x1800),
      // the camera photo on A4 at 150 dpi (1240x1754), the 48-megapixel
      // photo on a 5x7 inch print at 300 dpi (1500x2100).
      {"a4_300_8064x6048_to_2480x1860", 8064, 6048, 2480, 1860},
      {"4x6_300_4032x3024_to_1200x900", 4032, 3024, 1200, 900},
      {"a4_150_6000x4000_to_1240x827", 6000, 4000, 1240, 827},
      {"5x7_300_8064x6048_to_1500x1125", 8064, 6048, 1500, 1125},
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
