// The layout of the matrix print (matrix_print.h).
#include "tests/windows/matrix_print.h"

namespace tarnwick::host {

namespace {

using Content = PlacedImage::Content;

// 2^30 + 500 over 1000 source pixels: 1073742 device pixels each, so the
// image ends 176 pixels after the page's first column or row.
constexpr int kTwo30 = 1 << 30;
constexpr int kHugeFactor = (kTwo30 + 500) / 1000;

}  // namespace

std::vector<std::vector<PlacedImage>> MatrixPages(int w, int h) {
  const int x0 = w / 20, y0 = h / 40;
  const auto k = Content::kInterpolated;  // the stand-in's page is the reference for every pixel
  return {
      {
          {1, 200, 150, x0, y0, 200, 150, 0, {1, 7, 64}, k},               // magnify 1
          {2, 64, 40, x0 + 250, y0, 193, 121, 3, {40}, k},                 // magnify 3
          {3, 300, 200, x0 + 500, y0, 150, 100, 0, {13, 50}, k},           // magnify 0, halved
          {4, 100, 80, x0 + 700, y0, 350, 300, 0, {3, 5}, k},              // 3, enlarged 100 -> 116
          {5, 12, 9, x0, y0 + 350, 444, 333, 1, {2}, k},                   // magnify 37
          {6, 1200, 700, x0, h / 4, 1200, 700, 0, {100, 33, 250}, k},      // bands 291, 291, 118
          {7, 800, 1000, w - 801, h / 2 - 1000, 1601, 2000, 0, {300}, k},  // right edge, 3 bands
          {8, 1100, 800, x0, h - 500, 1100, 800, 2, {64, 500}, k},         // bottom edge, 3 bands
          {9, 90, 70, w - 223, h - 167, 450, 350, 0, {7}, k},              // magnify 5, the corner
      },
      {
          {10, 1000, 3, -kTwo30, h / 8, kTwo30 + 500, 3 * kHugeFactor, 0, {3}, k},
          {11, 1000, 2, w - 500, h / 8, 1000000000, 2000000, 0, {1}, k},
          {12, 2, 1000, w / 2 - kHugeFactor, -kTwo30, 2 * kHugeFactor, kTwo30 + 500, 0, {999}, k},
          {13, 50, 50, w / 2, h / 2, 50, 50, 0, {50}, k},
      },
  };
}

void RunMatrixPrint(const NativeMethods& native, testing::FakeJni& jni, Report& report,
                    const std::string& docName) {
  const auto [width, height] = ReadPageSize(native, jni, report);
  // The layout needs room for its widest image beside the left margin.
  if (!report.Check("printable area large enough", width >= 1400 && height >= 2200)) return;

  report.Expect("startDoc", 1,
                int(native.startDoc(jni.env(), jni.self(), jni.MakeString(docName.c_str()))));
  int pageNumber = 0;
  for (const auto& images : MatrixPages(width, height)) {
    const std::string page = "page " + std::to_string(++pageNumber);
    report.Expect(page + " startPage", 1, int(native.startPage(jni.env(), jni.self())));
    for (const PlacedImage& image : images) PrintImage(native, jni, report, image);
    report.Expect(page + " endPage", 1, int(native.endPage(jni.env(), jni.self())));
  }
  report.Expect("endDoc", 1, int(native.endDoc(jni.env(), jni.self())));
  report.Expect("no JNI misuse", std::string(),
                jni.Misuses().empty() ? std::string() : jni.Misuses().front());
}

}  // namespace tarnwick::host
