// The finished pages: EndPage writes each page as an RGB PNG with its
// resolution and the document name as its title, under a name made from the
// job and page numbers only, and starts the next page white. The files are
// read back with the stand-in's own reader, which inflates with zlib and
// checks every CRC.
#include <filesystem>
#include <fstream>

#include "tests/standin/png.h"
#include "tests/platform/fixture.h"

namespace tarnwick::standin::testing {
namespace {

namespace fs = std::filesystem;

// Prints small pages through the GDI calls, reads the PNG files back and compares pixels,
// resolution, title and file name. PrintOnePage runs a whole job, from StartDocW to EndDoc, and
// returns the path that FinishedPages reports for it, or an empty string if no page was finished.
// Most tests build on it; the others drive the calls themselves to look at an open page, several
// jobs or a failing EndPage. The output directory is emptied before each test, which is why
// numbering starts at job 1. The last test needs no printer and checks the PNG decoder directly.
class PlatformPageFile : public PlatformTest {
 protected:
  // Prints one page on "Small" (40 x 30 at 100 x 50 dpi) with a 3 x 2 source
  // of distinct colours at (5, 7), and returns its file.
  std::string PrintOnePage(LPCWSTR docName) {
    HDC printer = SmallDc();
    DOCINFOW doc{sizeof(DOCINFOW), docName, nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(printer, &doc), 0);
    StartPage(printer);
    HDC memory = CreateCompatibleDC(printer);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so row 0 is at the start of the memory.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    // The pixel memory belongs to the bitmap and is valid only until DeleteObject.
    HBITMAP bitmap = CreateDIBSection(printer, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* bytes = static_cast<uint8_t*>(bits);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        uint8_t* p = bytes + y * 12 + x * 3;       // stride 12: 9 bytes padded to 4
        p[0] = static_cast<uint8_t>(10 * x);       // blue
        p[1] = static_cast<uint8_t>(100 + y);      // green
        p[2] = static_cast<uint8_t>(200 + x + y);  // red
      }
    }
    SelectObject(memory, bitmap);
    BitBlt(printer, 5, 7, 3, 2, memory, 0, 0, SRCCOPY);
    // The memory DC goes first, because a bitmap should not be deleted while it is selected into a
    // DC.
    DeleteDC(memory);
    DeleteObject(bitmap);
    // The file is written here and not in EndDoc, so its path is known once this returns.
    EXPECT_EQ(EndPage(printer), 1);
    EndDoc(printer);
    DeleteDC(printer);
    EXPECT_FALSE(FinishedPages().empty());
    return FinishedPages().empty() ? std::string() : FinishedPages().back().path;
  }
};

TEST_F(PlatformPageFile, RoundTripOfPixelsResolutionAndTitle) {
  std::string path = PrintOnePage(u"Quarterly report");
  EXPECT_EQ(fs::path(path).filename(), "job-0001-page-001.png");
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(TestOutputDirectory()));
  auto image = ReadPng(path);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 40);
  EXPECT_EQ(image->height, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const uint8_t* p = image->Pixel(x, y);
      // The 3 x 2 source covers columns 5 to 7 and rows 7 and 8; the rest of the page must still
      // be white.
      bool inside = x >= 5 && x < 8 && y >= 7 && y < 9;
      int sx = x - 5, sy = y - 7;
      // The helper's colours seen from the page: at (7, 8) sx is 2 and sy is 1, which gives red
      // 203, green 101 and blue 20.
      uint8_t r = inside ? 200 + sx + sy : 255, g = inside ? 100 + sy : 255,
              b = inside ? 10 * sx : 255;
      ASSERT_EQ(p[0], r) << x << "," << y;  // the file is red, green, blue
      ASSERT_EQ(p[1], g) << x << "," << y;
      ASSERT_EQ(p[2], b) << x << "," << y;
    }
  }
  EXPECT_TRUE(image->hasPhys);
  // Unit 1 of the pHYs chunk is the metre.
  EXPECT_EQ(image->physUnit, 1);
  // Dots per inch divided by 0.0254 and rounded to nearest: 100 gives 3937.01, so 3937; 50 gives
  // 1968.50, so 1969. Different values on the two axes would reveal a swap.
  EXPECT_EQ(image->ppmX, 3937u);  // 100 dpi
  EXPECT_EQ(image->ppmY, 1969u);  // 50 dpi
  EXPECT_EQ(image->Text("Title"), "Quarterly report");

  // The same pixels are kept in memory, in device order.
  const Raster* last = LastPageRaster();
  ASSERT_NE(last, nullptr);
  // In memory blue comes first, so index 0 is the source's blue 0 and index 2 its red 200, the
  // reverse of the file.
  EXPECT_EQ(last->Pixel(5, 7)[0], 0);
  EXPECT_EQ(last->Pixel(5, 7)[2], 200);
}

