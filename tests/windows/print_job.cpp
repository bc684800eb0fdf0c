// The print of print_job.h: source pixels, feeding, expected pages.
#include "tests/windows/print_job.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace tarnwick::host {
namespace {

using Content = PlacedImage::Content;

// Blue, green, red of source pixel (x, y) of image `id`. Image 3 is made of
// 2x2 blocks of one colour, so that halving it is exact.
void SourcePixel(int id, int x, int y, uint8_t out[3]) {
  // Both coordinates drop their lowest bit, so (4, 6) and (5, 7) give the same colour.
  if (id == 3) {
    x /= 2;
    y /= 2;
  }
  // The sums wrap at 256: image 2 at (40, 0) gives 280 + 80 = 360, stored as 104. Red alternates
  // between a bright and a dark value in cells of 8 x 8, so shifted or swapped rows show up.
  out[0] = uint8_t(x * 7 + y * 3 + id * 40);
  out[1] = uint8_t((x ^ y) * 5 + id);
  out[2] = ((x / 8 + y / 8 + id) & 1) ? uint8_t(230 - id) : uint8_t(20 + id);
}

// One page's expected pixels, red-green-blue, white where nothing is printed.
class ExpectedPage {
 public:
  // Three bytes of 255 per pixel make the page white. The size_t cast keeps the product from
  // overflowing int.
  ExpectedPage(int width, int height)
      : width_(width), height_(height), rgb_(size_t(width) * height * 3, 255) {}
  // Takes blue-green-red as SourcePixel writes it and stores red first, the order PPM needs.
  // Pixels outside the page are dropped, so an image may overhang the edge.
  void Set(int x, int y, const uint8_t bgr[3]) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = &rgb_[(size_t(y) * width_ + x) * 3];
    p[0] = bgr[2];
    p[1] = bgr[1];
    p[2] = bgr[0];
  }
  // Marks a rectangle whose pixels cannot be foretold; right and bottom lie just outside it.
  void Unknown(int left, int top, int right, int bottom) {
    unknown_.push_back({left, top, right, bottom});
  }
  // Writes stem.ppm with the pixels and stem.unknown with one rectangle per line, which is an
  // empty file when there are none.
  bool Write(const std::string& stem) const {
    // Binary mode keeps Windows from turning bytes of value 10 into two.
    std::FILE* ppm = std::fopen((stem + ".ppm").c_str(), "wb");
    if (!ppm) return false;
    std::fprintf(ppm, "P6\n%d %d\n255\n", width_, height_);
    const bool pixels = std::fwrite(rgb_.data(), 1, rgb_.size(), ppm) == rgb_.size();
    std::fclose(ppm);
    std::FILE* list = std::fopen((stem + ".unknown").c_str(), "w");
    if (!list) return false;
    for (const auto& r : unknown_) std::fprintf(list, "%d %d %d %d\n", r[0], r[1], r[2], r[3]);
    std::fclose(list);
    return pixels;
  }

 private:
  int width_, height_;
  std::vector<uint8_t> rgb_;
  std::vector<std::array<int, 4>> unknown_;
};

// Whole times the source width fits into the target width, cut down: 350 / 100 gives 3 and 150 /
// 300 gives 0. The height plays no part.
int Magnify(const PlacedImage& image) { return int(double(image.width) / double(image.srcWidth)); }

// Follows the image through two steps: scaling to the target size divided by the magnification,
// then repeating each pixel factor times both ways. Image 5 becomes 116 x 100 and covers 348 x
// 300, so the last 2 of its 350 columns stay white.
void AddExpected(const PlacedImage& image, ExpectedPage& page) {
  const int magnify = Magnify(image);
  const int factor = magnify > 0 ? magnify : 1;
  const int scaledWidth = magnify > 0 ? image.width / magnify : image.width;
  const int scaledHeight = magnify > 0 ? image.height / magnify : image.height;
  if (image.content == Content::kInterpolated) {
    page.Unknown(image.left, image.top, image.left + scaledWidth * factor,
                 image.top + scaledHeight * factor);
    return;
  }
  // Predictable: the scaler keeps the size, or halves 2x2 blocks.
  const int shrink = scaledWidth == image.srcWidth ? 1 : 2;
  uint8_t bgr[3];
  for (int y = 0; y < scaledHeight * factor; ++y) {
    for (int x = 0; x < scaledWidth * factor; ++x) {
      SourcePixel(image.id, (x / factor) * shrink, (y / factor) * shrink, bgr);
      page.Set(image.left + x, image.top + y, bgr);
    }
  }
}

}  // namespace

