// Printer selection: the default-printer query, the printer DC, the two
// dialogs and their outcomes, the metrics cache and the printer name.
#include <algorithm>
#include <cstring>
#include <string>

#include "session_fixture.h"

namespace tarnwick::testing {
namespace {

using standin::DialogAnswer;

std::u16string PrinterName() {
  std::u16string name;
  return tarnwick::PrinterName(&name) ? name : u"<none>";
}

int32_t GetDeviceCapsCalls() { return standin::CallCount("GetDeviceCaps"); }

DialogAnswer Answer(DialogAnswer::Kind kind, DWORD error = 0) {
  DialogAnswer a;
  a.kind = kind;
  a.error = error;
  return a;
}

class PrinterSelectionTest : public SessionTest {};

// Every way in makes the same default-printer query, once, with the flags of
// its mode and the platform's structure size.
TEST_F(PrinterSelectionTest, FirstUseMakesTheDefaultQueryOnceWithTheModesFlags) {
  struct Case {
    const char* name;
    void (*firstCall)();
    DWORD flags;
  };
  const Case cases[] = {
      {"metric getter", [] { QueryPageMetrics(); }, 0x14044C},
      {"printer name", [] { PrinterName(); }, 0x14044C},
      {"page setup", [] { PageSetupDialog(); }, 0x14044C},
      {"print dialog",
       [] {
         int32_t r[2];
         PrintDialog(3, r);
       },
       0x140443},
  };
  // Each way in is used twice and then the metrics are asked for, so a query repeated by the same
  // path or by another one would show in the count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLoad(SessionConfig());
    c.firstCall();
    c.firstCall();
    QueryPageMetrics();
    const auto& calls = standin::PrintDlgCalls();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].flags, c.flags);
    EXPECT_EQ(calls[0].lStructSize, sizeof(PRINTDLGW));
    // The Windows headers pack this structure to single bytes in 32-bit builds, hence 66 there,
    // and align it naturally in 64-bit builds.
    EXPECT_EQ(calls[0].lStructSize, sizeof(void*) == 8 ? 120u : 66u);
    // PrintDlgW fails a PD_RETURNDEFAULT request unless both handles are null on entry.
    EXPECT_EQ(calls[0].hDevMode, nullptr);
    EXPECT_EQ(calls[0].hDevNames, nullptr);
    EXPECT_EQ(calls[0].nFromPage + calls[0].nToPage + calls[0].nMaxPage + calls[0].nCopies, 0);
    EXPECT_TRUE(calls[0].result);
    int32_t defaultQueries = 0;
    // The dialog cases also record the dialogs they show, so just the calls with the
    // PD_RETURNDEFAULT bit are counted.
    for (const auto& call : calls) defaultQueries += (call.flags & PD_RETURNDEFAULT) ? 1 : 0;
    EXPECT_EQ(defaultQueries, 1);
    EXPECT_EQ(W().needsDefaults, 0);
    EXPECT_NE(W().printDlg.hDC, nullptr);
  }
}

// A failed default query still counts as made: three getter calls lead to one PrintDlgW. With no
// printer names there is nothing to make a DC from, and the metrics stay stale because none were
// read.
TEST_F(PrinterSelectionTest, WithoutAPrinterTheGettersSayMinusOneAndTheQueryIsNotRepeated) {
  standin::Config config = SessionConfig();
  config.defaultPrinter.reset();
  FreshLoad(config);
  EXPECT_EQ(PageWidth(), -1);
  EXPECT_EQ(PageWidth(), -1);
  EXPECT_EQ(PrinterName(), u"<none>");
  EXPECT_EQ(standin::CallCount("PrintDlgW"), 1);
  EXPECT_EQ(standin::CallCount("CreateDCW"), 0);
  EXPECT_EQ(S().metricsStale, 1);
}

// Unlike the default query, the DC is tried again. The names from the single PrintDlgW are kept,
// so the second PageWidth needs just another CreateDCW to reach 400.
TEST_F(PrinterSelectionTest, AFailedPrinterDcIsTriedAgainAtTheNextUse) {
  standin::FailCall("CreateDCW", 1);
  EXPECT_EQ(PageWidth(), -1);
  EXPECT_EQ(PageWidth(), 400);
  EXPECT_EQ(standin::CallCount("CreateDCW"), 2);
  EXPECT_EQ(standin::CallCount("PrintDlgW"), 1);
}

