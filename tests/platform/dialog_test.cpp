// PrintDlgW of the stand-in: the default-printer query with its DEVMODEW and
// DEVNAMES blocks, the dialogs answered by the scripted user, the extended
// errors, and the record of what the caller handed over.
#include <cstring>

#include "tests/standin/win32/text.h"
#include "tests/platform/fixture.h"

namespace tarnwick::standin::testing {
namespace {

// Puts PrintDlgW through default-printer queries and scripted dialogs on the fixture's two
// printers, and checks the blocks, DC, page range, result and extended error it leaves. Most tests
// share one structure: QueryDefault fills it with the default printer's blocks, then the test
// changes its flags and calls PrintDlgW again, so the dialog starts from those blocks. Answers
// must be scripted before the call that uses them. Whatever the structure still holds at the end
// is released in TearDown, which then demands that no handle is live. The PlatformUser tests cover
// the message box and the foreground window without it.
constexpr DWORD kDefaultQuery = 0x14044C;
constexpr DWORD kPageSetup = 0x14004C;
constexpr DWORD kPrint = 0x140103;

// Everything but size and flags starts as zero, so the handles are null and the page range is 0 to
// 0. Tests of a bad structure size overwrite lStructSize afterwards.
PRINTDLGW Block(DWORD flags) {
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = flags;
  return pd;
}

// Owns copies of the strings, so it stays usable after the block is unlocked, replaced or freed.
struct Names {
  std::u16string driver, device, port;
  WORD wDefault;
};

// The offsets count characters, which is why they are added to a WCHAR pointer: offset 14 means
// byte 28. Each string is read up to its terminator and copied while the block is still locked.
Names ReadDevNames(HGLOBAL block) {
  auto* base = static_cast<const WCHAR*>(GlobalLock(block));
  DEVNAMES head;
  std::memcpy(&head, base, sizeof head);
  Names names{base + head.wDriverOffset, base + head.wDeviceOffset, base + head.wOutputOffset,
              head.wDefault};
  GlobalUnlock(block);
  return names;
}

class PlatformDialog : public PlatformTest {
 protected:
  // Releases first and counts afterwards. The blocks are freed without a null check, so tests that
  // leave pd_ empty, such as DefaultQueryFailures, also require that freeing null does not count
  // as an invalid use. A test that deletes pd_.hDC itself must set it to null, or it would be
  // deleted twice here.
  void TearDown() override {
    if (pd_.hDC) DeleteDC(pd_.hDC);
    GlobalFree(pd_.hDevMode);
    GlobalFree(pd_.hDevNames);
    EXPECT_EQ(LiveHandles(), HandleCounts{});
    EXPECT_EQ(InvalidHandleUses(), 0);
  }
  // Overwrites pd_ without freeing what it held, so call it only while pd_ owns nothing that still
  // counts as live. A failed ASSERT leaves only this helper; the calling test goes on.
  void QueryDefault() {
    pd_ = Block(kDefaultQuery);
    ASSERT_TRUE(PrintDlgW(&pd_));
  }
  PRINTDLGW pd_{};
};

TEST_F(PlatformDialog, DefaultQueryGivesMoveableBlocksAndNoDc) {
  QueryDefault();
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(pd_.hDC, nullptr);
  ASSERT_NE(pd_.hDevMode, nullptr);
  ASSERT_NE(pd_.hDevNames, nullptr);
  // A moveable block has a handle that differs from its address; for a fixed block the two would
  // be equal.
  EXPECT_NE(GlobalLock(pd_.hDevMode), pd_.hDevMode);
  GlobalUnlock(pd_.hDevMode);
  EXPECT_EQ(LiveHandles().global, 2);

  Names names = ReadDevNames(pd_.hDevNames);
  EXPECT_EQ(names.driver, u"small-drv");
  EXPECT_EQ(names.device, u"Small");
  EXPECT_EQ(names.port, u"LPT1:");
  EXPECT_EQ(names.wDefault, DN_DEFAULTPRN);

  // The lock is held until CreateDCW has read the DEVMODEW, so the unlock must stay below that
  // call.
  auto* dm = static_cast<const DEVMODEW*>(GlobalLock(pd_.hDevMode));
  EXPECT_EQ(std::u16string(dm->dmDeviceName), u"Small");
  EXPECT_EQ(dm->dmSize, sizeof(DEVMODEW));
  EXPECT_EQ(dm->dmSpecVersion, DM_SPECVERSION);
  // Masked because other field bits may be set as well; only these two are required.
  EXPECT_EQ(dm->dmFields & (DM_PRINTQUALITY | DM_YRESOLUTION),
            static_cast<DWORD>(DM_PRINTQUALITY | DM_YRESOLUTION));
  // With DM_YRESOLUTION set, dmPrintQuality carries the horizontal dpi. "Small" has 100 x 50 dpi,
  // so swapped axes would show.
  EXPECT_EQ(dm->dmPrintQuality, 100);
  EXPECT_EQ(dm->dmYResolution, 50);
  // A DC made from the blocks is the printer at its own resolution.
  HDC dc = CreateDCW(names.driver.c_str(), names.device.c_str(), names.port.c_str(), dm);
  GlobalUnlock(pd_.hDevMode);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 40);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 50);
  DeleteDC(dc);
}

