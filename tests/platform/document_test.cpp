// Printer DCs of the stand-in: how CreateDCW finds a printer and takes a
// resolution from a DEVMODEW, the device capabilities, and the document and
// page state with the results that Windows gives.
#include <vector>

#include "tests/platform/fixture.h"

namespace tarnwick::standin::testing {
namespace {

using PlatformDc = PlatformTest;

// Follows a printer DC from creation to deletion: CreateDCW matches the names it is given against
// the configured printers, GetDeviceCaps shows the size and resolution granted, and the document
// calls move the DC between no document, open document and open page. Most tests are tables of
// cases run through one loop. Configure replaces the printers, so it comes before the DCs that
// depend on them. Doc builds the smallest DOCINFOW, with only a name; it keeps the pointer, so the
// string has to outlive the structure.
DOCINFOW Doc(LPCWSTR name) { return DOCINFOW{sizeof(DOCINFOW), name, nullptr, nullptr, 0}; }

TEST_F(PlatformDc, CreateDcFindsThePrinterByDeviceName) {
  Config config = SmallConfig();
  // The values are device, driver, port, dpi across and down, then width and height in pixels.
  config.printers.push_back({"Tiers", "pilote-\u00e9", "\u00e9cran:", 100, 100, 20, 20});
  Configure(config);
  struct Case {
    LPCWSTR driver;
    LPCWSTR device;
    LPCWSTR port;
    bool found;
  };
  // A null driver or port is not compared, while an empty port is compared and matches nothing
  // here. Driver and port ignore case for ASCII letters only, so a capital accented letter differs
  // from the small one. The device name must match exactly. The two-character driver ending is the
  // UTF-8 bytes of the accented letter taken as separate characters, which must not match.
  const Case cases[] = {
      {nullptr, u"Small", nullptr, true},
      {u"WINSPOOL", u"Small", nullptr, true},
      {u"winspool", u"Second", nullptr, true},
      {u"small-drv", u"Small", nullptr, true},
      {u"SMALL-DRV", u"Small", nullptr, true},
      {u"second-drv", u"Small", nullptr, false},
      {u"DISPLAY", u"Small", nullptr, false},
      {nullptr, u"small", nullptr, false},
      {nullptr, u"Nobody", nullptr, false},
      {u"WINSPOOL", nullptr, nullptr, false},
      // Names beyond ASCII: the configured UTF-8 against the caller's UTF-16.
      {u"pilote-\u00e9", u"Tiers", u"\u00e9cran:", true},
      {u"PILOTE-\u00e9", u"Tiers", nullptr, true},
      {u"pilote-e", u"Tiers", nullptr, false},
      {u"pilote-\u00c3\u00a9", u"Tiers", nullptr, false},
      // The port, when given, is the printer's.
      {u"small-drv", u"Small", u"LPT1:", true},
      {u"small-drv", u"Small", u"lpt1:", true},
      {u"small-drv", u"Small", u"FILE:", false},
      {u"small-drv", u"Small", u"", false},
      {nullptr, u"Tiers", u"\u00c9cran:", false},
  };
  for (const Case& c : cases) {
    HDC dc = CreateDCW(c.driver, c.device, c.port, nullptr);
    // The distance from the start of the table gives the index of the failing case.
    EXPECT_EQ(dc != nullptr, c.found) << "case " << &c - cases;
    if (dc) DeleteDC(dc);
  }
  EXPECT_EQ(LiveHandles(), HandleCounts{});
}

TEST_F(PlatformDc, DeviceCapsOfThePrinterAndOfAResolutionAsked) {
  struct Case {
    const char* what;
    DWORD fields;
    SHORT quality, yResolution;
    int horz, vert, dpiX, dpiY;
  };
  // Small: 100 x 50 dpi, 40 x 30 pixels.
  const Case cases[] = {
      {"no request", 0, 0, 0, 40, 30, 100, 50},
      {"both axes", DM_PRINTQUALITY | DM_YRESOLUTION, 200, 200, 80, 120, 200, 200},
      {"across only", DM_PRINTQUALITY, 50, 0, 20, 30, 50, 50},
      {"along only", DM_YRESOLUTION, 0, 25, 40, 15, 100, 25},
      {"values without their flags", 0, 200, 200, 40, 30, 100, 50},
      {"draft quality is not a dpi", DM_PRINTQUALITY, DMRES_DRAFT, 0, 40, 30, 100, 50},
      {"beyond the range", DM_PRINTQUALITY | DM_YRESOLUTION, 9000, 9000, 40, 30, 100, 50},
      {"largest", DM_PRINTQUALITY | DM_YRESOLUTION, 4800, 4800, 1920, 2880, 4800, 4800},
  };
  for (const Case& c : cases) {
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = c.fields;
    dm.dmPrintQuality = c.quality;
    dm.dmYResolution = c.yResolution;
    HDC dc = CreateDCW(nullptr, u"Small", nullptr, &dm);
    // A resolution that is not granted does not make the creation fail; the DC comes with the
    // printer's own.
    ASSERT_NE(dc, nullptr) << c.what;
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.horz) << c.what;
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.vert) << c.what;
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpiX) << c.what;
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpiY) << c.what;
    // An index the model does not know gives 0.
    EXPECT_EQ(GetDeviceCaps(dc, 12345), 0) << c.what;
    DeleteDC(dc);
  }
}