TEST_F(PrinterSelectionTest, MetricsAreReadOnceUntilADialogMarksThemStale) {
  const PageMetrics* m = QueryPageMetrics();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->horzRes, 400);
  EXPECT_EQ(m->vertRes, 300);
  EXPECT_EQ(m->logPixelsX, 100);
  EXPECT_EQ(m->logPixelsY, 100);
  for (int i = 0; i < 3; ++i) QueryPageMetrics();
  // One read takes four GetDeviceCaps calls, one for each metric; the three further queries add
  // none.
  EXPECT_EQ(GetDeviceCapsCalls(), 4);

  standin::ScriptDialog({Answer(DialogAnswer::Kind::Cancel)});
  EXPECT_FALSE(PageSetupDialog());
  // Even a cancelled dialog makes the cache stale. The first query after it reads the four values
  // again, and the second finds them fresh, which makes 8 and not 12.
  EXPECT_EQ(S().metricsStale, 1);
  QueryPageMetrics();
  QueryPageMetrics();
  EXPECT_EQ(GetDeviceCapsCalls(), 8);
}

TEST_F(PrinterSelectionTest, TheOwnerWindowIsTakenAtEveryCall) {
  const auto first = reinterpret_cast<HWND>(uintptr_t(0x1010));
  const auto second = reinterpret_cast<HWND>(uintptr_t(0x2020));
  standin::SetForegroundWindowForTest(first);
  QueryPageMetrics();
  standin::SetForegroundWindowForTest(second);
  EXPECT_TRUE(PageSetupDialog());
  const auto& calls = standin::PrintDlgCalls();
  // The first call is the default query and the second the dialog; PageSetupDialog does not query
  // again, so each owner belongs to one known call.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].hwndOwner, first);
  EXPECT_EQ(calls[1].hwndOwner, second);
}

// The page fields of PRINTDLGW are 16-bit words: 70000 - 65536 = 4464, and that value comes back
// as the end of the range.
TEST_F(PrinterSelectionTest, ThePrintDialogOffersTheLow16BitsOfThePageCount) {
  int32_t range[2] = {0, 0};
  EXPECT_TRUE(PrintDialog(70000, range));
  const auto& dialog = standin::PrintDlgCalls().back();
  EXPECT_EQ(dialog.flags, 0x140103u);
  EXPECT_EQ(dialog.nFromPage, 1);
  EXPECT_EQ(dialog.nToPage, 4464);
  EXPECT_EQ(dialog.nMinPage, 1);
  EXPECT_EQ(dialog.nMaxPage, 4464);
  EXPECT_EQ(dialog.nCopies, 1);
  EXPECT_EQ(range[0], 1);
  EXPECT_EQ(range[1], 4464);

  EXPECT_TRUE(PageSetupDialog());
  // These are the flags of the page setup's default query, 0x14044C, without the PD_RETURNDEFAULT
  // bit, 0x400.
  EXPECT_EQ(standin::PrintDlgCalls().back().flags, 0x14004Cu);
}