// The same query with one more flag also yields a DC, which stays in pd_ for TearDown to delete.
TEST_F(PlatformDialog, DefaultQueryWithReturnDcMakesADc) {
  pd_ = Block(kDefaultQuery | PD_RETURNDC);
  ASSERT_TRUE(PrintDlgW(&pd_));
  EXPECT_EQ(GetDeviceCaps(pd_.hDC, HORZRES), 40);
}

TEST_F(PlatformDialog, DevNamesOffsetsCountCharactersFromTheBlockStart) {
  QueryDefault();
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(pd_.hDevNames));
  DEVNAMES head;
  std::memcpy(&head, bytes, sizeof head);
  // The names follow the 8-byte header (4 characters) one after the other.
  EXPECT_EQ(head.wDriverOffset, 4);
  EXPECT_EQ(head.wDeviceOffset, 4 + 10);  // "small-drv" and its terminator
  EXPECT_EQ(head.wOutputOffset, 4 + 10 + 6);
  // "LPT1:" and its terminator add the last 6 characters: 26 in all, or 52 bytes, with nothing
  // after them.
  EXPECT_EQ(GlobalSize(pd_.hDevNames), (4u + 10 + 6 + 6) * 2);
  // Doubling turns the character offset into a byte offset, 14 to 28, where the low byte of the
  // first UTF-16 unit lies.
  EXPECT_EQ(bytes[head.wDeviceOffset * 2], 'S');
  GlobalUnlock(pd_.hDevNames);
}

TEST_F(PlatformDialog, DefaultQueryFailures) {
  struct Case {
    const char* what;
    // An empty value leaves both printers configured but makes neither the default, unlike
    // NoPrintersAtAll.
    std::optional<int32_t> defaultPrinter;
    // A default query requires both handles to be null on entry, so one DEVMODEW block is enough
    // to make it fail.
    bool blocksGiven;
    DWORD structSize;
    DWORD error;
  };
  const Case cases[] = {
      {"no default printer", std::nullopt, false, sizeof(PRINTDLGW), PDERR_NODEFAULTPRN},
      {"blocks already given", 0, true, sizeof(PRINTDLGW), PDERR_RETDEFFAILURE},
      {"32-bit structure size", 0, false, 66, CDERR_STRUCTSIZE},
      {"zero structure size", 0, false, 0, CDERR_STRUCTSIZE},
  };
  for (const Case& c : cases) {
    Config config = SmallConfig();
    config.defaultPrinter = c.defaultPrinter;
    Configure(config);
    PRINTDLGW pd = Block(kDefaultQuery);
    pd.lStructSize = c.structSize;
    // The caller keeps ownership of the block when the call fails. Freeing it through this copy
    // and then finding no live handles shows that the failed call neither freed it nor left blocks
    // of its own.
    HGLOBAL given = c.blocksGiven ? GlobalAlloc(GHND, sizeof(DEVMODEW)) : nullptr;
    pd.hDevMode = given;
    EXPECT_FALSE(PrintDlgW(&pd)) << c.what;
    EXPECT_EQ(CommDlgExtendedError(), c.error) << c.what;
    EXPECT_EQ(pd.hDevNames, nullptr) << c.what;
    GlobalFree(given);
    EXPECT_EQ(LiveHandles(), HandleCounts{}) << c.what;
  }
  // Pins the constant itself, since the table above compares only by name.
  EXPECT_EQ(PDERR_NODEFAULTPRN, 0x1008);
}