TEST_F(PlatformDc, ResolutionThatMakesThePageTooLargeIsNotGranted) {
  Configure(DefaultConfig());  // A4 at 600 dpi: at 2400 dpi it would be 19840 x 28064 pixels
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_PRINTQUALITY | DM_YRESOLUTION;
  dm.dmPrintQuality = dm.dmYResolution = 2400;
  HDC dc = CreateDCW(nullptr, u"Tarnwick Virtual Printer", nullptr, &dm);
  // Four times the resolution on both axes would mean sixteen times the pixels, about 557 million,
  // so the DC stays at 600 dpi.
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4960);
  DeleteDC(dc);
}

TEST_F(PlatformDc, ShortDevModeIsReadOnlyAsFarAsItsSize) {
  DEVMODEW dm{};
  dm.dmSize = offsetof(DEVMODEW, dmYResolution);  // ends before dmYResolution
  dm.dmFields = DM_PRINTQUALITY | DM_YRESOLUTION;
  dm.dmPrintQuality = 200;
  dm.dmYResolution = 200;
  HDC dc = CreateDCW(nullptr, u"Small", nullptr, &dm);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 200);
  // The flag for this axis is set, but its value lies beyond dmSize, so the printer's own 50
  // remains.
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 50);
  DeleteDC(dc);
}

TEST_F(PlatformDc, UnusablePrintersAreLeftOutOfTheModel) {
  Config config = SmallConfig();
  config.printers.push_back({"Zero", "d", "p", 0, 100, 10, 10});
  config.printers.push_back({"Bad\xff", "d", "p", 100, 100, 10, 10});
  config.printers.push_back({"Huge", "d", "p", 100, 100, 40000, 10});
  ::testing::internal::CaptureStderr();
  Configure(config);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\"Zero\""), std::string::npos) << err;
  // The two printers of SmallConfig remain; the three added above are gone, for zero dpi, a name
  // that is not UTF-8 and a side of 40000 pixels.
  EXPECT_EQ(CurrentConfig().printers.size(), 2u);
  // The default printer is dropped as well, although the printer it named is still in the list.
  EXPECT_FALSE(CurrentConfig().defaultPrinter.has_value());
  EXPECT_EQ(CreateDCW(nullptr, u"Zero", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCW(nullptr, u"Huge", nullptr, nullptr), nullptr);
}

TEST_F(PlatformDc, DeviceCapsOfNullAndDeletedDcsAreZero) {
  EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
  HDC dc = SmallDc();
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 0);
  EXPECT_FALSE(DeleteDC(dc));
  // The null DC is not counted. The two uses after the first DeleteDC are.
  EXPECT_EQ(InvalidHandleUses(), 2);
}

// One step of a document: the call and the result that Windows gives.
enum class Step { StartDoc, StartPage, EndPage, EndDoc };
struct Expect {
  Step step;
  // Success is a result above zero, since the calls return a job id or a positive value.
  bool succeeds;
};

