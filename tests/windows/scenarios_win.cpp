// The scenarios that only Windows (here: Wine) can run: they watch the DLL's
// Win32 calls through the platform spy, use the system's real default
// printer, and answer the real print dialogs.
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/windows/dialog_answerer.h"
#include "tests/windows/platform_spy.h"
#include "tests/windows/print_job.h"
#include "tests/windows/scenario_checks_win.h"
#include "tests/windows/scenarios.h"

// The structures the library hands to the platform must have the sizes a
// Windows of this architecture expects.
#ifdef _WIN64
static_assert(sizeof(PRINTDLGW) == 120, "PRINTDLGW on x86-64");
// The int and its padding take 8 bytes, three pointers 24, and the DWORD with tail padding 8,
// which makes 40.
static_assert(sizeof(DOCINFOW) == 40, "DOCINFOW on x86-64");
#else
// The 32-bit structure is packed to single bytes: six 4-byte members, five WORDs and eight more
// 4-byte members give 24 + 10 + 32 = 66. With normal alignment it would be 68.
static_assert(sizeof(PRINTDLGW) == 66, "PRINTDLGW on i386");
// Five 4-byte members without padding.
static_assert(sizeof(DOCINFOW) == 20, "DOCINFOW on i386");
#endif

namespace tarnwick::host {
namespace {

// --- exports ---------------------------------------------------------------

void ExportsScenario(ScenarioContext& c) {
  // Java method names only; ExportName turns each into the symbol to look up. A native method
  // added to the library needs its name here to be covered.
  const char* methods[] = {"pageSetupDialog",
                           "printDialog",
                           "getPageWidth",
                           "getPageHeight",
                           "getPageCrossFeedResolution",
                           "getPageFeedResolution",
                           "getPrinterName",
                           "startDoc",
                           "endDoc",
                           "startPage",
                           "endPage",
                           "prepareDrawing",
                           "drawBytes"};
  for (const char* method : methods) {
    const std::string name = ExportName(method);
    c.report.Check("export " + name, c.library.HasExport(name.c_str()));
  }
  // A JVM runs JNI_OnLoad while loading a library that exports it. Without one, the methods can
  // only be bound by their exported names or by a registration made elsewhere.
  c.report.Check("no JNI_OnLoad", !c.library.HasExport("JNI_OnLoad"));
#ifndef _WIN64
  // A 32-bit JVM looks up the plain name; a decorated one must not be there too.
  c.report.Check("no decorated name",
                 !c.library.HasExport("Java_calvorne_core_print_NativePrinterJob_startDoc@12"));
#endif
}

// --- the default printer -----------------------------------------------------

void DefaultPrinterScenario(ScenarioContext& c) {
  // The counts below cover the whole process, so the spy has to be in place before the first
  // native call.
  if (!InstallSpy(c)) return;
  const std::string printer = c.Option("printer", "PDF");
  // This is deliberately the first call into the library: asking for the name alone must already
  // trigger the default query and the making of the DC, which the next checks look at.
  c.report.Expect("printer name", printer,
                  JavaString(c, c.native.getPrinterName(c.jni.env(), c.jni.self())));
  ExpectDefaultQuery(c, kDefaultQueryFlags);
  // Expect returns whether the count matched, which guards the access to record 0.
  if (c.report.Expect("one printer DC made", 1, int(Spy().createDc.size()))) {
    const SpiedCreateDc& dc = Spy().createDc[0];
    c.report.Expect("CreateDCW device", printer, Narrow(dc.device));
    c.report.Check("CreateDCW with the DEVMODE", dc.devMode);
    c.report.Check("printer DC made", dc.result != nullptr);
    c.report.Info("driver " + Narrow(dc.driver) + ", port " + Narrow(dc.port));
  }
  const Metrics expected = ExpectedMetrics(c);
  ExpectMetrics(c, "first read:", expected, ReadMetrics(c));
  // The second read must give the same values from what the library kept; the counts below show
  // whether it asked the platform again.
  ExpectMetrics(c, "second read:", expected, ReadMetrics(c));
  const std::vector<int> order = {LOGPIXELSX, LOGPIXELSY, HORZRES, VERTRES};
  c.report.Expect("capabilities read once, in order", Report::Text(order.size()),
                  Report::Text(Spy().deviceCaps.size()));
  // Comparing the whole list catches a wrong order as well as a repeated or missing read: eight
  // getter calls may leave only these four entries.
  c.report.Check("capability order LOGPIXELSX, LOGPIXELSY, HORZRES, VERTRES",
                 Spy().deviceCaps == order);
  c.report.Expect("no query repeated", 1, int(Spy().printDlg.size()));
  c.report.Expect("no second DC", 1, int(Spy().createDc.size()));
  // One getPrinterName and two rounds of four getters make the nine calls, so a native call added
  // above changes this number.
  c.report.Expect("foreground window taken at every call", 9, Spy().foregroundQueries);
}

// Unlike the getters, startDoc must not look for a default printer by itself. With nothing read
// before, it returns false and reaches neither StartDocW nor PrintDlgW.
void FirstCallStartDocScenario(ScenarioContext& c) {
  if (!InstallSpy(c)) return;
  c.report.Expect("startDoc as the first call", 0,
                  int(c.native.startDoc(c.jni.env(), c.jni.self(), c.jni.MakeString("first"))));
  c.report.Expect("no StartDocW", 0, int(Spy().startDoc.size()));
  c.report.Expect("no default query", 0, int(Spy().printDlg.size()));
  // The name string was passed in, so its characters must be released on the failing path too.
  c.report.Expect("string characters handed back", 0, int(c.jni.OutstandingStringChars()));
}

// --- the whole print -----------------------------------------------------------

// Option choose-printer=<name>: first choose that printer in the print-setup
// dialog, so that the print goes to the DC made from the user's choice.
void ChoosePrinter(ScenarioContext& c, const std::string& printer) {
  // The answerer must exist before the next call, because the dialog is modal and keeps this
  // thread inside pageSetupDialog until somebody closes it.
  DialogAnswerer user(DialogAnswer::ConfirmPrinter(printer));
  const int result = c.native.pageSetupDialog(c.jni.env(), c.jni.self());
  c.report.Check("print-setup dialog shown and confirmed", user.answered());
  c.report.Expect("pageSetupDialog with " + printer + " chosen", 1, result);
  if (!Spy().printDlg.empty()) {
    // The newest record belongs to the dialog; a default query may have been recorded before it.
    // The details are only noted, since they depend on the system's printers.
    const SpiedPrintDlg& r = Spy().printDlg.back();
    c.report.Info("the dialog left DEVNAMES " + Narrow(r.driverOut) + ", " + Narrow(r.deviceOut) +
                  ", " + Narrow(r.portOut) + "; DEVMODE " + Narrow(r.devModeDeviceOut) +
                  "; extended error " + Hex(r.extendedError));
  }
  c.report.Expect("printer name after the choice", printer,
                  JavaString(c, c.native.getPrinterName(c.jni.env(), c.jni.self())));
  // An earlier DC for the default printer may be in the list as well, so the last one is the DC to
  // check.
  if (!Spy().createDc.empty()) {
    c.report.Expect("the new DC is made for the chosen printer", printer,
                    Narrow(Spy().createDc.back().device));
  }
}

void SpiedPrintScenario(ScenarioContext& c) {
  if (!InstallSpy(c)) return;
  const std::string chosen = c.Option("choose-printer");
  // The choice has to come before RunPrint, so that the document starts on the chosen printer's
  // DC.
  if (!chosen.empty()) ChoosePrinter(c, chosen);
  const std::string doc = c.Option("doc", "tarnwick print");
  RunPrint(c.native, c.jni, c.report, doc, c.Option("expect"));

  if (c.report.Expect("one StartDocW", 1, int(Spy().startDoc.size()))) {
    const SpiedStartDoc& d = Spy().startDoc[0];
    c.report.Expect("DOCINFOW cbSize", int(sizeof(DOCINFOW)), d.size);
    c.report.Expect("DOCINFOW document name", doc, Narrow(d.name));
    c.report.Check("DOCINFOW without output file, datatype or type",
                   !d.output && !d.datatype && d.type == 0);
    // StartDocW returns a job identifier above zero, or zero or less when it fails.
    c.report.Check("StartDocW gave a job", d.result > 0, std::to_string(d.result));
  }
  // The most recently made DC is the one printed to; after a choice in the dialog, the first entry
  // may belong to the default printer.
  HDC printer = Spy().createDc.empty() ? nullptr : Spy().createDc.back().result;
  std::vector<ExpectedBlit> expected;
  // Flattens pages, images and blits in print order, so that entry i here matches the i-th blit
  // the spy recorded.
  for (const auto& page : PrintPages()) {
    for (const PlacedImage& image : page) {
      for (const ExpectedBlit& blit : ExpectedBlits(image)) expected.push_back(blit);
    }
  }
  c.report.Expect("blits", expected.size(), Spy().blits.size());
  // A difference in number has already been reported, so the loop stops at the shorter list and
  // still compares the blits both have.
  for (size_t i = 0; i < expected.size() && i < Spy().blits.size(); ++i) {
    const ExpectedBlit& e = expected[i];
    const SpiedBlit& g = Spy().blits[i];
    // Folds the kind and six numbers into one text, such as "BitBlt 50,50 8x8 from 8x8", so that a
    // single check shows the whole blit on both sides.
    auto text = [](bool stretch, int x, int y, int w, int h, int sw, int sh) {
      char line[128];
      std::snprintf(line, sizeof line, "%s %d,%d %dx%d from %dx%d",
                    stretch ? "StretchBlt" : "BitBlt", x, y, w, h, sw, sh);
      return std::string(line);
    };
    c.report.Expect("blit " + std::to_string(i + 1),
                    text(e.stretch, e.x, e.y, e.width, e.height, e.srcWidth, e.srcHeight),
                    text(g.stretch, g.x, g.y, g.width, g.height, g.srcWidth, g.srcHeight));
    // The target is checked apart from the geometry, because a blit of the right size could still
    // go to another DC, such as one in memory.
    c.report.Check("blit " + std::to_string(i + 1) + " onto the printer DC with SRCCOPY",
                   g.target == printer && g.rop == SRCCOPY);
  }
  // The spy's counters cover the whole process, so these numbers must follow the number of pages
  // in PrintPages.
  c.report.Expect("pages started and ended", "2 2",
                  std::to_string(Spy().startPage) + " " + std::to_string(Spy().endPage));
  ExpectNothingLeaked(c);
  c.report.Expect("no error box", 0, int(Spy().messageBoxes.size()));
}

// --- no printer ---------------------------------------------------------------

void NoPrinterScenario(ScenarioContext& c) {
  if (!InstallSpy(c)) return;
  JNIEnv* env = c.jni.env();
  jclass self = c.jni.self();
  // With no printer each getter reports -1 instead of a size or resolution.
  const Metrics none{-1, -1, -1, -1};
  // The first getter makes the default query and sees it fail; the other three must live with that
  // result, because ExpectDefaultQuery then accepts exactly one query.
  ExpectMetrics(c, "first read:", none, ReadMetrics(c));
  ExpectDefaultQuery(c, kDefaultQueryFlags);
  // ExpectDefaultQuery returns nothing, so the list is tested again before record 0 is read.
  if (!Spy().printDlg.empty()) {
    c.report.Expect("default query failed", 0, int(Spy().printDlg[0].result));
    c.report.Info("extended error " + Hex(Spy().printDlg[0].extendedError));
  }
  ExpectMetrics(c, "second read:", none, ReadMetrics(c));
  c.report.Expect("printer name without a printer", std::string("(null)"),
                  JavaString(c, c.native.getPrinterName(env, self)));
  c.report.Expect("startDoc without a printer", 0,
                  int(c.native.startDoc(env, self, c.jni.MakeString("none"))));
  c.report.Expect("no StartDocW", 0, int(Spy().startDoc.size()));
  // A failed query is remembered like a successful one: eight getter calls, getPrinterName and
  // startDoc have run by now, and there is still one query.
  c.report.Expect("no query repeated", 1, int(Spy().printDlg.size()));
  c.report.Expect("no DC made", 0, int(Spy().createDc.size()));
  c.report.Expect("capabilities never read", 0, int(Spy().deviceCaps.size()));

  // The page methods pass the missing DC on; drawing feeds nothing.
  const int started = c.native.startPage(env, self);
  // What the platform makes of a missing DC is not judged. The library's result is noted beside
  // the platform's own, so the two can be compared.
  c.report.Info("startPage without a printer: " + std::to_string(started) + " (StartPage gave " +
                std::to_string(Spy().lastStartPage) + ")");
  c.report.Info("prepareDrawing without a printer: " +
                std::to_string(c.native.prepareDrawing(env, self, 4, 4, 0, 0, 4, 4)));
  // Four rows of four 3-byte pixels make 48 bytes, just what pitch 4 and 4 rows need, so a false
  // from drawBytes cannot come from a short buffer.
  std::vector<uint8_t> rows(4 * 3 * 4, 0x80);
  c.report.Expect("drawBytes without a printer", 0,
                  int(c.native.drawBytes(
                      env, self, c.jni.MakeDirectBuffer(rows.data(), jlong(rows.size())), 4, 4)));
  const int ended = c.native.endPage(env, self);
  c.report.Info("endPage without a printer: " + std::to_string(ended) + " (EndPage gave " +
                std::to_string(Spy().lastEndPage) + ")");
  const int docEnded = c.native.endDoc(env, self);
  c.report.Info("endDoc without a printer: " + std::to_string(docEnded) + " (EndDoc gave " +
                std::to_string(Spy().lastEndDoc) + ")");
  ExpectNothingLeaked(c);
}

// A dialog as the first call, with no printer: the default query (with the
// mode's own flags) fails and no dialog is shown. Option mode=print|setup.
void NoPrinterDialogScenario(ScenarioContext& c) {
  if (!InstallSpy(c)) return;
  // Any value other than "print" selects the print-setup dialog.
  const bool print = c.Option("mode", "print") == "print";
  // The array does not start as zeros, so reading "0 0" afterwards proves that printDialog wrote
  // to it even though it failed.
  jintArray range = c.jni.MakeIntArray(2, 99);
  const int result = print ? c.native.printDialog(c.jni.env(), c.jni.self(), 3, range)
                           : c.native.pageSetupDialog(c.jni.env(), c.jni.self());
  c.report.Expect(print ? "printDialog without a printer" : "pageSetupDialog without a printer", 0,
                  result);
  // Exactly one query also shows that no dialog followed, as a dialog would have been recorded as
  // a second one.
  ExpectDefaultQuery(c, print ? kPrintDefaultQueryFlags : kDefaultQueryFlags);
  if (print) c.report.Expect("range written 0 0", std::string("0 0"), Range(c, range));
  c.report.Expect("no DC made", 0, int(Spy().createDc.size()));
  c.report.Expect("no error box", 0, int(Spy().messageBoxes.size()));
}

// --- bad input --------------------------------------------------------------------

struct PlacementCase {
  // Completes the check names "prepareDrawing rejects ..." and "drawBytes after rejecting ...".
  const char* name;
  // In the order of prepareDrawing's arguments, so a table row reads like the call.
  jint srcWidth, srcHeight, left, top, width, height;
};

// One drawBytes call. The pitch counts pixels, not bytes, and capacityShort matters only for a
// direct buffer.
struct FeedCase {
  const char* name;
  enum { kNull, kHeap, kPlain, kDirect } buffer;
  jint pitch, rows;
  jlong capacityShort;  // bytes fewer than the rows need
  jboolean expected;
};

void BadInputScenario(ScenarioContext& c) {
  if (!InstallSpy(c)) return;
  JNIEnv* env = c.jni.env();
  jclass self = c.jni.self();
  // Room for 64 rows of 64 pixels, 12288 bytes, which is more than any case below asks for.
  std::vector<uint8_t> pixels(64 * 3 * 64, 0x55);
  jobject direct = c.jni.MakeDirectBuffer(pixels.data(), jlong(pixels.size()));

  // These two calls come before anything has made a printer DC or opened a page, so they must stay
  // ahead of ReadMetrics.
  c.report.Expect("prepareDrawing without a page", 0,
                  c.native.prepareDrawing(env, self, 8, 8, 0, 0, 8, 8));
  c.report.Expect("drawBytes without a page", 0, int(c.native.drawBytes(env, self, direct, 8, 8)));
  // The values are dropped; the call is here for its side effect. It makes the library find the
  // default printer, without which startDoc returns false, as the first-call scenario shows.
  ReadMetrics(c);
  c.report.Expect("startDoc with a null name", 0, int(c.native.startDoc(env, self, nullptr)));
  c.report.Expect("no StartDocW for a null name", 0, int(Spy().startDoc.size()));
  c.report.Expect("startDoc", 1,
                  int(c.native.startDoc(env, self, c.jni.MakeString("tarnwick bad input"))));
  c.report.Expect("startPage", 1, int(c.native.startPage(env, self)));
  // The refusal must leave the first page open, since the placements and the endPage below still
  // use it.
  c.report.Expect("startPage again over an open page", 0, int(c.native.startPage(env, self)));
  c.report.Expect("drawBytes before any prepareDrawing", 0,
                  int(c.native.drawBytes(env, self, direct, 8, 8)));

  // The two overflow cases start 15 below the largest 32-bit int: 2147483632 + 100 passes
  // 2147483647 by 85, so an unchecked sum would wrap to a negative edge.
  const PlacementCase placements[] = {
      {"source width 0", 0, 10, 0, 0, 10, 10},
      {"negative source width", -4, 10, 0, 0, 10, 10},
      {"source height 0", 10, 0, 0, 0, 10, 10},
      {"destination width 0", 10, 10, 0, 0, 0, 10},
      {"negative destination width", 10, 10, 0, 0, -30, 10},
      {"negative destination height", 10, 10, 0, 0, 10, -10},
      {"scaled height 0", 10, 10, 0, 0, 30, 2},
      {"source wider than the scaler takes", 20000000, 1, 0, 0, 20000000, 1},
      {"destination taller than the scaler takes", 1, 1, 0, 0, 1, 0x7ffffff0},
      {"right edge overflows", 10, 10, 0x7ffffff0, 0, 100, 10},
      {"bottom edge overflows", 10, 10, 0, 0x7ffffff0, 10, 100},
  };
  for (const PlacementCase& p : placements) {
    c.report.Expect(std::string("prepareDrawing rejects ") + p.name, 0,
                    c.native.prepareDrawing(env, self, p.srcWidth, p.srcHeight, p.left, p.top,
                                            p.width, p.height));
    // A rejected placement must leave no image to feed. For the images 10 wide, pitch 64 and one
    // row need 192 of the 12288 bytes, so neither pitch nor capacity explains the false.
    c.report.Expect(std::string("drawBytes after rejecting ") + p.name, 0,
                    int(c.native.drawBytes(env, self, direct, 64, 1)));
  }

  // The first placement that succeeds, and the one all feeds below share. Its width of 8 is the
  // smallest pitch they may use.
  c.report.Expect("prepareDrawing 8 x 8", 1,
                  c.native.prepareDrawing(env, self, 8, 8, 50, 50, 8, 8));
  // The order matters. The refused feeds and the empty one come first, then all eight rows fill
  // the image, and only then are three more rows really beyond its end. Those are still answered
  // with true.
  const FeedCase feeds[] = {
      {"a null buffer", FeedCase::kNull, 8, 1, 0, JNI_FALSE},
      {"a heap buffer", FeedCase::kHeap, 8, 1, 0, JNI_FALSE},
      {"an object that is no buffer", FeedCase::kPlain, 8, 1, 0, JNI_FALSE},
      {"negative rows", FeedCase::kDirect, 8, -1, 0, JNI_FALSE},
      {"a pitch below the width", FeedCase::kDirect, 7, 1, 0, JNI_FALSE},
      {"a negative pitch", FeedCase::kDirect, -8, 1, 0, JNI_FALSE},
      {"a buffer one byte short", FeedCase::kDirect, 8, 2, 1, JNI_FALSE},
      {"zero rows", FeedCase::kDirect, 8, 0, 0, JNI_TRUE},
      {"the rows, exactly enough buffer", FeedCase::kDirect, 8, 8, 0, JNI_TRUE},
      {"rows beyond the image", FeedCase::kDirect, 8, 3, 0, JNI_TRUE},
  };
  for (const FeedCase& f : feeds) {
    jobject buffer = nullptr;
    switch (f.buffer) {
      case FeedCase::kNull: break;
      case FeedCase::kHeap: buffer = c.jni.MakeHeapBuffer(jlong(pixels.size())); break;
      case FeedCase::kPlain: buffer = c.jni.MakeObject(); break;
      case FeedCase::kDirect: {
        // Two rows at pitch 8 need 8 * 3 * 2 = 48 bytes, and capacityShort 1 then offers 47. With
        // a pitch or row count of zero or less the product would be no usable size, so the whole
        // buffer is offered and capacity cannot be the reason for a refusal.
        const jlong need =
            f.pitch > 0 && f.rows > 0 ? jlong(f.pitch) * 3 * f.rows : jlong(pixels.size());
        // Only the stated capacity shrinks; the memory behind it stays the full vector. The case
        // therefore tests whether the library compares sizes, not whether a read fails.
        buffer = c.jni.MakeDirectBuffer(pixels.data(), need - f.capacityShort);
        break;
      }
    }
    // All feeds go to the same placed image, so a refused one must not end it, or the later cases
    // that expect true would fail.
    c.report.Expect(std::string("drawBytes with ") + f.name, int(f.expected),
                    int(c.native.drawBytes(env, self, buffer, f.pitch, f.rows)));
  }
  c.report.Expect("endPage", 1, int(c.native.endPage(env, self)));
  // The result is only noted, because it depends on what the platform's EndPage says when no page
  // is open.
  const int endedAgain = c.native.endPage(env, self);
  c.report.Info("endPage with no page open: " + std::to_string(endedAgain) + " (EndPage gave " +
                std::to_string(Spy().lastEndPage) + ")");
  c.report.Expect("endDoc", 1, int(c.native.endDoc(env, self)));
  // Shows the first misuse the fake environment recorded over the whole scenario, including the
  // calls with null, heap and non-buffer objects.
  c.report.Expect("no JNI misuse", std::string(),
                  c.jni.Misuses().empty() ? "" : c.jni.Misuses().front());
  ExpectNothingLeaked(c);
}

}  // namespace

// Scenarios() has filled the map with the shared entries before it calls this. Assigning through
// [] therefore replaces its "print" with the spied version, whereas insert would keep the old one.
void AddWindowsScenarios(std::map<std::string, Scenario>& scenarios) {
  scenarios["exports"] = ExportsScenario;
  scenarios["default-printer"] = DefaultPrinterScenario;
  scenarios["first-call-startdoc"] = FirstCallStartDocScenario;
  scenarios["print"] = SpiedPrintScenario;
  scenarios["no-printer"] = NoPrinterScenario;
  scenarios["no-printer-dialog"] = NoPrinterDialogScenario;
  scenarios["dialogs"] = DialogsScenario;
  scenarios["bad-input"] = BadInputScenario;
  // Passed the same map, so the threads scenario adds its own entry and its function can stay
  // private to its file.
  AddThreadsScenario(scenarios);
}

}  // namespace tarnwick::host