// The outcome table of both dialogs.
TEST_F(PrinterSelectionTest, DialogOutcomes) {
  enum class Setup { NoDefaultPrinter, PrinterReady };
  struct Case {
    const char* name;
    Setup setup;
    DialogAnswer answer;
    bool failNewDc;
    bool dialogShown, dcAfter, newDc, rangeWritten, errorBox, result;
  };
  DialogAnswer range25 = Answer(DialogAnswer::Kind::Ok);
  range25.from = 2;
  range25.to = 5;
  DialogAnswer rangeWithError = range25;
  rangeWithError.error = 0x100A;
  // The range is written whenever the dialog is confirmed, even if the new DC then fails or the
  // dialog reports an error, so a caller must go by the result and not by the range. The error box
  // belongs to a confirmed dialog with an error; a dialog that fails outright shows none.
  const Case cases[] = {
      {"default query fails", Setup::NoDefaultPrinter, range25, false, false, false, false, false,
       false, false},
      {"cancelled", Setup::PrinterReady, Answer(DialogAnswer::Kind::Cancel), false, true, true,
       false, false, false, false},
      {"dialog fails", Setup::PrinterReady, Answer(DialogAnswer::Kind::Fail, 0x1005), false, true,
       true, false, false, false, false},
      {"confirmed, no new DC", Setup::PrinterReady, range25, true, true, false, false, true, false,
       false},
      {"confirmed with a dialog error", Setup::PrinterReady, rangeWithError, false, true, true,
       true, true, true, false},
      {"confirmed", Setup::PrinterReady, range25, false, true, true, true, true, false, true},
  };
  for (const bool printMode : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(printMode ? "print: " : "page setup: ") + c.name);
      standin::Config config = SessionConfig();
      if (c.setup == Setup::NoDefaultPrinter) config.defaultPrinter.reset();
      FreshLoad(config);
      if (c.setup == Setup::PrinterReady) {
        // This uses up the default query and makes the first DC, so the dialog count starts after
        // it and an armed CreateDCW failure hits the replacement DC.
        ASSERT_NE(QueryPageMetrics(), nullptr);
      }
      const HDC previous = W().printDlg.hDC;
      standin::ScriptDialog({c.answer});
      if (c.failNewDc) standin::FailCall("CreateDCW", 1);
      const size_t dialogsBefore = standin::PrintDlgCalls().size();

      // No answer in the table contains -7, so a range left untouched can be told from one that
      // was written.
      int32_t range[2] = {-7, -7};
      const bool result = printMode ? PrintDialog(9, range) : PageSetupDialog();

      EXPECT_EQ(result, c.result);
      EXPECT_EQ(S().metricsStale, 1);
      const size_t dialogs = standin::PrintDlgCalls().size() - dialogsBefore;
      // Without a default printer the one call counted is the failed query itself; the dialog does
      // not follow it.
      EXPECT_EQ(dialogs, c.setup == Setup::NoDefaultPrinter ? 1u : size_t(c.dialogShown));
      const HDC after = W().printDlg.hDC;
      EXPECT_EQ(after != nullptr, c.dcAfter);
      // After a cancelled or failed dialog the session must still hold the very same DC, not
      // merely some DC.
      if (c.dcAfter && !c.newDc) {
        EXPECT_EQ(after, previous);
      }
      // The session holds exactly the one printer DC it names.
      EXPECT_EQ(standin::LiveHandles().printerDc, after ? 1 : 0);
      if (printMode) {
        EXPECT_EQ(range[0], c.rangeWritten ? 2 : -7);
        EXPECT_EQ(range[1], c.rangeWritten ? 5 : -7);
      }
      const auto& boxes = standin::MessageBoxCalls();
      ASSERT_EQ(boxes.size(), c.errorBox ? 1u : 0u);
      if (c.errorBox) {
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].text, printMode ? u"Printout" : u"PageSetup");
        EXPECT_EQ(boxes[0].caption, u"Error Occured!!");
        EXPECT_EQ(boxes[0].style, UINT(MB_ICONERROR));
      }
    }
  }
}

TEST_F(PrinterSelectionTest, AConfirmedDialogMakesTheDcOfTheChosenPrinter) {
  standin::Config config = SessionConfig();
  standin::Printer second = SmallPrinter("Second Printer");
  // All four metrics differ from the first printer's, so a value left in the cache would show.
  second.dpiX = 200;
  second.dpiY = 300;
  second.widthPx = 800;
  second.heightPx = 900;
  config.printers.push_back(second);
  FreshLoad(config);
  EXPECT_EQ(PrinterName(), u"Test Printer");
  // This fills the cache with the first printer's width, so the 800 below proves that the dialog
  // made the session read again.
  EXPECT_EQ(PageWidth(), 400);

  DialogAnswer choose = Answer(DialogAnswer::Kind::Ok);
  choose.printer = 1;
  standin::ScriptDialog({choose});
  int32_t range[2];
  EXPECT_TRUE(PrintDialog(4, range));
  EXPECT_EQ(PrinterName(), u"Second Printer");
  const PageMetrics* m = QueryPageMetrics();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->horzRes, 800);
  EXPECT_EQ(m->vertRes, 900);
  EXPECT_EQ(m->logPixelsX, 200);
  EXPECT_EQ(m->logPixelsY, 300);
  EXPECT_EQ(standin::LiveHandles().printerDc, 1);

  // The next dialog opens with the choice, and a cancelled one keeps it.
  standin::ScriptDialog({Answer(DialogAnswer::Kind::Cancel)});
  EXPECT_FALSE(PageSetupDialog());
  EXPECT_EQ(standin::PrintDlgCalls().back().hDevNames, W().printDlg.hDevNames);
  EXPECT_EQ(PrinterName(), u"Second Printer");
}

