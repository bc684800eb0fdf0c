// The whole print that the Wine tests check pixel by pixel: images of known
// content on two pages, at magnification 0, 1, 2, 3 and more, one of them in
// several bands, each fed in chunks of changing sizes through one reused
// direct buffer with padded rows.
//
// Besides printing, it writes for each page the pixels the test can predict
// (an image at its own size, or magnified by a whole factor, or halved from
// 2x2 blocks of one colour) as a binary PPM, and beside it the rectangles whose
// pixels depend on the scaler's interpolation (those are checked against the
// same page printed on the Linux stand-in instead).
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "tests/support/fake_jni.h"
#include "tests/windows/native_library.h"
#include "tests/windows/report.h"

namespace tarnwick::host {

struct PlacedImage {
  int id;
  int srcWidth, srcHeight;
  int left, top, width, height;
  int padPixels;            // row pitch = srcWidth + padPixels
  std::vector<int> chunks;  // row counts, used in turn
  enum class Content { kPredictable, kInterpolated } content;
};

// The images of each page, in print order.
const std::vector<std::vector<PlacedImage>>& PrintPages();

// The blits one image must produce: factor 1 as BitBlt, else StretchBlt.
struct ExpectedBlit {
  bool stretch;
  int x, y, width, height, srcWidth, srcHeight;
};
std::vector<ExpectedBlit> ExpectedBlits(const PlacedImage& image);

// Places one image on the open page and feeds its rows in its chunks through
// one reused direct buffer.
void PrintImage(const NativeMethods& native, testing::FakeJni& jni, Report& report,
                const PlacedImage& image);

// The printable area's size from the metric getters; the size and the
// resolution are noted in the report.
struct PageSize {
  int width, height;
};
PageSize ReadPageSize(const NativeMethods& native, testing::FakeJni& jni, Report& report);

// Prints all pages as document `docName`. Checks every result along the way.
// Writes <expectDir>/expect-page<N>.ppm and expect-page<N>.unknown when
// expectDir is not empty.
void RunPrint(const NativeMethods& native, testing::FakeJni& jni, Report& report,
              const std::string& docName, const std::string& expectDir);

}  // namespace tarnwick::host