TEST_F(PlatformDialog, ScriptedAnswers) {
  struct Case {
    const char* what;
    // The fields are kind, printer index, first page, last page and error. An empty initialiser
    // confirms the dialog and changes nothing.
    DialogAnswer answer;
    DWORD flags;
    BOOL result;
    DWORD error;
    std::u16string device;  // chosen afterwards
    // Expected after the call. The range goes in as 1 to 9 and changes only where a print dialog
    // is confirmed with a range.
    WORD from, to;
    // Only a confirmed print dialog returns a DC; setup, cancel and failure leave it null.
    bool dc;
  };
  using K = DialogAnswer::Kind;
  const Case cases[] = {
      {"print dialog confirmed", {}, kPrint, TRUE, 0, u"Small", 1, 9, true},
      {"setup dialog confirmed", {}, kPageSetup, TRUE, 0, u"Small", 1, 9, false},
      {"another printer", {K::Ok, 1, {}, {}, 0}, kPrint, TRUE, 0, u"Second", 1, 9, true},
      {"a page range", {K::Ok, {}, 2, 5, 0}, kPrint, TRUE, 0, u"Small", 2, 5, true},
      {"range ignored by setup", {K::Ok, {}, 2, 5, 0}, kPageSetup, TRUE, 0, u"Small", 1, 9, false},
      {"confirmed with an error",
       {K::Ok, {}, {}, {}, 0x1006},
       kPrint,
       TRUE,
       0x1006,
       u"Small",
       1,
       9,
       true},
      {"cancelled", {K::Cancel, {}, {}, {}, 0}, kPrint, FALSE, 0, u"Small", 1, 9, false},
      {"failed",
       {K::Fail, {}, {}, {}, CDERR_INITIALIZATION},
       kPrint,
       FALSE,
       CDERR_INITIALIZATION,
       u"Small",
       1,
       9,
       false},
      {"printer that does not exist",
       {K::Ok, 7, {}, {}, 0},
       kPrint,
       FALSE,
       PDERR_PRINTERNOTFOUND,
       u"Small",
       1,
       9,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must reset the handle counts: QueryDefault drops the previous case's handles, so without the
    // reset the final check would find 4 blocks in the second case instead of 2.
    Configure(SmallConfig());
    QueryDefault();
    ScriptDialog({c.answer});
    pd_.Flags = c.flags;
    pd_.nFromPage = 1;
    pd_.nToPage = 9;
    pd_.nMinPage = 1;
    pd_.nMaxPage = 9;
    EXPECT_EQ(PrintDlgW(&pd_), c.result);
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    // Also checked after cancel and failure, where the blocks of the query must still name
    // "Small".
    EXPECT_EQ(ReadDevNames(pd_.hDevNames).device, c.device);
    EXPECT_EQ(pd_.nFromPage, c.from);
    EXPECT_EQ(pd_.nToPage, c.to);
    EXPECT_EQ(pd_.hDC != nullptr, c.dc);
    if (pd_.hDC) {
      // The page width tells the printers apart: 40 pixels for "Small", 60 for "Second".
      EXPECT_EQ(GetDeviceCaps(pd_.hDC, HORZRES), c.device == u"Small" ? 40 : 60);
      DeleteDC(pd_.hDC);
      pd_.hDC = nullptr;
    }
    EXPECT_EQ(LiveHandles().global, 2);  // old blocks were replaced, not leaked
  }
}

TEST_F(PlatformDialog, AnswersAreUsedInTurnThenTheUserConfirms) {
  Config config = SmallConfig();
  config.dialog = {DialogAnswer{DialogAnswer::Kind::Cancel, {}, {}, {}, 0},
                   DialogAnswer{DialogAnswer::Kind::Ok, 1, {}, {}, 0}};
  Configure(config);
  QueryDefault();  // a query uses no answer
  pd_.Flags = kPageSetup;
  EXPECT_FALSE(PrintDlgW(&pd_));
  EXPECT_TRUE(PrintDlgW(&pd_));
  EXPECT_EQ(ReadDevNames(pd_.hDevNames).device, u"Second");
  // "Second" is not the default printer, so the DN_DEFAULTPRN mark of the query must be gone.
  EXPECT_EQ(ReadDevNames(pd_.hDevNames).wDefault, 0);
  HGLOBAL names = pd_.hDevNames;
  EXPECT_TRUE(PrintDlgW(&pd_));  // unscripted: confirmed unchanged
  // The same handle shows that an unchanged confirmation keeps the block instead of making an
  // equal one.
  EXPECT_EQ(pd_.hDevNames, names);
  EXPECT_EQ(ReadDevNames(pd_.hDevNames).device, u"Second");
}

TEST_F(PlatformDialog, DialogWithoutBlocksOpensOnTheDefaultPrinter) {
  pd_ = Block(kPrint);
  EXPECT_TRUE(PrintDlgW(&pd_));
  EXPECT_EQ(ReadDevNames(pd_.hDevNames).device, u"Small");
  EXPECT_NE(pd_.hDC, nullptr);
}

TEST_F(PlatformDialog, ReturnDcOverwritesTheOldDc) {
  QueryDefault();
  // A DC for the caller to own, made from the device name alone.
  HDC old = CreateDCW(nullptr, u"Small", nullptr, nullptr);
  pd_.hDC = old;
  pd_.Flags = kPrint;
  EXPECT_TRUE(PrintDlgW(&pd_));
  EXPECT_NE(pd_.hDC, old);
  EXPECT_EQ(LiveHandles().printerDc, 2);  // the old one is the caller's to delete
  DeleteDC(old);
}

TEST_F(PlatformDialog, NoPrintersAtAll) {
  Config config = SmallConfig();
  config.printers.clear();
  // SmallConfig makes printer 0 the default, which would point at nothing once the list is empty.
  config.defaultPrinter.reset();
  Configure(config);
  pd_ = Block(kDefaultQuery);
  EXPECT_FALSE(PrintDlgW(&pd_));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(PDERR_NODEFAULTPRN));
  // The same structure without the default query gets a different error: no devices, rather than
  // no default.
  pd_.Flags = kPrint;
  EXPECT_FALSE(PrintDlgW(&pd_));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(PDERR_NODEVICES));
}

