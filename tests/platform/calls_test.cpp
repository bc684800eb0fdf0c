// Accounting, call counts, failure injection, the trace and the report: what
// lets a test of the library see leaks, double deletes, and its behaviour
// when any platform step fails.
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/platform/fixture.h"

namespace tarnwick::standin::testing {
namespace {

using PlatformCalls = PlatformTest;

// The tests here call the emulated print functions directly and then read back what the model
// noted: live handles, invalid handle uses, call counts, the trace file and the report text. All
// of that state belongs to one shared model, which Configure starts afresh, so counts are relative
// to the latest Configure. Injectables supplies one small scenario per injectable function, and
// the injection test runs every scenario under the same sequence of rules. Order matters in most
// tests, because a count or a failure rule refers to the calls made before or after it.
TEST_F(PlatformCalls, LeaksAndDoubleDeletesShowInTheAccounts) {
  HDC printer = SmallDc();
  HDC memory = CreateCompatibleDC(printer);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP bitmap = CreateDIBSection(printer, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HandleCounts live = LiveHandles();
  EXPECT_EQ(live.printerDc, 1);
  EXPECT_EQ(live.memoryDc, 1);
  EXPECT_EQ(live.bitmap, 1);
  EXPECT_EQ(live.Dc(), 2);

  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_FALSE(DeleteDC(memory));
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(printer));  // a DC is not a GDI object to delete
  EXPECT_EQ(SelectObject(memory, bitmap), nullptr);
  // Three refused deletes (memory and bitmap a second time, printer through the wrong function)
  // and the two stale handles of SelectObject make 3 + 2 = 5.
  EXPECT_EQ(InvalidHandleUses(), 5);  // the last call counts both of its stale handles
  EXPECT_EQ(LiveHandles().printerDc, 1);
  // The refused DeleteObject left the printer DC alive, so it still needs its own DeleteDC before
  // the accounts can balance.
  DeleteDC(printer);
  EXPECT_EQ(LiveHandles(), HandleCounts{});
}

TEST_F(PlatformCalls, EveryCallIsCountedByName) {
  GetForegroundWindow();
  GetForegroundWindow();
  CommDlgExtendedError();
  // A call on a null DC fails, but it is counted like a successful one.
  EndDoc(nullptr);
  EXPECT_EQ(CallCount("GetForegroundWindow"), 2);
  EXPECT_EQ(CallCount("CommDlgExtendedError"), 1);
  EXPECT_EQ(CallCount("EndDoc"), 1);
  EXPECT_EQ(CallCount("StartDocW"), 0);
  // Only functions that were called have an entry; asking for the count of StartDocW above did not
  // add a fourth.
  EXPECT_EQ(CallCounts().size(), 3u);
}

// Makes one call of an injectable function in a set-up where it succeeds.
struct Injectable {
  // Used as the key for IsInjectable, FailCall and FailAlways, so it has to be the exact name.
  const char* function;
  // Must call the named function exactly once per run, because the test fails the second call and
  // expects the second run to fail. It also has to release whatever it made, whether or not the
  // call succeeded.
  std::function<bool()> succeeds;
};

// The lambdas outlive this function, so the structures they point to are static and the printer
// helper is captured by copy.
std::vector<Injectable> Injectables() {
  static DOCINFOW doc{sizeof(DOCINFOW), u"x", nullptr, nullptr, 0};
  static BITMAPINFO info = [] {
    BITMAPINFO i{};
    i.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    return i;
  }();
  auto printer = [] { return CreateDCW(nullptr, u"Small", nullptr, nullptr); };
  return {
      {"PrintDlgW",
       [] {
         PRINTDLGW pd{};
         pd.lStructSize = sizeof pd;
         pd.Flags = PD_RETURNDEFAULT;
         BOOL ok = PrintDlgW(&pd);
         // After an injected failure both handles are still null from the initialisation; freeing
         // null is not counted as an invalid use.
         GlobalFree(pd.hDevMode);
         GlobalFree(pd.hDevNames);
         return ok != FALSE && (CommDlgExtendedError() == 0);
       }},
      {"CreateDCW",
       [=] {
         HDC dc = printer();
         DeleteDC(dc);
         return dc != nullptr;
       }},
      {"StartDocW",
       [=] {
         HDC dc = printer();
         int r = StartDocW(dc, &doc);
         DeleteDC(dc);
         return r != SP_ERROR;
       }},
      {"StartPage",
       [=] {
         HDC dc = printer();
         // StartPage fails outside a document, so the document is opened first. Deleting the DC
         // abandons the open page and document.
         StartDocW(dc, &doc);
         int r = StartPage(dc);
         DeleteDC(dc);
         return r > 0;
       }},
      {"EndPage",
       [=] {
         HDC dc = printer();
         StartDocW(dc, &doc);
         StartPage(dc);
         int r = EndPage(dc);
         DeleteDC(dc);
         return r > 0;
       }},
      {"EndDoc",
       [=] {
         HDC dc = printer();
         StartDocW(dc, &doc);
         // A document without pages can be ended, so no page is needed here.
         int r = EndDoc(dc);
         DeleteDC(dc);
         return r > 0;
       }},
      {"CreateDIBSection",
       [] {
         void* bits = nullptr;
         HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
         DeleteObject(b);
         // Success means both a handle and a pointer to the pixels.
         return b != nullptr && bits != nullptr;
       }},
      {"CreateCompatibleDC",
       [] {
         HDC dc = CreateCompatibleDC(nullptr);
         DeleteDC(dc);
         return dc != nullptr;
       }},
      {"GlobalAlloc",
       [] {
         HGLOBAL g = GlobalAlloc(GHND, 4);
         GlobalFree(g);
         return g != nullptr;
       }},
      {"HeapAlloc",
       [] {
         void* p = HeapAlloc(GetProcessHeap(), 0, 4);
         HeapFree(GetProcessHeap(), 0, p);
         return p != nullptr;
       }},
  };
}

TEST_F(PlatformCalls, InjectedFailuresHitTheNthOrEveryCall) {
  for (const Injectable& f : Injectables()) {
    SCOPED_TRACE(f.function);
    EXPECT_TRUE(IsInjectable(f.function));
    Configure(SmallConfig());
    EXPECT_TRUE(f.succeeds());  // calls before the rule do not count towards it
    // The count starts when the rule is set: of the next three runs only the second fails, and the
    // rule is then used up.
    FailCall(f.function, 2);
    EXPECT_TRUE(f.succeeds());
    EXPECT_FALSE(f.succeeds());
    EXPECT_TRUE(f.succeeds());
    FailAlways(f.function);
    EXPECT_FALSE(f.succeeds());
    EXPECT_FALSE(f.succeeds());

    Config config = SmallConfig();
    // A rule given in the configuration counts from Configure, so the very first call fails and
    // the second succeeds.
    config.failures = {{f.function, 1}};
    Configure(config);
    EXPECT_FALSE(f.succeeds());
    EXPECT_TRUE(f.succeeds());
    // Covers the two runs since the last Configure: the failed one left nothing behind, and its
    // clean-up of null handles was not counted as invalid.
    EXPECT_EQ(LiveHandles(), HandleCounts{});
    EXPECT_EQ(InvalidHandleUses(), 0);
  }
  EXPECT_FALSE(IsInjectable("BitBlt"));
}

TEST_F(PlatformCalls, InjectedFailuresGiveWindowsResults) {
  FailAlways("PrintDlgW");
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDEFAULT;
  EXPECT_FALSE(PrintDlgW(&pd));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_DIALOGFAILURE));