// Feeds the image top to bottom in chunks of varying height, so that chunk borders and band
// borders fall in different places. The chunk list must not be empty and needs a positive entry,
// or the loop would not end.
void PrintImage(const NativeMethods& native, testing::FakeJni& jni, Report& report,
                const PlacedImage& image) {
  const std::string name = "image " + std::to_string(image.id);
  report.Expect(name + " prepareDrawing", 1,
                int(native.prepareDrawing(jni.env(), jni.self(), image.srcWidth, image.srcHeight,
                                          image.left, image.top, image.width, image.height)));
  const int pitch = image.srcWidth + image.padPixels;
  // Sized for the largest chunk, so the vector is never reallocated while direct refers to its
  // memory.
  const int maxChunk = *std::max_element(image.chunks.begin(), image.chunks.end());
  // One buffer for all chunks, as the Java side reuses one direct buffer.
  std::vector<uint8_t> buffer(size_t(pitch) * 3 * maxChunk);
  jobject direct = jni.MakeDirectBuffer(buffer.data(), jlong(buffer.size()));
  int row = 0;
  bool allFed = true;
  for (size_t turn = 0; row < image.srcHeight; ++turn) {
    // The chunk heights repeat in a cycle and the last is cut to the rows left. Image 1 with 150
    // rows is fed as 1, 7, 64, 1, 7, 64, 1 and 5.
    const int rows = std::min(image.chunks[turn % image.chunks.size()], image.srcHeight - row);
    std::fill(buffer.begin(), buffer.end(), uint8_t(0xEE));  // padding a reader must skip
    for (int r = 0; r < rows; ++r) {
      for (int x = 0; x < image.srcWidth; ++x) {
        // Rows start pitch pixels apart, not srcWidth; image 4 has a pitch of 1201, so its rows
        // are 3603 bytes apart.
        SourcePixel(image.id, x, row + r, &buffer[(size_t(r) * pitch + x) * 3]);
      }
    }
    // The call stands left of && so that it is still made after an earlier chunk has failed.
    allFed = native.drawBytes(jni.env(), jni.self(), direct, pitch, rows) == JNI_TRUE && allFed;
    row += rows;
  }
  report.Check(name + " every drawBytes true", allFed);
}

// Built on the first call and shared afterwards. The outer order gives the page numbers.
const std::vector<std::vector<PlacedImage>>& PrintPages() {
  static const std::vector<std::vector<PlacedImage>> pages = {
      {
          // magnify 1, kept size
          {1, 200, 150, 100, 100, 200, 150, 0, {1, 7, 64}, Content::kPredictable},
          // magnify 3 of the kept size
          {2, 64, 40, 400, 100, 192, 120, 3, {40}, Content::kPredictable},
          // magnify 0: halved, from 2x2 blocks
          {3, 300, 200, 700, 100, 150, 100, 0, {13, 50}, Content::kPredictable},
          // magnify 1 in bands of 291, 291 and 118 rows
          {4, 1200, 700, 100, 400, 1200, 700, 1, {100, 33, 250}, Content::kPredictable},
          // magnify 3 over an enlargement 100 x 80 -> 116 x 100
          {5, 100, 80, 1400, 400, 350, 300, 0, {3, 5}, Content::kInterpolated},
      },
      {
          // magnify 0, reduced by an odd ratio
          {6, 500, 400, 100, 100, 333, 271, 2, {400}, Content::kInterpolated},
          // magnify 10 over a height reduced 1000 -> 20
          {7, 10, 1000, 600, 100, 100, 200, 0, {128, 1}, Content::kInterpolated},
          // magnify 5 over a height enlarged 40 -> 46
          {8, 50, 40, 1500, 100, 250, 230, 0, {9}, Content::kInterpolated},
          // magnify 2 in bands of 349, 349 and 202 rows
          {9, 1000, 900, 100, 1600, 2000, 1800, 0, {300, 77, 1000}, Content::kPredictable},
      },
  };
  return pages;
}