// A title that fits Latin-1 goes into plain text, any other into international text; the reader
// returns both as UTF-8. A lone surrogate becomes U+FFFD, which lies outside Latin-1 itself. An
// empty name still gives a title entry.
TEST_F(PlatformPageFile, TitlesOutsideLatin1GoIntoInternationalText) {
  struct Case {
    LPCWSTR name;
    const char* utf8;
    bool international;
  };
  const Case cases[] = {
      {u"Rechnung M\u00e4rz", "Rechnung M\u00e4rz", false},
      {u"\u8acb\u6c42\u66f8 \u20ac", "\u8acb\u6c42\u66f8 \u20ac", true},
      {u"emoji \U0001F5A8", "emoji \U0001F5A8", true},
      {u"lone \xD800 surrogate", "lone \uFFFD surrogate", true},
      {u"", "", false},
  };
  for (const Case& c : cases) {
    Configure(SmallConfig());
    auto image = ReadPng(PrintOnePage(c.name));
    ASSERT_TRUE(image.has_value()) << c.utf8;
    ASSERT_EQ(image->texts.size(), 1u) << c.utf8;
    EXPECT_EQ(image->texts[0].keyword, "Title");
    EXPECT_EQ(image->texts[0].text, c.utf8);
    EXPECT_EQ(image->texts[0].international, c.international) << c.utf8;
  }
}

