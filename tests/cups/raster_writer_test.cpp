// The raster that a CUPS job carries to a raster printer, read back with
// libcups' own raster reader (which reads PWG and Apple raster): every pixel
// of each page (white paper, the images at their device positions, magnified
// samples), the colour type of a grey and a coloured page, the line codes at
// their limits, pages larger than the writer's window (rows kept as codes in
// memory and in the file) with images drawn out of order on them, a grey page
// turned coloured after its rows left the window, pages after pages,
// landscape, and the failure of the sink; and which document a queue gets
// from its PPD and its printer's attributes.
#include <gtest/gtest.h>
#include <cups/cups.h>
#include <cups/raster.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cups/document_format.h"
#include "platform/cups/raster_writer.h"

namespace tarnwick::cups {
namespace {

class Bytes : public ByteSink {
 public:
  bool Write(const char* data, size_t length) override {
    if (failAfter >= 0 && static_cast<long>(text.size() + length) > failAfter) return false;
    text.append(data, length);
    return true;
  }
  std::string text;
  long failAfter = -1;
};

struct Page {
  cups_page_header2_t header;
  std::vector<uint8_t> rgb;  // width x height x 3
  uint32_t Rgb(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * header.cupsWidth + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

struct Reader {
  const std::string* text;
  size_t at = 0;
};

ssize_t ReadFrom(void* context, unsigned char* buffer, size_t length) {
  auto* r = static_cast<Reader*>(context);
  const size_t n = std::min(length, r->text->size() - r->at);
  std::memcpy(buffer, r->text->data() + r->at, n);
  r->at += n;
  return static_cast<ssize_t>(n);
}

std::vector<Page> Decode(const std::string& stream) {
  Reader reader{&stream};
  std::vector<Page> pages;
  cups_raster_t* raster = cupsRasterOpenIO(ReadFrom, &reader, CUPS_RASTER_READ);
  if (raster == nullptr) return pages;
  Page page;
  while (cupsRasterReadHeader2(raster, &page.header)) {
    const unsigned channels = page.header.cupsBitsPerPixel / 8;
    std::vector<uint8_t> line(page.header.cupsBytesPerLine);
    page.rgb.assign(static_cast<size_t>(page.header.cupsWidth) * page.header.cupsHeight * 3, 0);
    bool whole = true;
    for (unsigned y = 0; y < page.header.cupsHeight && whole; ++y) {
      whole = cupsRasterReadPixels(raster, line.data(), page.header.cupsBytesPerLine) ==
              page.header.cupsBytesPerLine;
      for (unsigned x = 0; x < page.header.cupsWidth; ++x)
        for (unsigned c = 0; c < 3; ++c)
          page.rgb[(static_cast<size_t>(y) * page.header.cupsWidth + x) * 3 + c] =
              line[x * channels + (channels == 1 ? 0 : c)];
    }
    if (!whole) break;
    pages.push_back(page);
  }
  cupsRasterClose(raster);
  return pages;
}

// A band of BGR pixels and what each looks like as RGB.
struct Band {
  int32_t width, height;
  std::vector<uint8_t> bgr;
  uint32_t Rgb(int x, int y) const {
    const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
};

Band RandomBand(int32_t width, int32_t height, bool grey, unsigned seed) {
  Band band{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  std::mt19937 random(seed);
  for (size_t i = 0; i < band.bgr.size(); i += 3) {
    const uint8_t v = static_cast<uint8_t>(random());
    band.bgr[i] = v;
    band.bgr[i + 1] = grey ? v : static_cast<uint8_t>(random());
    band.bgr[i + 2] = grey ? v : static_cast<uint8_t>(random());
  }
  return band;
}

// Letter at 100 dpi: 850 x 1100 pixels, printable area from (12, 20).
PdfPageSetup Letter100() {
  PdfPageSetup page;
  page.paperWidth = 21590;
  page.paperHeight = 27940;
  page.dpiX = page.dpiY = 100;
  page.offsetX = 12;
  page.offsetY = 20;
  return page;
}

struct Drawn {
  const Band* band;
  DeviceRect at;  // of the printable area
};

// Each device pixel of the paper: the last image drawn over it, else white.
void ExpectPaper(const Page& page, const PdfPageSetup& setup, const std::vector<Drawn>& drawn,
                 bool luminance = false) {
  int wrong = 0;
  for (int y = 0; y < static_cast<int>(page.header.cupsHeight); ++y) {
    for (int x = 0; x < static_cast<int>(page.header.cupsWidth); ++x) {
      uint32_t want = 0xFFFFFF;
      const int px = x - setup.offsetX, py = y - setup.offsetY;
      for (const Drawn& d : drawn) {
        if (px < d.at.x || py < d.at.y || px >= d.at.x + d.at.width || py >= d.at.y + d.at.height)
          continue;
        want = d.band->Rgb(static_cast<int>(int64_t{px - d.at.x} * d.band->width / d.at.width),
                           static_cast<int>(int64_t{py - d.at.y} * d.band->height / d.at.height));
      }
      if (luminance) {
        const uint32_t r = want >> 16, g = (want >> 8) & 0xFF, b = want & 0xFF;
        const uint32_t l = (299 * r + 587 * g + 114 * b + 500) / 1000;
        want = l << 16 | l << 8 | l;
      }
      if (page.Rgb(x, y) != want && wrong++ < 5)
        ADD_FAILURE() << "paper (" << x << ", " << y << "): " << std::hex << page.Rgb(x, y)
                      << " instead of " << want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

std::string Print(RasterFormat format, RasterColours colours, const PdfPageSetup& setup,
                  const std::vector<std::vector<Drawn>>& pages,
                  size_t window = RasterWriter::kWindowBytes,
                  size_t store = RasterWriter::kStoreBytes) {
  Bytes out;
  RasterWriter writer(out, format, colours, window, store);
  EXPECT_TRUE(writer.Begin());
  for (const auto& page : pages) {
    EXPECT_TRUE(writer.BeginPage(setup));
    for (const Drawn& d : page) {
      EXPECT_TRUE(writer.DrawImage(d.band->bgr.data(), d.band->width * 3, d.band->width,
                                   d.band->height, d.at));
    }
    EXPECT_TRUE(writer.EndPage());
  }
  EXPECT_TRUE(writer.Finish());
  EXPECT_EQ(writer.PagesEnded(), static_cast<int32_t>(pages.size()));
  return out.text;
}

TEST(RasterWriter, EachPageIsThePaperWithTheImagesOnTheirDevicePixels) {
  const Band colour = RandomBand(40, 30, false, 1);
  const Band grey = RandomBand(25, 9, true, 2);
  const Band wide = RandomBand(826, 3, false, 3);
  Band lateColour = RandomBand(40, 30, true, 10);  // grey but its last sample
  lateColour.bgr.back() ^= 1;
  const RasterColours both{true, true};
  struct Case {
    const char* what;
    RasterFormat format;
    RasterColours colours;
    std::vector<Drawn> drawn;
    const char* type;  // of the page as written
    bool luminance;
  };
  const Case cases[] = {
      {"PWG, colour, at factor 1 and magnified 3 times",
       RasterFormat::Pwg,
       both,
       {{&colour, {0, 0, 40, 30}}, {&colour, {100, 200, 120, 90}}},
       "srgb",
       false},
      {"PWG, grey images: a grey page",
       RasterFormat::Pwg,
       both,
       {{&grey, {5, 7, 25, 9}}, {&grey, {300, 900, 50, 18}}},
       "sgray",
       false},
      {"PWG, grey and colour: a colour page",
       RasterFormat::Pwg,
       both,
       {{&grey, {5, 7, 25, 9}}, {&colour, {60, 7, 40, 30}}},
       "srgb",
       false},
      {"PWG, a band grey up to its last sample: a colour page",
       RasterFormat::Pwg,
       both,
       {{&grey, {5, 7, 25, 9}}, {&lateColour, {60, 7, 80, 60}}},
       "srgb",
       false},
      {"PWG, overlapping, the later on top, a sample cut by the edge",
       RasterFormat::Pwg,
       both,
       {{&colour, {10, 10, 80, 60}}, {&grey, {30, 30, 25, 9}}, {&colour, {805, 1050, 21, 30}}},
       "srgb",
       false},
      {"PWG, a grey page on a printer without grey",
       RasterFormat::Pwg,
       {false, true},
       {{&grey, {5, 7, 25, 9}}},
       "srgb",
       false},
      {"PWG, a colour page on a printer with grey only: its luminance",
       RasterFormat::Pwg,
       {true, false},
       {{&colour, {5, 7, 40, 30}}},
       "sgray",
       true},
      {"URF, colour",
       RasterFormat::Urf,
       both,
       {{&colour, {0, 0, 40, 30}}, {&wide, {0, 500, 826, 6}}},
       "srgb",
       false},
      {"URF, grey", RasterFormat::Urf, both, {{&grey, {100, 100, 75, 27}}}, "sgray", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PdfPageSetup setup = Letter100();
    const std::vector<Page> pages = Decode(Print(c.format, c.colours, setup, {c.drawn, c.drawn}));
    ASSERT_EQ(pages.size(), 2u);
    for (const Page& page : pages) {
      EXPECT_EQ(page.header.cupsWidth, 850u);
      EXPECT_EQ(page.header.cupsHeight, 1100u);
      EXPECT_EQ(page.header.HWResolution[0], 100u);
      EXPECT_EQ(page.header.HWResolution[1], 100u);
      EXPECT_EQ(page.header.cupsBitsPerColor, 8u);
      EXPECT_EQ(page.header.cupsColorSpace,
                std::string(c.type) == "srgb" ? CUPS_CSPACE_SRGB : CUPS_CSPACE_SW);
      EXPECT_FALSE(page.header.Duplex);
      ExpectPaper(page, setup, c.drawn, c.luminance);
    }
  }
}

TEST(RasterWriter, ThePaperIsItsSizeInWholeDevicePixels) {
  // A4 (21000 x 29700) and a 62 x 100 mm label, whose sizes are not whole
  // points, at the resolutions whose rounding moved pixels.
  struct Case {
    int32_t width, length, dpiX, dpiY;
    unsigned pixelsX, pixelsY;
  };
  const Case cases[] = {
      {21000, 29700, 300, 300, 2480, 3507},    {21000, 29700, 600, 600, 4960, 7015},
      {21000, 29700, 1200, 1200, 9921, 14031}, {6200, 10000, 300, 300, 732, 1181},
      {21000, 29700, 600, 300, 4960, 3507},
  };
  const Band band = RandomBand(3, 2, false, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.length) + " at " +
                 std::to_string(c.dpiX) + "x" + std::to_string(c.dpiY));
    PdfPageSetup setup;
    setup.paperWidth = c.width;
    setup.paperHeight = c.length;
    setup.dpiX = c.dpiX;
    setup.dpiY = c.dpiY;
    setup.offsetX = 41;
    setup.offsetY = 59;
    // The image in the far corner of the printable area.
    const DeviceRect at{static_cast<int32_t>(c.pixelsX) - 41 - 3,
                        static_cast<int32_t>(c.pixelsY) - 59 - 2, 3, 2};
    const std::vector<Page> pages =
        Decode(Print(RasterFormat::Pwg, {true, true}, setup, {{{&band, at}}}));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].header.cupsWidth, c.pixelsX);
    EXPECT_EQ(pages[0].header.cupsHeight, c.pixelsY);
    EXPECT_EQ(pages[0].Rgb(static_cast<int>(c.pixelsX) - 1, static_cast<int>(c.pixelsY) - 1),
              band.Rgb(2, 1));
  }
}

TEST(RasterWriter, APageLargerThanTheWindowKeepsImagesDrawnInAnyOrder) {
  // A window of 50 rows: the page's other rows wait in the file, and images
  // drawn above rows already written out land where they belong.
  const PdfPageSetup setup = Letter100();
  const Band a = RandomBand(60, 200, false, 5);
  const Band b = RandomBand(30, 10, false, 6);
  const std::vector<Drawn> drawn{{&a, {0, 700, 60, 200}},   // lower first
                                 {&b, {10, 10, 300, 100}},  // then near the top, 10 x
                                 {&a, {200, 0, 60, 1000}},  // the whole height, 5 rows a sample
                                 {&b, {0, 720, 30, 10}}};   // over the first
  for (RasterFormat format : {RasterFormat::Pwg, RasterFormat::Urf}) {
    SCOPED_TRACE(format == RasterFormat::Pwg ? "PWG" : "URF");
    const std::vector<Page> pages =
        Decode(Print(format, {true, true}, setup, {drawn, {}}, 850 * 3 * 50));
    ASSERT_EQ(pages.size(), 2u);
    ExpectPaper(pages[0], setup, drawn);
    ExpectPaper(pages[1], setup, {});
  }
}

TEST(RasterWriter, RowsOutsideTheWindowWaitAsCodesInMemoryOrInTheFile) {
  // A window of 50 rows; rows of one colour code small (the store takes
  // them), noise does not (the file does). With no store, every row that
  // leaves the window goes to the file; with a store of a few rows, it fills
  // and the rest goes to the file.
  const PdfPageSetup setup = Letter100();
  const Band noise = RandomBand(60, 200, false, 11);
  const Band greyNoise = RandomBand(60, 200, true, 12);
  Band flat{826, 4, std::vector<uint8_t>(826 * 4 * 3, 0x40)};
  for (size_t i = 0; i < flat.bgr.size(); i += 3) flat.bgr[i] = 0x90;  // a colour, in runs
  Band flatGrey{826, 4, std::vector<uint8_t>(826 * 4 * 3, 0x33)};
  const std::vector<Drawn> colour{{&flat, {0, 0, 826, 1000}},  // every row, 250 rows a sample
                                  {&noise, {100, 300, 60, 200}},
                                  {&flat, {0, 900, 826, 8}},      // over rows already coded
                                  {&noise, {700, 10, 120, 40}}};  // near the top, last
  const std::vector<Drawn> grey{{&flatGrey, {0, 0, 826, 1000}},
                                {&greyNoise, {100, 300, 60, 200}},
                                {&greyNoise, {700, 10, 120, 40}}};
  const size_t window = 850 * 3 * 50;
  for (RasterFormat format : {RasterFormat::Pwg, RasterFormat::Urf}) {
    for (size_t store : {size_t{0}, size_t{3000}, RasterWriter::kStoreBytes}) {
      for (const auto* drawn : {&colour, &grey}) {
        SCOPED_TRACE(std::string(format == RasterFormat::Pwg ? "PWG" : "URF") + ", store " +
                     std::to_string(store) + (drawn == &grey ? ", grey" : ", colour"));
        const std::vector<Page> pages =
            Decode(Print(format, {true, true}, setup, {*drawn}, window, store));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].header.cupsBitsPerPixel, drawn == &grey ? 8u : 24u);
        ExpectPaper(pages[0], setup, *drawn);
      }
    }
  }
}

TEST(RasterWriter, AGreyPageTurnsColouredWithItsRowsOutsideTheWindow) {
  // Grey rows coded a byte a pixel, in the store and in the file, then a
  // coloured image: the page goes as colour, the grey rows widened where they
  // are drawn over again (loaded into the window) and where they are not.
  const PdfPageSetup setup = Letter100();
  const Band greyNoise = RandomBand(80, 300, true, 13);
  Band flatGrey{826, 2, std::vector<uint8_t>(826 * 2 * 3, 0x5A)};
  const Band colour = RandomBand(40, 30, false, 14);
  const std::vector<Drawn> drawn{{&flatGrey, {0, 0, 826, 1060}},
                                 {&greyNoise, {10, 20, 80, 300}},
                                 {&greyNoise, {400, 700, 80, 300}},
                                 {&colour, {30, 250, 40, 300}},  // over grey rows in the file
                                 {&colour, {600, 30, 40, 30}}};  // and in the store
  for (RasterFormat format : {RasterFormat::Pwg, RasterFormat::Urf}) {
    for (size_t window : {size_t{850 * 3 * 40}, RasterWriter::kWindowBytes}) {
      SCOPED_TRACE(std::string(format == RasterFormat::Pwg ? "PWG" : "URF") + ", window " +
                   std::to_string(window));
      const std::vector<Page> pages =
          Decode(Print(format, {true, true}, setup, {drawn, {drawn[1]}}, window, 20000));
      ASSERT_EQ(pages.size(), 2u);
      EXPECT_EQ(pages[0].header.cupsColorSpace, CUPS_CSPACE_SRGB);
      ExpectPaper(pages[0], setup, drawn);
      // The next page starts grey again, with nothing of the first.
      EXPECT_EQ(pages[1].header.cupsColorSpace, CUPS_CSPACE_SW);
      ExpectPaper(pages[1], setup, {drawn[1]});
    }
  }
}

TEST(RasterWriter, PagesAfterPagesKeepNothingOfTheOnesBefore) {
  // The window, the store and the file serve each page in turn: a page of
  // noise everywhere, then a page with less on it, a grey one, an empty one.
  const PdfPageSetup setup = Letter100();
  const Band noise = RandomBand(50, 100, false, 15);
  const Band grey = RandomBand(20, 20, true, 16);
  Band flat{826, 1, std::vector<uint8_t>(826 * 3, 0x10)};
  const std::vector<std::vector<Drawn>> pages{
      {{&noise, {0, 0, 826, 1060}}},
      {{&flat, {0, 500, 826, 300}}, {&noise, {100, 100, 50, 100}}},
      {{&grey, {0, 900, 200, 100}}},
      {},
      {{&noise, {0, 0, 826, 1060}}}};
  for (RasterFormat format : {RasterFormat::Pwg, RasterFormat::Urf}) {
    SCOPED_TRACE(format == RasterFormat::Pwg ? "PWG" : "URF");
    const std::vector<Page> decoded =
        Decode(Print(format, {true, true}, setup, pages, 850 * 3 * 64, 50000));
    ASSERT_EQ(decoded.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      ExpectPaper(decoded[i], setup, pages[i]);
    }
  }
}

TEST(RasterWriter, LineCodesAtTheirLimits) {
  // Rows whose equal neighbours fall at every place the coder looks at them
  // in steps (pixels 0 to 8, around 63 and 64, just before the row's end),
  // runs and copies of 127 to 129 pixels, single pixels between runs, white
  // up to the end (Apple raster's own code) and a row white but its last
  // pixel; 300 rows, so that more equal rows follow each other than one line
  // counts, and rows that differ only in their last pixel. One pixel per
  // hundredth of a millimetre at 2540 dpi, so any width is a paper.
  using Pattern = uint8_t (*)(int x, int y, int width, std::mt19937& random);
  struct Case {
    const char* what;
    Pattern pattern;
  };
  const Case cases[] = {
      {"noise", [](int, int, int, std::mt19937& r) { return static_cast<uint8_t>(r() % 3); }},
      {"pairs", [](int x, int, int, std::mt19937&) { return static_cast<uint8_t>(x / 2); }},
      {"runs of 1 to 130",
       [](int x, int, int, std::mt19937&) {
         int run = 1, at = 0;
         while (at + run <= x) at += run++ % 130 + 1;
         return static_cast<uint8_t>(run);
       }},
      {"equal at 62 to 65 and at the end",
       [](int x, int, int width, std::mt19937&) {
         const bool equal = (x >= 62 && x <= 65) || x >= width - 2 || x == 7 || x == 8;
         return static_cast<uint8_t>(equal ? 200 : x * 7 % 256);
       }},
      {"one colour", [](int, int, int, std::mt19937&) { return uint8_t{77}; }},
      {"white from the middle",
       [](int x, int y, int width, std::mt19937&) {
         return static_cast<uint8_t>(x >= width / 2 ? 0xFF : (x + y) % 5);
       }},
      {"white but the last pixel",
       [](int x, int y, int width, std::mt19937&) {
         return static_cast<uint8_t>(x == width - 1 ? y % 2 : 0xFF);
       }},
  };
  for (int width : {1, 2, 3, 8, 9, 10, 63, 64, 65, 66, 127, 128, 129, 130, 131, 200, 257}) {
    for (const Case& c : cases) {
      for (bool grey : {false, true}) {
        Band rows{width, 300, std::vector<uint8_t>(static_cast<size_t>(width) * 300 * 3)};
        std::mt19937 random(static_cast<unsigned>(width));
        for (int y = 0; y < 300; ++y) {
          for (int x = 0; x < width; ++x) {
            uint8_t* p = &rows.bgr[(static_cast<size_t>(y) * width + x) * 3];
            // Rows 0-259 equal; after them each row differs from the one
            // before in its last pixel only.
            const uint8_t v = c.pattern(x, y < 260 ? 0 : y, width, random);
            p[0] = p[1] = p[2] = v;
            if (!grey && v != 0xFF) p[2] = static_cast<uint8_t>(v ^ (x & 1));
          }
        }
        PdfPageSetup setup;
        setup.paperWidth = width;
        setup.paperHeight = 300;
        setup.dpiX = setup.dpiY = 2540;
        const std::vector<Drawn> drawn{{&rows, {0, 0, width, 300}}};
        for (RasterFormat format : {RasterFormat::Pwg, RasterFormat::Urf}) {
          SCOPED_TRACE(std::string(format == RasterFormat::Pwg ? "PWG" : "URF") + ", " + c.what +
                       ", " + std::to_string(width) + " wide" + (grey ? ", grey" : ""));
          // The rows written from the window, and from the store and the file.
          for (size_t window : {RasterWriter::kWindowBytes, size_t{1}}) {
            const std::vector<Page> pages =
                Decode(Print(format, {true, true}, setup, {drawn}, window, 30000));
            ASSERT_EQ(pages.size(), 1u);
            ExpectPaper(pages[0], setup, drawn);
          }
        }
      }
    }
  }
}

TEST(RasterWriter, AppleRasterCodesAtTheirLimits) {
  // Rows of one colour longer than a run, literal stretches longer than a
  // copy, single pixels between runs, white up to the end and more equal
  // rows than one line's repeat count holds.
  PdfPageSetup setup;
  setup.paperWidth = 10160;  // 4 inches: 400 pixels at 100 dpi
  setup.paperHeight = 7620;  // 300 rows
  setup.dpiX = setup.dpiY = 100;
  Band rows{400, 300, std::vector<uint8_t>(400 * 300 * 3)};
  std::mt19937 random(7);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      uint8_t* p = &rows.bgr[(static_cast<size_t>(y) * 400 + x) * 3];
      uint8_t v;
      if (y < 260) {
        v = 10;  // 260 equal rows
      } else if (x < 130) {
        v = static_cast<uint8_t>(random());  // 130 pixels that differ
      } else if (x < 390) {
        v = x % 3 == 0 ? 1 : 2;  // runs of one and two
      } else {
        v = 0xFF;
      }
      p[0] = p[1] = v;
      p[2] = static_cast<uint8_t>(y % 2 == 0 ? v : v ^ 1);
    }
  }
  const std::vector<Drawn> drawn{{&rows, {0, 0, 400, 300}}};
  const std::string stream = Print(RasterFormat::Urf, {true, true}, setup, {drawn});
  ASSERT_GE(stream.size(), 44u);
  EXPECT_EQ(stream.compare(0, 8, std::string("UNIRAST\0", 8)), 0);
  const std::vector<Page> pages = Decode(stream);
  ASSERT_EQ(pages.size(), 1u);
  ExpectPaper(pages[0], setup, drawn);
}

TEST(RasterWriter, LandscapeLiesAQuarterTurnAnticlockwise) {
  // The page's top on the paper's left edge, its left on the paper's bottom;
  // two images overlapping, the later on top. With the whole page in memory,
  // and with a window of 77 of the page's 850 rows of colour (the others in
  // the file) whose turn takes 46 strips of 24 paper rows, the last of 20; a
  // grey page (a byte a pixel: 231 rows in that window), and one turned
  // coloured by its second image after the first's rows went to the file.
  PdfPageSetup setup = Letter100();
  setup.turned = true;
  setup.offsetX = 20;  // from the paper's bottom edge
  setup.offsetY = 12;  // from its left edge
  const DeviceRect underAt{7, 3, 100, 40}, overAt{60, 30, 30, 800};
  auto inside = [](const DeviceRect& r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  };
  struct Case {
    bool underGrey, overGrey;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}, Case{true, false}}) {
    const Band under = RandomBand(50, 20, c.underGrey, 8);
    const Band over = RandomBand(30, 400, c.overGrey, 18);
    for (size_t window : {RasterWriter::kWindowBytes, size_t{1100 * 3 * 77}}) {
      for (RasterFormat format : {RasterFormat::Pwg, RasterFormat::Urf}) {
        SCOPED_TRACE(std::to_string(window) + (c.underGrey ? ", grey under" : "") +
                     (c.overGrey ? ", grey over" : ""));
        const std::vector<Page> pages = Decode(
            Print(format, {true, true}, setup, {{{&under, underAt}, {&over, overAt}}}, window));
        ASSERT_EQ(pages.size(), 1u);
        const Page& p = pages[0];
        ASSERT_EQ(p.header.cupsWidth, 850u);
        ASSERT_EQ(p.header.cupsHeight, 1100u);
        EXPECT_EQ(p.header.cupsColorSpace, c.overGrey ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB);
        int wrong = 0;
        for (int y = 0; y < 1100; ++y) {
          for (int x = 0; x < 850; ++x) {
            const int pageX = 1100 - 1 - y - setup.offsetX, pageY = x - setup.offsetY;
            uint32_t want = 0xFFFFFF;
            if (inside(overAt, pageX, pageY)) {
              want = over.Rgb(pageX - overAt.x, (pageY - overAt.y) / 2);
            } else if (inside(underAt, pageX, pageY)) {
              want = under.Rgb((pageX - underAt.x) / 2, (pageY - underAt.y) / 2);
            }
            if (p.Rgb(x, y) != want) ++wrong;
          }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

TEST(RasterWriter, FailsOnceTheSinkStops) {
  const Band band = RandomBand(40, 30, false, 9);
  for (RasterFormat format : {RasterFormat::Pwg, RasterFormat::Urf}) {
    for (long failAfter : {0L, 5000L}) {
      Bytes out;
      out.failAfter = failAfter;
      RasterWriter writer(out, format, {true, true});
      bool ok = writer.Begin() && writer.BeginPage(Letter100()) &&
                writer.DrawImage(band.bgr.data(), 120, 40, 30, {0, 0, 400, 300}) &&
                writer.EndPage();
      ok = writer.Finish() && ok;
      EXPECT_FALSE(ok);
      EXPECT_TRUE(writer.Failed());
      EXPECT_EQ(writer.PagesEnded(), 0);
    }
  }
  // Nothing to write with: a printer listing no colour type.
  Bytes out;
  RasterWriter none(out, RasterFormat::Pwg, {false, false});
  EXPECT_FALSE(none.Begin());
  // URF has one resolution.
  RasterWriter urf(out, RasterFormat::Urf, {true, true});
  PdfPageSetup unequal = Letter100();
  unequal.dpiY = 50;
  ASSERT_TRUE(urf.Begin());
  EXPECT_FALSE(urf.BeginPage(unequal));
}

TEST(DocumentChoice, APpdTellsWhatCupsHandsOnUnfiltered) {
  struct Case {
    const char* what;
    const char* ppd;
    bool hasPpd, ownDriver, pdf, pwg, urf;
  };
  const Case cases[] = {
      // As CUPS makes them for driverless printers, cut to the lines that matter.
      {"PWG raster",
       "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"image/pwg-raster image/pwg-raster 100 -\"\n", true,
       false, false, true, false},
      {"URF, with CRLF", "*PPD-Adobe: \"4.3\"\r\n*cupsFilter2: \"image/urf image/urf 100 -\"\r\n",
       true, false, false, false, true},
      {"PDF after CUPS' PDF pass, and PWG",
       "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n"
       "*cupsFilter2: \"image/pwg-raster image/pwg-raster 100 -\"\n",
       true, false, true, true, false},
      {"a driver's filter beside a pass",
       "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"image/pwg-raster application/vnd.vendor 0 "
       "rastertovendor\"\n*cupsFilter2: \"image/pwg-raster image/pwg-raster 100 -\"\n",
       true, true, false, true, false},
      {"an old driver's cupsFilter",
       "*PPD-Adobe: \"4.3\"\n*cupsFilter: \"application/vnd.cups-raster 0 rastertoepson\"\n", true,
       true, false, false, false},
      {"raster that becomes another raster is not handed on",
       "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"image/urf image/pwg-raster 100 -\"\n", true, false,
       false, false, false},
      {"a PostScript printer", "*PPD-Adobe: \"4.3\"\n*DefaultResolution: 600dpi\n", true, false,
       false, false, false},
      {"no PPD", "", false, false, false, false, false},
      {"not a PPD", "<html>Not Found</html>", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QueueFormats f = ParsePpdFormats(c.ppd);
    EXPECT_EQ(f.hasPpd, c.hasPpd);
    EXPECT_EQ(f.ownDriver, c.ownDriver);
    EXPECT_EQ(f.pdf, c.pdf);
    EXPECT_EQ(f.pwg, c.pwg);
    EXPECT_EQ(f.urf, c.urf);
  }
}

TEST(DocumentChoice, ThePrintersAttributesAreTheFirstOfEachName) {
  ipp_t* answer = ippNew();
  const char* formats[] = {"image/urf", "image/pwg-raster"};
  ippAddStrings(answer, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", 2, nullptr,
                formats);
  // ippeveprinter lists its own after those it was given.
  ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr,
               "application/pdf");
  const int xs[] = {600, 1200}, ys[] = {600, 600};
  ippAddResolutions(answer, IPP_TAG_PRINTER, "pwg-raster-document-resolution-supported", 2,
                    IPP_RES_PER_INCH, xs, ys);
  const char* types[] = {"black_1", "sgray_8"};
  ippAddStrings(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-type-supported", 2,
                nullptr, types);
  const char* urf[] = {"V1.4", "W8", "RS300-600"};
  ippAddStrings(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "urf-supported", 3, nullptr, urf);
  const PrinterRaster p = RasterAttributesOf(answer);
  ippDelete(answer);
  EXPECT_TRUE(p.read);
  EXPECT_EQ(p.formats, (std::vector<std::string>{"image/urf", "image/pwg-raster"}));
  EXPECT_EQ(p.pwgResolutions, (std::vector<std::pair<int32_t, int32_t>>{{600, 600}, {1200, 600}}));
  EXPECT_EQ(p.pwgTypes, (std::vector<std::string>{"black_1", "sgray_8"}));
  EXPECT_EQ(p.urf, (std::vector<std::string>{"V1.4", "W8", "RS300-600"}));
  EXPECT_FALSE(RasterAttributesOf(nullptr).read);
  // Only an IPP printer is asked.
  EXPECT_FALSE(ReadPrinterRaster("usb://Vendor/Model", 1).read);
  EXPECT_FALSE(ReadPrinterRaster("not a uri", 1).read);
}

TEST(DocumentChoice, ARasterPrinterGetsRasterAndEveryOtherThePdf) {
  QueueFormats pwgQueue, urfQueue, bothQueue, pdfQueue, driverQueue, noPpd;
  pwgQueue.hasPpd = urfQueue.hasPpd = bothQueue.hasPpd = pdfQueue.hasPpd = driverQueue.hasPpd =
      true;
  pwgQueue.pwg = bothQueue.pwg = pdfQueue.pwg = driverQueue.pwg = true;
  urfQueue.urf = bothQueue.urf = true;
  pdfQueue.pdf = true;
  driverQueue.ownDriver = true;
  PrinterRaster pwg600;  // as the tests' printers answer
  pwg600.read = true;
  pwg600.formats = {"image/pwg-raster"};
  pwg600.pwgResolutions = {{600, 600}, {1200, 1200}};
  pwg600.pwgTypes = {"srgb_8", "sgray_8"};
  pwg600.urf = {"V1.4", "CP1", "W8", "SRGB24", "RS300-600"};
  PrinterRaster urfOnly = pwg600;
  urfOnly.formats = {"image/urf"};
  PrinterRaster both = pwg600;
  both.formats = {"image/pwg-raster", "image/urf"};
  PrinterRaster greyOnly = pwg600;
  greyOnly.pwgTypes = {"black_1", "sgray_8"};
  PrinterRaster black = pwg600;
  black.pwgTypes = {"black_1"};
  PrinterRaster takesPdf = both;
  takesPdf.formats.push_back("application/pdf");
  PrinterRaster silent;
  PrinterRaster at150 = pwg600;
  at150.pwgResolutions = {{150, 150}};
  struct Case {
    const char* what;
    const QueueFormats* queue;
    const PrinterRaster* printer;
    int32_t dpiX, dpiY;
    DocumentKind kind;
    RasterColours colours;
    bool told;  // a reason on stderr
  };
  const Case cases[] = {
      {"PWG printer at its resolution",
       &pwgQueue,
       &pwg600,
       600,
       600,
       DocumentKind::Pwg,
       {true, true},
       false},
      {"PWG printer at its other resolution",
       &pwgQueue,
       &pwg600,
       1200,
       1200,
       DocumentKind::Pwg,
       {true, true},
       false},
      {"PWG at a resolution the printer does not list",
       &pwgQueue,
       &pwg600,
       300,
       300,
       DocumentKind::Pdf,
       {},
       true},
      {"PWG, grey only", &pwgQueue, &greyOnly, 600, 600, DocumentKind::Pwg, {true, false}, false},
      {"PWG, never a dithered black_1", &pwgQueue, &black, 600, 600, DocumentKind::Pdf, {}, true},
      {"URF, a resolution of its range",
       &urfQueue,
       &urfOnly,
       300,
       300,
       DocumentKind::Urf,
       {true, true},
       false},
      {"URF, a resolution beyond its range",
       &urfQueue,
       &urfOnly,
       1200,
       1200,
       DocumentKind::Pdf,
       {},
       true},
      {"URF, across and along differ", &urfQueue, &urfOnly, 600, 300, DocumentKind::Pdf, {}, true},
      {"both: PWG", &bothQueue, &both, 600, 600, DocumentKind::Pwg, {true, true}, false},
      {"both, PWG not at the resolution: URF",
       &bothQueue,
       &both,
       300,
       300,
       DocumentKind::Urf,
       {true, true},
       false},
      {"the queue hands on PWG, the printer lists only URF",
       &pwgQueue,
       &urfOnly,
       600,
       600,
       DocumentKind::Pdf,
       {},
       true},
      {"a printer that takes PDF", &bothQueue, &takesPdf, 600, 600, DocumentKind::Pdf, {}, false},
      {"a queue that hands on PDF", &pdfQueue, &pwg600, 600, 600, DocumentKind::Pdf, {}, false},
      {"a driver of its own", &driverQueue, &pwg600, 600, 600, DocumentKind::Pdf, {}, false},
      {"no PPD", &noPpd, &pwg600, 600, 600, DocumentKind::Pdf, {}, false},
      {"a printer that does not answer", &pwgQueue, &silent, 600, 600, DocumentKind::Pdf, {}, true},
      {"a printer of 150 dpi at its resolution",
       &pwgQueue,
       &at150,
       150,
       150,
       DocumentKind::Pwg,
       {true, true},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DocumentChoice choice = ChooseDocument(*c.queue, *c.printer, c.dpiX, c.dpiY);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(!choice.reason.empty(), c.told) << choice.reason;
    if (c.kind != DocumentKind::Pdf) {
      EXPECT_EQ(choice.colours.grey, c.colours.grey);
      EXPECT_EQ(choice.colours.colour, c.colours.colour);
    }
  }
  EXPECT_STREQ(MimeType(DocumentKind::Pwg), "image/pwg-raster");
  EXPECT_STREQ(MimeType(DocumentKind::Urf), "image/urf");
  EXPECT_STREQ(MimeType(DocumentKind::Pdf), "application/pdf");
}

}  // namespace
}  // namespace tarnwick::cups