// A DEVNAMES block of driver, device and port, with the offsets in characters.
HGLOBAL DevNames(const std::u16string& driver, const std::u16string& device,
                 const std::u16string& port) {
  // The header is four 16-bit words, so the text starts at character 4. For test-driver, Test
  // Printer and LPT1: the offsets are 4, 4 + 11 + 1 = 16 and 4 + 11 + 12 + 2 = 29; the text has 31
  // characters with its terminators, and the block takes 70 bytes.
  const size_t header = sizeof(DEVNAMES) / sizeof(WCHAR);
  const std::u16string text = driver + u'\0' + device + u'\0' + port + u'\0';
  // The block belongs to the caller, who frees it with GlobalFree.
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (header + text.size()) * 2);
  auto* chars = static_cast<WCHAR*>(GlobalLock(block));
  const DEVNAMES head{WORD(header), WORD(header + driver.size() + 1),
                      WORD(header + driver.size() + device.size() + 2), 0};
  std::memcpy(chars, &head, sizeof head);
  std::copy(text.begin(), text.end(), chars + header);
  GlobalUnlock(block);
  return block;
}

// CreatePrinterDC hands CreateDCW the block's three names, and the DEVMODEW
// when there is one; the stand-in refuses a driver or port that is not the
// printer's, so a name read from the wrong offset shows.
TEST_F(PrinterSelectionTest, ThePrinterDcIsMadeFromTheThreeNamesOfTheBlock) {
  struct Case {
    const char* name;
    std::u16string driver, device, port;
    bool withDevMode;
    int32_t dpiX;  // of the DC made, or 0 for none
  };
  const Case cases[] = {
      {"the printer's names and a DEVMODEW", u"test-driver", u"Test Printer", u"LPT1:", true, 200},
      {"no DEVMODEW block: the printer's own resolution", u"test-driver", u"Test Printer", u"LPT1:",
       false, 100},
      {"another driver", u"other-driver", u"Test Printer", u"LPT1:", true, 0},
      {"another port", u"test-driver", u"Test Printer", u"LPT2:", true, 0},
      {"an unknown device", u"test-driver", u"Nobody", u"LPT1:", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HGLOBAL names = DevNames(c.driver, c.device, c.port);
    HGLOBAL mode = nullptr;
    if (c.withDevMode) {
      mode = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODEW));
      auto* dm = static_cast<DEVMODEW*>(GlobalLock(mode));
      dm->dmSize = sizeof(DEVMODEW);
      // dmFields says which members of a DEVMODEW count; without this bit the quality of 200 would
      // not apply and the DC would be expected at the printer's own 100.
      dm->dmFields = DM_PRINTQUALITY;
      dm->dmPrintQuality = 200;
      GlobalUnlock(mode);
    }
    const HDC dc = win32::CreatePrinterDC(names, mode);
    EXPECT_EQ(dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0, c.dpiX);
    // CreatePrinterDC must unlock both blocks when CreateDCW refuses as well as when it succeeds.
    EXPECT_EQ(standin::LockedGlobals(), 0);
    // The DC and the blocks are the test's own, made without the session, so it frees them itself;
    // the comparison with empty counts at the end depends on that.
    if (dc) DeleteDC(dc);
    GlobalFree(names);
    if (mode) GlobalFree(mode);
  }
  EXPECT_EQ(win32::CreatePrinterDC(nullptr, nullptr), nullptr);
  EXPECT_EQ(standin::LiveHandles(), standin::HandleCounts{});
}

TEST_F(PrinterSelectionTest, UnloadDeletesThePrinterDcOnly) {
  FreshLoad(SessionConfig());
  DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
  // Before any call the session has no printer DC, so unloading must not call DeleteDC at all.
  EXPECT_EQ(standin::CallCount("DeleteDC"), 0) << "nothing to delete before any call";

  FreshLoad(SessionConfig());
  QueryPageMetrics();
  DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
  EXPECT_EQ(standin::LiveHandles().printerDc, 0);
  EXPECT_EQ(standin::LiveHandles().global, 2) << "the chosen printer's blocks stay";
  // The DC is already deleted, so the field is cleared to keep later code from taking the old
  // handle for a live one.
  W().printDlg.hDC = nullptr;
}

}  // namespace
}  // namespace tarnwick::testing