  HDC dc = SmallDc();
  DOCINFOW doc{sizeof(DOCINFOW), u"x", nullptr, nullptr, 0};
  FailCall("StartDocW", 1);
  EXPECT_EQ(StartDocW(dc, &doc), SP_ERROR);
  // The failed start opened no document; otherwise this one would be refused as a second start.
  EXPECT_GT(StartDocW(dc, &doc), 0);
  FailCall("EndPage", 1);
  StartPage(dc);
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(EndPage(dc), SP_ERROR);  // the lost page is closed all the same
  EXPECT_TRUE(FinishedPages().empty());
  FailCall("EndDoc", 1);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  EXPECT_GT(StartDocW(dc, &doc), 0);  // the failed end still closed the document
  DeleteDC(dc);
}

// A file that cannot be opened gives an empty list, which the size check in the caller then
// reports.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(PlatformCalls, TraceHasOneLinePerCall) {
  Config config = SmallConfig();
  config.traceFile = TestOutputDirectory() + ".trace";
  std::filesystem::remove(config.traceFile);
  Configure(config);
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = 0x14044C;
  PrintDlgW(&pd);
  HDC dc = SmallDc();
  DOCINFOW doc{sizeof(DOCINFOW), u"Say \"hi\"\n", nullptr, nullptr, 0};
  StartDocW(dc, &doc);
  StartPage(dc);
  EndPage(dc);
  Configure(SmallConfig());  // closes the trace

  std::vector<std::string> lines = Lines(config.traceFile);
  // One line each for PrintDlgW, CreateDCW, StartDocW, StartPage and EndPage. The two blocks that
  // PrintDlgW allocates add no lines of their own.
  ASSERT_EQ(lines.size(), 5u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind("PrintDlgW lStructSize=120 Flags=0x14044c ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" result=1"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("CreateDCW driver=null device=\"Small\"", 0), 0u) << lines[1];
  // The line break in the document name is written as an escape, which keeps the call on one line.
  EXPECT_NE(lines[2].find(" cbSize=40 lpszDocName=\"Say \\\"hi\\\"\\x0A\""), std::string::npos)
      << lines[2];
  EXPECT_NE(lines[2].find(" result=1"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3].rfind("StartPage ", 0), 0u);
  EXPECT_NE(lines[4].find(" result=1 file=/"), std::string::npos) << lines[4];
  EXPECT_NE(lines[4].find("job-0001-page-001.png"), std::string::npos) << lines[4];
}

TEST_F(PlatformCalls, ReportListsLiveHandlesCallsAndPages) {
  HDC dc = SmallDc();
  DOCINFOW doc{sizeof(DOCINFOW), u"r", nullptr, nullptr, 0};
  StartDocW(dc, &doc);
  StartPage(dc);
  EndPage(dc);
  EndDoc(dc);
  GlobalAlloc(GHND, 1);
  // A handle value that was never given out, for the invalid=1 line of the report.
  GlobalFree(reinterpret_cast<HGLOBAL>(uintptr_t{0x99998}));
  // The DC and the one global block are left alive on purpose. Calls are listed by name in
  // alphabetical order, without those never made.
  std::string expected =
      "live.dc=1\nlive.bitmap=0\nlive.global=1\nlive.heap=0\ninvalid=1\n"
      "calls.CreateDCW=1\ncalls.EndDoc=1\ncalls.EndPage=1\ncalls.GlobalAlloc=1\n"
      "calls.GlobalFree=1\ncalls.StartDocW=1\ncalls.StartPage=1\n"
      "page=" +
      FinishedPages()[0].path + "\n";
  EXPECT_EQ(ReportText(), expected);
}

}  // namespace
}  // namespace tarnwick::standin::testing