TEST_F(PlatformDialog, ExtendedErrorIsThatOfTheLastCall) {
  PRINTDLGW bad = Block(kDefaultQuery);
  bad.lStructSize = 1;
  PrintDlgW(&bad);
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  EXPECT_EQ(CommDlgExtendedError(),
            static_cast<DWORD>(CDERR_STRUCTSIZE));  // reading does not clear it
  QueryDefault();
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(PlatformDialog, CallsAreRecordedAsHandedOver) {
  // An arbitrary window value that is only compared, to follow the owner from here into the
  // record.
  SetForegroundWindowForTest(reinterpret_cast<HWND>(uintptr_t{0x4242}));
  QueryDefault();
  pd_.Flags = kPrint;
  pd_.nFromPage = 1;
  pd_.nToPage = 4464;
  pd_.nMinPage = 1;
  pd_.nMaxPage = 4464;
  pd_.nCopies = 1;
  pd_.hwndOwner = GetForegroundWindow();
  // The answer's 3 to 4 differs from the 1 to 4464 on entry, so a record taken after the dialog
  // would be noticed.
  ScriptDialog({DialogAnswer{DialogAnswer::Kind::Ok, {}, 3, 4, 0}});
  PrintDlgW(&pd_);
  const auto& calls = PrintDlgCalls();
  // The default query counts as a call too, so the dialog is entry 1.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].flags, kDefaultQuery);
  EXPECT_EQ(calls[0].hDevMode, nullptr);
  EXPECT_EQ(calls[1].lStructSize, sizeof(PRINTDLGW));
  EXPECT_EQ(calls[1].flags, kPrint);
  EXPECT_EQ(calls[1].hwndOwner, reinterpret_cast<HWND>(uintptr_t{0x4242}));
  EXPECT_NE(calls[1].hDevNames, nullptr);
  EXPECT_EQ(calls[1].nFromPage, 1);  // on entry, not as the user left it
  EXPECT_EQ(calls[1].nToPage, 4464);
  EXPECT_EQ(calls[1].nMaxPage, 4464);
  EXPECT_EQ(calls[1].nCopies, 1);
  // The result is known only when the call ends, so this field is filled in later than the others.
  EXPECT_EQ(calls[1].result, TRUE);
}

TEST(PlatformUser, MessageBoxGoesToStandardErrorAndIsRecorded) {
  Configure(DefaultConfig());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, u"Printout \u00e4", u"Error Occured!!", MB_ICONERROR), IDOK);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Caption and text are joined by a colon and written as UTF-8, although both were passed as
  // UTF-16.
  EXPECT_NE(err.find("Error Occured!!: Printout \u00e4"), std::string::npos) << err;
  ASSERT_EQ(MessageBoxCalls().size(), 1u);
  EXPECT_EQ(MessageBoxCalls()[0].text, u"Printout \u00e4");
  EXPECT_EQ(MessageBoxCalls()[0].caption, u"Error Occured!!");
  EXPECT_EQ(MessageBoxCalls()[0].style, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(MessageBoxCalls()[0].owner, nullptr);
}

TEST(PlatformUser, ForegroundWindowCanBeChanged) {
  Configure(DefaultConfig());
  HWND initial = GetForegroundWindow();
  EXPECT_NE(initial, nullptr);
  SetForegroundWindowForTest(nullptr);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  // Configuring again must bring back the initial window, so that a change made by one test does
  // not reach the next.
  Configure(DefaultConfig());
  EXPECT_EQ(GetForegroundWindow(), initial);
}

}  // namespace
}  // namespace tarnwick::standin::testing
