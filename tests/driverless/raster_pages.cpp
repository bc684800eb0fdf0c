// raster_pages RASTER OUT-FOLDER: the pages of a CUPS, PWG or Apple raster
// stream (what a driverless printer that takes raster receives), read by
// libcups' raster reader, each
// written as an 8-bit binary PPM, OUT-FOLDER/page-<n>.ppm, numbered from 1,
// and described on standard output, one line a page:
//   page=<n> width=<pixels> height=<pixels> dpi=<across>x<along> size=<points w>x<points h>
//   color=<space>
// Only the layouts a printer of the tests can be sent are read: 8-bit sRGB,
// RGB and grey, chunky. Exits 1 on anything else or a short stream.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* SpaceName(cups_cspace_t space) {
  switch (space) {
    case CUPS_CSPACE_SRGB: return "srgb";
    case CUPS_CSPACE_RGB: return "rgb";
    case CUPS_CSPACE_SW: return "sgray";
    case CUPS_CSPACE_W: return "gray";
    case CUPS_CSPACE_K: return "black";
    default: return "other";
  }
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "raster_pages: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: raster_pages RASTER OUT-FOLDER");
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return Fail(std::string("cannot open ") + argv[1]);
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (raster == nullptr) return Fail("not a raster stream");
  int status = 0;
  cups_page_header2_t header;
  for (int page = 1; cupsRasterReadHeader2(raster, &header); ++page) {
    const bool grey = header.cupsColorSpace == CUPS_CSPACE_SW ||
                      header.cupsColorSpace == CUPS_CSPACE_W ||
                      header.cupsColorSpace == CUPS_CSPACE_K;
    const bool rgb =
        header.cupsColorSpace == CUPS_CSPACE_SRGB || header.cupsColorSpace == CUPS_CSPACE_RGB;
    const unsigned channels = grey ? 1 : 3;
    if ((!grey && !rgb) || header.cupsBitsPerColor != 8 ||
        header.cupsBitsPerPixel != 8 * channels || header.cupsColorOrder != CUPS_ORDER_CHUNKED ||
        header.cupsBytesPerLine < header.cupsWidth * channels) {
      status = Fail("page " + std::to_string(page) +
                    ": a layout this reader does not take (colour space " +
                    std::to_string(header.cupsColorSpace) + ", " +
                    std::to_string(header.cupsBitsPerPixel) + " bits a pixel)");
      break;
    }
    std::printf("page=%d width=%u height=%u dpi=%ux%u size=%ux%u color=%s\n", page,
                header.cupsWidth, header.cupsHeight, header.HWResolution[0], header.HWResolution[1],
                header.PageSize[0], header.PageSize[1], SpaceName(header.cupsColorSpace));
    std::string name = std::string(argv[2]) + "/page-" + std::to_string(page) + ".ppm";
    FILE* out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) {
      status = Fail("cannot write " + name);
      break;
    }
    std::fprintf(out, "P6\n%u %u\n255\n", header.cupsWidth, header.cupsHeight);
    std::vector<unsigned char> line(header.cupsBytesPerLine), rgbLine(header.cupsWidth * 3);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) !=
          header.cupsBytesPerLine) {
        status =
            Fail("page " + std::to_string(page) + ": the stream ends at line " + std::to_string(y));
        break;
      }
      for (unsigned x = 0; x < header.cupsWidth; ++x) {
        for (unsigned c = 0; c < 3; ++c) {
          unsigned char v = grey ? line[x] : line[x * 3 + c];
          // Black (K) is ink: 255 is the darkest.
          rgbLine[x * 3 + c] = header.cupsColorSpace == CUPS_CSPACE_K ? 255 - v : v;
        }
      }
      std::fwrite(rgbLine.data(), 1, rgbLine.size(), out);
    }
    std::fclose(out);
    if (status != 0) break;
  }
  cupsRasterClose(raster);
  close(fd);
  return status;
}