TEST_F(PlatformDc, DocumentStateMachine) {
  using S = Step;
  struct Case {
    const char* what;
    std::vector<Expect> steps;
  };
  // A refused call leaves the state as it was: after a second StartDoc the document can still be
  // ended. EndDoc with a page open closes the page too, so the EndPage after it fails.
  const Case cases[] = {
      {"one page",
       {{S::StartDoc, true}, {S::StartPage, true}, {S::EndPage, true}, {S::EndDoc, true}}},
      {"no pages", {{S::StartDoc, true}, {S::EndDoc, true}}},
      {"page without document", {{S::StartPage, false}, {S::EndPage, false}}},
      {"end without document", {{S::EndDoc, false}}},
      {"document twice",
       {{S::StartDoc, true}, {S::StartDoc, false}, {S::EndDoc, true}, {S::EndDoc, false}}},
      {"page twice",
       {{S::StartDoc, true},
        {S::StartPage, true},
        {S::StartPage, false},
        {S::EndPage, true},
        {S::EndPage, false}}},
      {"end page without page", {{S::StartDoc, true}, {S::EndPage, false}, {S::EndDoc, true}}},
      {"second document",
       {{S::StartDoc, true}, {S::EndDoc, true}, {S::StartDoc, true}, {S::StartPage, true}}},
      {"page left open",
       {{S::StartDoc, true}, {S::StartPage, true}, {S::EndDoc, true}, {S::EndPage, false}}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh model, so a document left open by one cannot affect the next.
    Configure(SmallConfig());
    HDC dc = SmallDc();
    DOCINFOW doc = Doc(u"job");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Expect& e = c.steps[i];
      bool ok = false;
      switch (e.step) {
        case S::StartDoc: ok = StartDocW(dc, &doc) > 0; break;
        case S::StartPage: ok = StartPage(dc) > 0; break;
        case S::EndPage: ok = EndPage(dc) > 0; break;
        case S::EndDoc: ok = EndDoc(dc) > 0; break;
      }
      EXPECT_EQ(ok, e.succeeds) << c.what << ", step " << i;
    }
    // The "second document" case ends inside a page; deleting the DC abandons it.
    DeleteDC(dc);
  }
}

TEST_F(PlatformDc, FailuresAreSpError) {
  HDC dc = SmallDc();
  HDC memory = CreateCompatibleDC(dc);
  DOCINFOW doc = Doc(u"x");
  EXPECT_EQ(StartDocW(nullptr, &doc), SP_ERROR);
  EXPECT_EQ(StartDocW(dc, nullptr), SP_ERROR);
  EXPECT_EQ(StartDocW(memory, &doc), SP_ERROR);
  EXPECT_EQ(StartPage(nullptr), SP_ERROR);
  EXPECT_EQ(EndPage(nullptr), SP_ERROR);
  EXPECT_EQ(EndDoc(nullptr), SP_ERROR);
  EXPECT_EQ(StartPage(memory), SP_ERROR);
  // Neither null nor a live DC of the wrong kind counts as an invalid handle; only the deleted DC
  // below does, once per call.
  EXPECT_EQ(InvalidHandleUses(), 0);
  DeleteDC(memory);
  DeleteDC(dc);
  EXPECT_EQ(StartDocW(dc, &doc), SP_ERROR);  // deleted
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_EQ(InvalidHandleUses(), 2);
}

TEST_F(PlatformDc, JobIdsCountUpAndStartDocIsRecorded) {
  HDC dc = SmallDc();
  DOCINFOW first{sizeof(DOCINFOW), u"Erste Seite", u"C:\\out.prn", u"RAW", 0x1};
  EXPECT_EQ(StartDocW(dc, &first), 1);
  EndDoc(dc);
  DOCINFOW second = Doc(nullptr);
  // A null name is accepted, and the id goes on from 1 to 2 on the same DC.
  EXPECT_EQ(StartDocW(dc, &second), 2);
  EndDoc(dc);
  const auto& calls = StartDocCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].cbSize, static_cast<int>(sizeof(DOCINFOW)));
  EXPECT_EQ(calls[0].docName, u"Erste Seite");
  EXPECT_EQ(calls[0].output, u"C:\\out.prn");
  EXPECT_EQ(calls[0].datatype, u"RAW");
  EXPECT_EQ(calls[0].fwType, 1u);
  EXPECT_EQ(calls[0].result, 1);
  // A null name is recorded as absent, not as an empty string.
  EXPECT_FALSE(calls[1].docName.has_value());
  DeleteDC(dc);
}

TEST_F(PlatformDc, DeletingADcInADocumentAbandonsIt) {
  HDC dc = SmallDc();
  DOCINFOW doc = Doc(u"abandoned");
  StartDocW(dc, &doc);
  StartPage(dc);
  EXPECT_TRUE(DeleteDC(dc));
  // A page enters the list only when EndPage succeeds, so the one left open is missing.
  EXPECT_TRUE(FinishedPages().empty());
  EXPECT_EQ(LiveHandles(), HandleCounts{});
}

}  // namespace
}  // namespace tarnwick::standin::testing
