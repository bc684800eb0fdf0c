// The raster writer's time for one page (raster_writer.h), the sink only
// counting: a chart-like page (flat colour, thin lines, a grey band) and a
// photo-like page (noise, magnified), A4 with margins, at 600 and 1200 dpi,
// PWG and URF, and noise at the device resolution (600 dpi).
// Prints milliseconds per page, the best of three; compare runs by ratio.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/cups/raster_writer.h"

namespace {

using tarnwick::cups::ByteSink;
using tarnwick::cups::DeviceRect;
using tarnwick::cups::PdfPageSetup;
using tarnwick::cups::RasterColours;
using tarnwick::cups::RasterFormat;
using tarnwick::cups::RasterWriter;

class Counting : public ByteSink {
 public:
  bool Write(const char*, size_t length) override {
    bytes += length;
    ++writes;
    return true;
  }
  size_t bytes = 0, writes = 0;
};

// BGR samples, as the library hands them to the writer.
std::vector<uint8_t> Chart(int w, int h) {
  std::vector<uint8_t> s(static_cast<size_t>(w) * h * 3, 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &s[(static_cast<size_t>(y) * w + x) * 3];
      if (x % 97 == 0 || y % 89 == 0) {
        p[0] = p[1] = p[2] = 40;
      } else if (x > w / 4 && x < w / 2 && y > h / 3) {
        p[0] = 200, p[1] = 80, p[2] = 30;
      } else if (y < h / 6) {
        p[0] = p[1] = p[2] = 180;
      }
    }
  return s;
}

std::vector<uint8_t> Photo(int w, int h) {
  std::vector<uint8_t> s(static_cast<size_t>(w) * h * 3);
  std::mt19937 random(7);
  for (auto& b : s) b = static_cast<uint8_t>(random());
  return s;
}

double PageMs(RasterFormat format, int dpi, const std::vector<uint8_t>& samples, int w, int h,
              Counting& sink) {
  PdfPageSetup page{21000, 29700, dpi, dpi, dpi / 6, dpi / 6, false};
  const int across = tarnwick::cups::PaperPixels(page.paperWidth, dpi) - dpi / 3;
  const int along = tarnwick::cups::PaperPixels(page.paperHeight, dpi) - dpi / 3;
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    sink = Counting{};
    RasterWriter writer(sink, format, RasterColours{true, true});
    const auto start = std::chrono::steady_clock::now();
    bool ok = writer.Begin() && writer.BeginPage(page);
    // In bands, as the library draws them.
    const int bands = 8;
    for (int b = 0; b < bands && ok; ++b) {
      const int y0 = h * b / bands, y1 = h * (b + 1) / bands;
      const int d0 = along * b / bands, d1 = along * (b + 1) / bands;
      ok = writer.DrawImage(&samples[static_cast<size_t>(y0) * w * 3], w * 3, w, y1 - y0,
                            DeviceRect{0, d0, across, d1 - d0});
    }
    ok = ok && writer.EndPage() && writer.Finish();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) std::printf("failed\n");
    best = std::min(best, ms);
  }
  return best;
}

}  // namespace

int main() {
  const int w = 2400, h = 3400;
  const auto chart = Chart(w, h);
  const auto photo = Photo(w, h);
  {
    // Rows that neither repeat nor run: a photo at the device resolution,
    // A4 600 dpi.
    const int across = tarnwick::cups::PaperPixels(21000, 600) - 200;
    const int along = tarnwick::cups::PaperPixels(29700, 600) - 200;
    const auto fine = Photo(across, along);
    for (RasterFormat format : {RasterFormat::Pwg, RasterFormat::Urf}) {
      Counting sink;
      const double ms = PageMs(format, 600, fine, across, along, sink);
      std::printf("%s  600 dpi fine  %8.1f ms  %6.1f MB in %zu writes\n",
                  format == RasterFormat::Pwg ? "pwg" : "urf", ms, sink.bytes / 1e6, sink.writes);
    }
  }
  for (RasterFormat format : {RasterFormat::Pwg, RasterFormat::Urf})
    for (int dpi : {600, 1200})
      for (int kind = 0; kind < 2; ++kind) {
        Counting sink;
        const double ms = PageMs(format, dpi, kind == 0 ? chart : photo, w, h, sink);
        std::printf("%s %4d dpi %-5s %8.1f ms  %6.1f MB in %zu writes\n",
                    format == RasterFormat::Pwg ? "pwg" : "urf", dpi, kind == 0 ? "chart" : "photo",
                    ms, sink.bytes / 1e6, sink.writes);
      }
}