// Works out the blits an image should cause, one per band of scaled rows. The scaled width must be
// above 0, as it is a divisor.
std::vector<ExpectedBlit> ExpectedBlits(const PlacedImage& image) {
  const int magnify = Magnify(image);
  const int factor = magnify > 0 ? magnify : 1;
  const int scaledWidth = magnify > 0 ? image.width / magnify : image.width;
  const int scaledHeight = magnify > 0 ? image.height / magnify : image.height;
  // A band holds at most 0x100000 bytes at 3 bytes per pixel: for 1200 columns 1048576 / 3600
  // gives 291 rows. Very wide images still get 2 rows.
  const int budget = 0x100000 / (scaledWidth * 3);
  const int bandRows = budget > scaledHeight ? scaledHeight : std::max(budget, 2);
  std::vector<ExpectedBlit> blits;
  bool first = true;
  for (int done = 0; done < scaledHeight; done += bandRows) {
    const int rows = std::min(bandRows, scaledHeight - done);
    // Magnify 0 stretches the first band at factor 1 and then becomes 1.
    const bool stretch = magnify != 1 && !(magnify == 0 && !first);
    // Position and height on the page are magnified, the source height is not. The second band of
    // image 9 starts at 1600 + 349 * 2 = 2298 and is 698 high from 349 rows.
    blits.push_back({stretch, image.left, image.top + done * factor, scaledWidth * factor,
                     rows * factor, scaledWidth, rows});
    first = false;
  }
  return blits;
}

// Only the size is returned; the resolutions just go into the report. The values are not checked
// here.
PageSize ReadPageSize(const NativeMethods& native, testing::FakeJni& jni, Report& report) {
  const int width = native.getPageWidth(jni.env(), jni.self());
  const int height = native.getPageHeight(jni.env(), jni.self());
  const int dpiX = native.getPageCrossFeedResolution(jni.env(), jni.self());
  const int dpiY = native.getPageFeedResolution(jni.env(), jni.self());
  report.Info("page " + std::to_string(width) + " x " + std::to_string(height));
  report.Info("resolution " + std::to_string(dpiX) + "x" + std::to_string(dpiY));
  return {width, height};
}

// Calls the native methods in the order a print needs: startDoc, then startPage, the images and
// endPage for each page, then endDoc. A failed expectation does not stop the run, so the closing
// calls are still made.
void RunPrint(const NativeMethods& native, testing::FakeJni& jni, Report& report,
              const std::string& docName, const std::string& expectDir) {
  const auto [width, height] = ReadPageSize(native, jni, report);
  // ExpectedPage allocates width times height pixels, so both must be positive before going on.
  if (!report.Check("page size known", width > 0 && height > 0)) return;

  report.Expect("startDoc", 1,
                int(native.startDoc(jni.env(), jni.self(), jni.MakeString(docName.c_str()))));
  int pageNumber = 0;
  for (const auto& images : PrintPages()) {
    ++pageNumber;
    const std::string page = "page " + std::to_string(pageNumber);
    report.Expect(page + " startPage", 1, int(native.startPage(jni.env(), jni.self())));
    ExpectedPage expected(width, height);
    for (const PlacedImage& image : images) {
      PrintImage(native, jni, report, image);
      AddExpected(image, expected);
    }
    report.Expect(page + " endPage", 1, int(native.endPage(jni.env(), jni.self())));
    // An empty expectDir means that no files are wanted; otherwise page 1 goes to expect-page1.ppm
    // and expect-page1.unknown.
    if (!expectDir.empty()) {
      report.Check(page + " expected pixels written",
                   expected.Write(expectDir + "/expect-page" + std::to_string(pageNumber)));
    }
  }
  report.Expect("endDoc", 1, int(native.endDoc(jni.env(), jni.self())));
  // Checked last so that it covers all the native calls above; only the first misuse is shown.
  report.Expect("no JNI misuse", std::string(),
                jni.Misuses().empty() ? std::string() : jni.Misuses().front());
  report.Expect("string characters handed back", 0, int(jni.OutstandingStringChars()));
}

}  // namespace tarnwick::host