TEST_F(PlatformPageFile, FileNamesNeverComeFromTheDocumentName) {
  std::string path = PrintOnePage(u"../../etc/evil name?.png");
  EXPECT_EQ(fs::path(path).filename(), "job-0001-page-001.png");
  size_t files = 0;
  // Walks subfolders too, so a folder made from the slashes in the name would not hide a second
  // file.
  for (const auto& entry : fs::recursive_directory_iterator(TestOutputDirectory()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(PlatformPageFile, PagesAndJobsAreNumberedAndEachPageStartsWhite) {
  HDC printer = SmallDc();
  DOCINFOW doc{sizeof(DOCINFOW), u"two pages", nullptr, nullptr, 0};
  for (int job = 1; job <= 2; ++job) {
    StartDocW(printer, &doc);
    for (int page = 1; page <= 2; ++page) {
      StartPage(printer);
      const Raster* open = OpenPageRaster(printer);
      ASSERT_NE(open, nullptr);
      // White is 0xFF in all three channels, so the byte order does not matter here.
      for (uint8_t byte : open->bgr) ASSERT_EQ(byte, 0xFF);
      EndPage(printer);
    }
    EndDoc(printer);
  }
  DeleteDC(printer);
  std::vector<std::string> names;
  for (const FinishedPage& page : FinishedPages())
    names.push_back(fs::path(page.path).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"job-0001-page-001.png", "job-0001-page-002.png",
                                             "job-0002-page-001.png", "job-0002-page-002.png"}));
  // Index 3 is the fourth page finished: the second page of the second job.
  EXPECT_EQ(FinishedPages()[3].job, 2);
  EXPECT_EQ(FinishedPages()[3].page, 2);
  EXPECT_EQ(FinishedPages()[3].title, "two pages");
}

// Pages of an earlier process stay: its highest job number, and only names of
// page files, count; a job started later in the same process goes on from there.
TEST_F(PlatformPageFile, JobsAreNumberedAfterTheHighestJobAlreadyInTheFolder) {
  struct Case {
    std::vector<std::string> files;
    std::string first, second;
  };
  // The highest number counts, not the last one listed: 1, 7 and 3 lead to job 8. Four digits are
  // a minimum, so 12000 goes on to 12001. A wrong extension, a missing page part or a job number
  // that is not numeric rules a name out.
  const Case cases[] = {
      {{}, "job-0001-page-001.png", "job-0002-page-001.png"},
      {{"job-0001-page-001.png", "job-0007-page-002.png", "job-0003-page-001.png"},
       "job-0008-page-001.png",
       "job-0009-page-001.png"},
      {{"job-12000-page-001.png"}, "job-12001-page-001.png", "job-12002-page-001.png"},
      {{"job-0050-page-001.txt", "job-0060-page-001.png.part", "job-0070.png", "notes-0090.png",
        "job-x-page-001.png"},
       "job-0001-page-001.png",
       "job-0002-page-001.png"},
  };
  for (const Case& c : cases) {
    fs::remove_all(TestOutputDirectory());
    Configure(SmallConfig());
    // The folder is made by hand because the old files must be there before the first job. They
    // are added after Configure, so the folder has to be read later than that.
    fs::create_directories(TestOutputDirectory());
    for (const std::string& name : c.files)
      std::ofstream(TestOutputDirectory() + "/" + name) << "x";
    std::string first = fs::path(PrintOnePage(u"first")).filename().string();
    // A page file of another process appears meanwhile: it does not lower the count.
    std::ofstream(TestOutputDirectory() + "/job-0000-page-001.png") << "x";
    // No Configure lies between the two jobs, so this one continues the count of the first: 8 is
    // followed by 9.
    std::string second = fs::path(PrintOnePage(u"second")).filename().string();
    EXPECT_EQ(first, c.first) << ::testing::PrintToString(c.files);
    EXPECT_EQ(second, c.second) << ::testing::PrintToString(c.files);
    for (const std::string& name : c.files) {
      std::ifstream kept(TestOutputDirectory() + "/" + name);
      // Each old file held a single "x", so any other content means that a new page overwrote it.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x") << name << " kept";
    }
  }
}

TEST_F(PlatformPageFile, UnwritableDirectoryFailsEndPage) {
  Config config = SmallConfig();
  fs::create_directories(TestOutputDirectory());
  std::string blocker = TestOutputDirectory() + "/file";
  std::ofstream(blocker) << "x";
  // No folder can be created below a regular file, so this fails whatever permissions the test
  // runs with.
  config.outputDirectory = blocker + "/pages";  // below a regular file
  Configure(config);
  ::testing::internal::CaptureStderr();
  HDC printer = SmallDc();
  DOCINFOW doc{sizeof(DOCINFOW), u"nowhere", nullptr, nullptr, 0};
  StartDocW(printer, &doc);
  StartPage(printer);
  EXPECT_EQ(EndPage(printer), SP_ERROR);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(FinishedPages().size(), 1u);
  // The page is recorded although its file could not be written; the empty path is what marks it.
  EXPECT_TRUE(FinishedPages()[0].path.empty());
  EXPECT_EQ(StartPage(printer), 1);  // the document goes on
  EndDoc(printer);
  DeleteDC(printer);
}

TEST(PlatformPng, DecoderRefusesDamagedFiles) {
  // Two by two pixels of three bytes make 12 bytes, without row padding.
  Raster page{2, 2, std::vector<uint8_t>(12, 0x40)};
  std::string path = ::testing::TempDir() + "/tarnwick-platform-damaged.png";
  ASSERT_TRUE(WritePagePng(path, page, 300, 300, u"t", nullptr));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // The undamaged file must decode first, or the refusals below would prove nothing.
  ASSERT_TRUE(DecodePng(bytes).has_value());
  // 300 / 0.0254 is 11811.02 and 600 / 0.0254 is 23622.05, both rounded to the nearest whole
  // number.
  EXPECT_EQ(PixelsPerMetre(300), 11811u);
  EXPECT_EQ(PixelsPerMetre(600), 23622u);
  // Each pass damages a fresh copy, so one flipped bit alone must be enough wherever it falls:
  // signature, chunk length, type, data or CRC.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::vector<uint8_t> damaged = bytes;
    damaged[i] ^= 0x01;
    EXPECT_FALSE(DecodePng(damaged).has_value()) << "flipped bit in byte " << i;
  }
  // Cut to nothing, to the 8-byte signature alone, to the middle of the header chunk, and by just
  // the last byte, which belongs to the final CRC.
  for (size_t n : {size_t{0}, size_t{8}, size_t{20}, bytes.size() - 1}) {
    EXPECT_FALSE(
        DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)))
            .has_value());
  }
}

}  // namespace
}  // namespace tarnwick::standin::testing
