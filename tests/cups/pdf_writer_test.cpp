// The PDF that a CUPS job carries, read back from the bytes the writer put
// out: the numbers it writes (the paper's size to 1/10000 point, a piece's
// matrix), every object where the cross-reference table says, the pixels of
// each image as RGB rows, the failure of the sink; and the band's pieces as
// the images they become.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/cups/band_pieces.h"
#include "platform/cups/pdf_writer.h"

namespace tarnwick::cups {
namespace {

TEST(PdfNumbers, PaperAndPixelsInTenThousandthsOfAPoint) {
  struct Case {
    const char* what;
    int64_t value;  // 1/10000 pt
    const char* text;
  };
  const Case cases[] = {
      // 20990 * 72 / 2540 = 594.992126: the A4 width that CUPS gives, not 595.
      {"A4 width", PointsOfHundredths(20990), "594.9921"},
      // 29704 * 72 / 2540 = 842.003150.
      {"A4 height", PointsOfHundredths(29704), "842.0031"},
      {"Letter width, whole points", PointsOfHundredths(21590), "612"},
      {"Letter height", PointsOfHundredths(27940), "792"},
      // 14800 * 72 / 2540 = 419.527559 (ISO A5), rounded up at the fifth decimal.
      {"A5 width", PointsOfHundredths(14800), "419.5276"},
      {"one pixel at 300 dpi", PointsOfPixels(1, 300), "0.24"},
      // 72 / 1200 = 0.06; 7 / 600 * 72 = 0.84; 1 / 7 * 72 = 10.285714.
      {"one pixel at 1200 dpi", PointsOfPixels(1, 1200), "0.06"},
      {"seven pixels at 600 dpi", PointsOfPixels(7, 600), "0.84"},
      {"a resolution that does not divide", PointsOfPixels(1, 7), "10.2857"},
      {"zero", 0, "0"},
      {"a negative half", -5000, "-0.5"},
      {"the smallest negative", -1, "-0.0001"},
      {"large", PointsOfPixels(2000000000, 300), "480000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PdfNumber(c.value), c.text);
  }
}

TEST(PdfNumbers, APiecesMatrixPlacesItAtTheMarginsOffset) {
  struct Case {
    const char* what;
    PdfPageSetup page;  // paper width, height (hundredths), dpi x, y, offset x, y, turned
    DeviceRect at;
    const char* matrix;
  };
  const Case cases[] = {
      // Letter, 300 dpi, printable area at (50, 50): the piece's left edge at 60 px = 14.4 pt,
      // its bottom edge 110 px below the paper's top: 792 - 26.4 = 765.6 pt.
      {"Letter with margins",
       {21590, 27940, 300, 300, 50, 50},
       {10, 20, 30, 40},
       "7.2 0 0 9.6 14.4 765.6"},
      // A4 at 600 dpi, no margins: a full-width band of 4958 x 100 at the top.
      // 4958 * 0.12 = 594.96; 842.0031 - 12 = 830.0031.
      {"A4 band at the top",
       {20990, 29704, 600, 600, 0, 0},
       {0, 0, 4958, 100},
       "594.96 0 0 12 0 830.0031"},
      // The last row of an A4 page at 300 dpi: 3508 px = 841.92 pt, so 0.0831 pt above the
      // paper's bottom edge, which is not on a pixel.
      {"A4 last row",
       {20990, 29704, 300, 300, 0, 0},
       {0, 3507, 2479, 1},
       "594.96 0 0 0.24 0 0.0831"},
      // 600 across, 300 along: each axis its own pixel size; 792 - 54 * 0.24 = 779.04.
      {"600 x 300 dpi",
       {21590, 27940, 600, 300, 100, 50},
       {1, 1, 3, 3},
       "0.36 0 0 0.72 12.12 779.04"},
      // Landscape on A4 (3508 x 2479 px, the page turned a quarter anticlockwise on the
      // portrait paper): the piece's columns run up the paper from 3000 px = 720 pt, its
      // rows from the paper's left edge, its last row 2479 px = 594.96 pt from it.
      {"landscape",
       {20990, 29704, 300, 300, 0, 0, true},
       {3000, 0, 508, 2479},
       "0 121.92 -594.96 0 594.96 720"},
      // Landscape with margins: the page's left margin (the paper's bottom) 100 px, its top
      // (the paper's left) 81 px; (81 + 20 + 40) * 0.12 = 16.92, (100 + 10) * 0.12 = 13.2.
      {"landscape with margins",
       {21000, 29700, 600, 600, 100, 81, true},
       {10, 20, 30, 40},
       "0 3.6 -4.8 0 16.92 13.2"},
      // Each axis of the page its own pixel size, turned with it.
      {"landscape at 600 x 300 dpi",
       {21590, 27940, 600, 300, 100, 50, true},
       {1, 1, 3, 3},
       "0 0.36 -0.72 0 12.96 12.12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlacementMatrix(c.page, c.at), c.matrix);
  }
}

// Keeps every byte; fails from byte `failAt` on when set.
class MemorySink : public ByteSink {
 public:
  std::string bytes;
  size_t failAt = SIZE_MAX;
  int writes = 0;
  bool Write(const char* data, size_t length) override {
    ++writes;
    if (bytes.size() + length > failAt) return false;
    bytes.append(data, length);
    return true;
  }
};

// A parsed document: each object's text by number, as the xref table finds it.
struct ReadBack {
  std::map<int, std::string> objects;
  std::string trailer;
  int size = 0;
};

ReadBack Read(const std::string& pdf) {
  ReadBack out;
  EXPECT_EQ(pdf.compare(0, 9, "%PDF-1.4\n"), 0);
  const size_t tail = pdf.rfind("startxref\n");
  EXPECT_NE(tail, std::string::npos);
  const size_t xref = std::stoull(pdf.substr(tail + 10));
  EXPECT_EQ(pdf.compare(xref, 5, "xref\n"), 0) << "startxref points at the table";
  std::smatch m;
  const std::string table = pdf.substr(xref);
  EXPECT_TRUE(std::regex_search(table, m, std::regex("^xref\n0 (\\d+)\n")));
  out.size = std::stoi(m[1]);
  size_t at = xref + m.length(0);
  EXPECT_EQ(pdf.compare(at, 20, "0000000000 65535 f \n"), 0);
  for (int n = 1; n < out.size; ++n) {
    const std::string entry = pdf.substr(at + 20 * static_cast<size_t>(n), 20);
    EXPECT_TRUE(std::regex_match(entry, std::regex("\\d{10} 00000 n \n"))) << entry;
    const size_t offset = std::stoull(entry.substr(0, 10));
    const std::string head = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(pdf.compare(offset, head.size(), head), 0) << "object " << n << " at " << offset;
    const size_t end = pdf.find("endobj\n", offset);
    out.objects[n] = pdf.substr(offset + head.size(), end - offset - head.size());
  }
  out.trailer = pdf.substr(at + 20 * static_cast<size_t>(out.size));
  return out;
}

std::string Stream(const std::string& object) {
  const size_t start = object.find(">>\nstream\n") + 10;
  const size_t end = object.rfind("\nendstream\n");
  return object.substr(start, end - start);
}

std::vector<uint8_t> Inflate(const std::string& packed, size_t size) {
  std::vector<uint8_t> out(size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  out.resize(length);
  return out;
}

// A band of w x h blue-green-red pixels, each byte telling its place.
std::vector<uint8_t> Band(int w, int h) {
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        bgr[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(y * 40 + x * 4 + c);
  return bgr;
}

// The two-page document of the tests: on page 1 the band's rows 1-2 cut to
// columns 1-3, drawn with a negative row step (its rows kept bottom-up), and a
// one-pixel piece; page 2 empty.
bool WriteTwoPages(int threads, MemorySink& sink) {
  const int w = 5, h = 4;
  std::vector<uint8_t> bottomUp(static_cast<size_t>(w) * h * 3);
  const std::vector<uint8_t> topDown = Band(w, h);
  for (int y = 0; y < h; ++y)
    std::memcpy(&bottomUp[static_cast<size_t>(h - 1 - y) * w * 3], &topDown[y * w * 3], w * 3);
  const ptrdiff_t step = -w * 3;
  const uint8_t* top = &bottomUp[static_cast<size_t>(h - 1) * w * 3];

  Compressor compressor(threads, 6);
  PdfWriter pdf(sink, &compressor, 6);
  const PdfPageSetup letter{21590, 27940, 300, 300, 50, 50};
  bool ok = pdf.Begin() && pdf.BeginPage(letter) &&
            pdf.DrawImage(top + 1 * step + 1 * 3, step, 3, 2, DeviceRect{10, 20, 9, 6}) &&
            pdf.DrawImage(top + 3 * step + 4 * 3, step, 1, 1, DeviceRect{19, 26, 2, 3}) &&
            pdf.EndPage() && pdf.BeginPage(PdfPageSetup{20990, 29704, 600, 600, 0, 0}) &&
            pdf.EndPage();
  ok = pdf.Finish() && ok;
  EXPECT_EQ(ok, !pdf.Failed());
  if (ok) {
    EXPECT_EQ(pdf.PagesEnded(), 2);
    EXPECT_EQ(pdf.Offset(), sink.bytes.size());
  } else {
    // Once failed, nothing more is tried.
    const int writes = sink.writes;
    EXPECT_FALSE(pdf.BeginPage(PdfPageSetup{}));
    EXPECT_FALSE(pdf.EndPage());
    EXPECT_FALSE(pdf.Finish());
    EXPECT_EQ(sink.writes, writes);
  }
  return ok;
}

std::string TwoPages(int threads, MemorySink& sink) {
  EXPECT_TRUE(WriteTwoPages(threads, sink));
  return sink.bytes;
}

TEST(PdfWriter, EveryObjectWhereTheTableSaysAndEachImageItsRgbRows) {
  MemorySink sink;
  const ReadBack doc = Read(TwoPages(0, sink));
  // Catalogue, page tree, two images, a content stream and a page each.
  ASSERT_EQ(doc.size, 9);
  EXPECT_EQ(doc.objects.at(1), "<< /Type /Catalog /Pages 2 0 R >>\n");
  EXPECT_EQ(doc.objects.at(2), "<< /Type /Pages /Kids [6 0 R 8 0 R ] /Count 2 >>\n");
  EXPECT_NE(doc.trailer.find("<< /Size 9 /Root 1 0 R >>"), std::string::npos);

  const std::string image = doc.objects.at(3);
  EXPECT_EQ(image.substr(0, image.find(" /Length ")),
            "<< /Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB "
            "/BitsPerComponent 8 /Interpolate false /Filter /FlateDecode");
  // Rows 1 and 2, columns 1 to 3, red first.
  std::vector<uint8_t> want;
  const std::vector<uint8_t> bgr = Band(5, 4);
  for (int y = 1; y <= 2; ++y)
    for (int x = 1; x <= 3; ++x)
      for (int c = 2; c >= 0; --c) want.push_back(bgr[(static_cast<size_t>(y) * 5 + x) * 3 + c]);
  EXPECT_EQ(Inflate(Stream(image), want.size()), want);
  const std::vector<uint8_t> single = {bgr[(3 * 5 + 4) * 3 + 2], bgr[(3 * 5 + 4) * 3 + 1],
                                       bgr[(3 * 5 + 4) * 3 + 0]};
  EXPECT_EQ(Inflate(Stream(doc.objects.at(4)), 3), single);
  // Each stream's /Length is its bytes.
  for (int n : {3, 4, 5, 7}) {
    std::smatch m;
    const std::string& object = doc.objects.at(n);
    ASSERT_TRUE(std::regex_search(object, m, std::regex("/Length (\\d+) >>"))) << n;
    EXPECT_EQ(std::stoul(m[1]), Stream(object).size()) << n;
  }

  // Page 1: both images at their device places, the paper exactly Letter: the first
  // 76 px below the paper's top (792 - 18.24), the second 79 px.
  EXPECT_EQ(Stream(doc.objects.at(5)),
            "q\n2.16 0 0 1.44 14.4 773.76 cm\n/Im3 Do\nQ\n"
            "q\n0.48 0 0 0.72 16.56 773.04 cm\n/Im4 Do\nQ\n");
  EXPECT_EQ(doc.objects.at(6),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << "
            "/Im3 3 0 R /Im4 4 0 R >> >> /Contents 5 0 R >>\n");
  // Page 2: empty, A4 as CUPS gives it.
  EXPECT_EQ(doc.objects.at(8),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 594.9921 842.0031] /Resources << "
            "/XObject << >> >> /Contents 7 0 R >>\n");
}

TEST(PdfWriter, ABandWithNoColourGoesAsGreySamples) {
  // A 4 x 3 band of grey levels, then the same with one pixel tinted: the colour
  // anywhere in the band, its first byte or its last, keeps all of it RGB.
  struct Case {
    const char* what;
    int tintedPixel;  // -1: none
    int tintedByte;   // of the pixel's blue, green, red
  };
  const Case cases[] = {
      {"all grey", -1, 0},
      {"the first pixel's blue", 0, 0},
      {"the last pixel's red", 11, 2},
      {"a middle pixel's green", 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bgr(4 * 3 * 3);
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i / 3 * 23);
    if (c.tintedPixel >= 0) bgr[static_cast<size_t>(c.tintedPixel) * 3 + c.tintedByte] ^= 1;
    MemorySink sink;
    PdfWriter pdf(sink, nullptr, 6);
    ASSERT_TRUE(pdf.Begin() && pdf.BeginPage(PdfPageSetup{}) &&
                pdf.DrawImage(bgr.data(), 4 * 3, 4, 3, DeviceRect{0, 0, 4, 3}) && pdf.EndPage() &&
                pdf.Finish());
    const std::string image = Read(sink.bytes).objects.at(3);
    std::vector<uint8_t> want;
    for (size_t p = 0; p < 12; ++p) {
      if (c.tintedPixel < 0) {
        want.push_back(bgr[p * 3]);
      } else {
        for (int k = 2; k >= 0; --k) want.push_back(bgr[p * 3 + k]);
      }
    }
    EXPECT_NE(
        image.find(c.tintedPixel < 0 ? "/ColorSpace /DeviceGray " : "/ColorSpace /DeviceRGB "),
        std::string::npos)
        << image.substr(0, 120);
    EXPECT_EQ(Inflate(Stream(image), want.size()), want);
  }
}

TEST(PdfWriter, CompressionThreadsGiveTheSameBytes) {
  MemorySink alone, threaded;
  EXPECT_EQ(TwoPages(0, alone), TwoPages(3, threaded));
}

TEST(PdfWriter, ManyImagesOnThreadsStayInTheirOrder) {
  // More images than workers and their queue: each written in drawing order.
  for (int threads : {0, 1, 4}) {
    SCOPED_TRACE(threads);
    MemorySink sink;
    Compressor compressor(threads, 1);
    PdfWriter pdf(sink, &compressor, 1);
    ASSERT_TRUE(pdf.Begin());
    ASSERT_TRUE(pdf.BeginPage(PdfPageSetup{}));
    const std::vector<uint8_t> band = Band(5, 4);
    for (int i = 0; i < 40; ++i)
      ASSERT_TRUE(pdf.DrawImage(band.data(), 15, 1 + i % 5, 1 + i % 4, DeviceRect{i, i, 1, 1}));
    ASSERT_TRUE(pdf.EndPage());
    ASSERT_TRUE(pdf.Finish());
    const ReadBack doc = Read(sink.bytes);
    for (int i = 0; i < 40; ++i) {
      const std::string& image = doc.objects.at(3 + i);
      EXPECT_NE(image.find("/Width " + std::to_string(1 + i % 5) + " /Height " +
                           std::to_string(1 + i % 4) + " "),
                std::string::npos)
          << i;
    }
    // Object numbers grow with the offsets: written in drawing order.
    for (int i = 3; i < 42; ++i)
      EXPECT_LT(sink.bytes.find(std::to_string(i) + " 0 obj\n<< /Type /XObject"),
                sink.bytes.find(std::to_string(i + 1) + " 0 obj\n"));
  }
}

TEST(PdfWriter, APageBegunAndNotEndedIsLeftOutOfTheTree) {
  MemorySink sink;
  PdfWriter pdf(sink, nullptr, 1);
  ASSERT_TRUE(pdf.Begin());
  ASSERT_TRUE(pdf.BeginPage(PdfPageSetup{}));
  const std::vector<uint8_t> band = Band(2, 2);
  ASSERT_TRUE(pdf.DrawImage(band.data(), 6, 2, 2, DeviceRect{0, 0, 2, 2}));
  ASSERT_TRUE(pdf.Finish());
  EXPECT_EQ(pdf.PagesEnded(), 0);
  const ReadBack doc = Read(sink.bytes);
  EXPECT_EQ(doc.objects.at(2), "<< /Type /Pages /Kids [] /Count 0 >>\n");
}

TEST(PdfWriter, ASinkThatStopsTakingFailsTheDocument) {
  // Fails in the header, in an image, at the first page's end and in the trailer.
  MemorySink whole;
  TwoPages(0, whole);
  const size_t size = whole.bytes.size();
  for (size_t failAt : {size_t{0}, size_t{40}, size / 2, size - 10}) {
    for (int threads : {0, 2}) {
      SCOPED_TRACE(std::to_string(failAt) + " bytes, threads " + std::to_string(threads));
      MemorySink sink;
      sink.failAt = failAt;
      EXPECT_FALSE(WriteTwoPages(threads, sink));
      EXPECT_LE(sink.bytes.size(), failAt);
    }
  }
}

TEST(BandPieces, EachPieceStartsAtItsBandPixelAndLandsOnItsDevicePixels) {
  // A band of 6 x 4 pixels kept bottom-up (negative row step), magnified by 3
  // and cut by the page's right edge inside its last column: the pieces as
  // the shared code hands them, and three it never should.
  const int w = 6, h = 4;
  std::vector<uint8_t> storage(static_cast<size_t>(w) * h * 3);
  const ptrdiff_t step = -w * 3;
  const uint8_t* top = storage.data() + static_cast<ptrdiff_t>(h - 1) * w * 3;
  const BandPiece pieces[] = {
      {0, 0, 5, 4, 100, 40, 15, 12},  // whole pixels
      {5, 0, 1, 4, 115, 40, 2, 12},   // the cut column: 2 of its 3 device pixels
      {5, 0, 2, 4, 117, 40, 6, 12},   // beyond the band's width
      {0, 3, 5, 2, 100, 49, 15, 6},   // beyond its rows
      {0, 0, 5, 4, 110, 40, 15, 12},  // beyond the page's right edge (117)
  };
  const FinishedBand band{top, step, w, h, 3, false, pieces, 5};
  std::vector<PieceImage> drawn;
  ForEachPiece(band, w, h, 117, 1000, [&](const PieceImage& p) { drawn.push_back(p); });
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].top, top);
  EXPECT_EQ(drawn[0].rowStep, step);
  EXPECT_EQ(drawn[0].width, 5);
  EXPECT_EQ(drawn[0].height, 4);
  EXPECT_EQ(drawn[0].at.x, 100);
  EXPECT_EQ(drawn[0].at.width, 15);
  EXPECT_EQ(drawn[1].top, top + 15);
  EXPECT_EQ(drawn[1].width, 1);
  EXPECT_EQ(drawn[1].at.x, 115);
  EXPECT_EQ(drawn[1].at.width, 2);
  EXPECT_EQ(drawn[1].at.y, 40);
  EXPECT_EQ(drawn[1].at.height, 12);

  // A band narrower than the finished one claims is not read at all.
  drawn.clear();
  ForEachPiece(band, w - 1, h, 117, 1000, [&](const PieceImage& p) { drawn.push_back(p); });
  EXPECT_TRUE(drawn.empty());
}

}  // namespace
}  // namespace tarnwick::cups
