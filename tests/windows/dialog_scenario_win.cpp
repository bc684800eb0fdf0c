// The real print dialogs under Wine, answered by the DialogAnswerer: what a
// confirmed or cancelled dialog does to the range, the printer DC and the
// metrics, as the platform spy sees it.
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <string>

#include "tests/windows/dialog_answerer.h"
#include "tests/windows/scenario_checks_win.h"

namespace tarnwick::host {
namespace {

// One dialog call with an answer; returns the PrintDlgW record of it.
struct DialogOutcome {
  int result;
  bool shown;
  std::wstring title;
};

DialogOutcome RunDialog(ScenarioContext& c, const DialogAnswer& answer, bool print, int pageCount,
                        jintArray range) {
  DialogAnswerer user(answer);
  const int result = print ? c.native.printDialog(c.jni.env(), c.jni.self(), pageCount, range)
                           : c.native.pageSetupDialog(c.jni.env(), c.jni.self());
  DialogOutcome outcome{result, user.answered(), user.title()};
  return outcome;
}

bool Deleted(HDC dc) {
  for (HDC d : Spy().deletedDcs) {
    if (d == dc) return true;
  }
  return false;
}

// Checks of a confirmed dialog: the previous DC and the dialog's own DC are
// deleted and exactly one new DC is made from the chosen settings.
void ExpectDcReplaced(ScenarioContext& c, const std::string& what, HDC previous, size_t dcsBefore) {
  const SpiedPrintDlg& dlg = Spy().printDlg.back();
  c.report.Expect(what + ": one new DC made", dcsBefore + 1, Spy().createDc.size());
  c.report.Check(what + ": previous DC deleted", Deleted(previous));
  if (dlg.dcOut && dlg.dcOut != previous)
    c.report.Check(what + ": the dialog's DC deleted", Deleted(dlg.dcOut));
  c.report.Check(what + ": new DC made",
                 !Spy().createDc.empty() && Spy().createDc.back().result != nullptr);
}

HDC CurrentDc() { return Spy().createDc.empty() ? nullptr : Spy().createDc.back().result; }

// The print dialog: a range chosen, the offer left as it is, a cancel.
void PrintDialogCases(ScenarioContext& c, const Metrics& portrait) {
  HDC dc = CurrentDc();
  jintArray range = c.jni.MakeIntArray(2, 99);

  size_t dcs = Spy().createDc.size();
  size_t caps = Spy().deviceCaps.size();
  DialogOutcome o = RunDialog(c, DialogAnswer::ConfirmPages(2, 3), true, 5, range);
  c.report.Check("print dialog shown and confirmed", o.shown, Narrow(o.title));
  c.report.Expect("printDialog confirmed", 1, o.result);
  c.report.Expect("range 2 to 3 written", std::string("2 3"), Range(c, range));
  const SpiedPrintDlg& p = Spy().printDlg.back();
  c.report.Expect("print dialog Flags", Hex(kPrintFlags), Hex(p.flags));
  c.report.Check(
      "print dialog offered pages 1 to 5, one copy",
      p.fromPage == 1 && p.toPage == 5 && p.minPage == 1 && p.maxPage == 5 && p.copies == 1);
  c.report.Check("print dialog keeps the chosen printer", p.devModeIn && p.devNamesIn);
  ExpectDcReplaced(c, "print dialog", dc, dcs);
  dc = CurrentDc();
  ExpectMetrics(c, "after the print dialog:", portrait, ReadMetrics(c));
  c.report.Expect("metrics read again after the print dialog", caps + 4, Spy().deviceCaps.size());

  // 70000 pages are offered as their low 16 bits: 1 to 4464.
  dcs = Spy().createDc.size();
  o = RunDialog(c, DialogAnswer::Confirm(), true, 70000, range);
  c.report.Expect("printDialog confirmed as offered", 1, o.result);
  c.report.Expect("range 1 to 4464 written", std::string("1 4464"), Range(c, range));
  ExpectDcReplaced(c, "second print dialog", dc, dcs);

  // A cancel keeps the DC, writes 0 0, and still marks the metrics stale.
  dcs = Spy().createDc.size();
  const size_t deleted = Spy().deletedDcs.size();
  ReadMetrics(c);
  caps = Spy().deviceCaps.size();
  o = RunDialog(c, DialogAnswer::Cancel(), true, 5, range);
  c.report.Check("print dialog shown and cancelled", o.shown);
  c.report.Expect("printDialog cancelled", 0, o.result);
  c.report.Expect("cancelled range 0 0", std::string("0 0"), Range(c, range));
  c.report.Expect("cancel makes no DC", dcs, Spy().createDc.size());
  c.report.Expect("cancel deletes no DC", deleted, Spy().deletedDcs.size());
  ExpectMetrics(c, "after the cancelled print dialog:", portrait, ReadMetrics(c));
  c.report.Expect("metrics read again after a cancel", caps + 4, Spy().deviceCaps.size());
}

// A short array leaves the VM's exception pending; a missing one is not written.
void RangeArrayCases(ScenarioContext& c) {
  jintArray shortRange = c.jni.MakeIntArray(1, 7);
  DialogOutcome o = RunDialog(c, DialogAnswer::Cancel(), true, 5, shortRange);
  c.report.Expect("short range: cancelled", 0, o.result);
  c.report.Expect("short range: bounds exception pending",
                  std::string("java/lang/ArrayIndexOutOfBoundsException"),
                  c.jni.PendingExceptionClass());
  c.report.Expect("short range: array untouched", std::string("7"), Range(c, shortRange));
  c.jni.ClearException();
  const int setCalls = c.jni.CallCount("SetIntArrayRegion");
  o = RunDialog(c, DialogAnswer::Cancel(), true, 5, nullptr);
  c.report.Expect("null range: cancelled", 0, o.result);
  c.report.Expect("null range: SetIntArrayRegion not called", setCalls,
                  c.jni.CallCount("SetIntArrayRegion"));
}

// The print-setup dialog: landscape chosen and confirmed, then a cancel that keeps it.
void PrintSetupCases(ScenarioContext& c, const Metrics& portrait) {
  HDC dc = CurrentDc();
  size_t dcs = Spy().createDc.size();
  DialogOutcome o = RunDialog(c, DialogAnswer::ConfirmLandscape(), false, 0, nullptr);
  c.report.Check("print-setup dialog shown and confirmed", o.shown, Narrow(o.title));
  c.report.Expect("pageSetupDialog confirmed", 1, o.result);
  c.report.Expect("print-setup Flags", Hex(kPageSetupFlags), Hex(Spy().printDlg.back().flags));
  ExpectDcReplaced(c, "print-setup dialog", dc, dcs);
  const Metrics landscape{portrait.height, portrait.width, portrait.dpiY, portrait.dpiX};
  ExpectMetrics(c, "after choosing landscape:", landscape, ReadMetrics(c));

  dcs = Spy().createDc.size();
  const size_t deleted = Spy().deletedDcs.size();
  o = RunDialog(c, DialogAnswer::Cancel(), false, 0, nullptr);
  c.report.Check("print-setup dialog shown and cancelled", o.shown);
  c.report.Expect("pageSetupDialog cancelled", 0, o.result);
  c.report.Expect("cancel makes no DC", dcs, Spy().createDc.size());
  c.report.Expect("cancel deletes no DC", deleted, Spy().deletedDcs.size());
  ExpectMetrics(c, "after the cancelled print setup:", landscape, ReadMetrics(c));
}

}  // namespace

void DialogsScenario(ScenarioContext& c) {
  if (!InstallSpy(c)) return;
  const Metrics portrait = ExpectedMetrics(c);
  ExpectMetrics(c, "before the dialogs:", portrait, ReadMetrics(c));
  PrintDialogCases(c, portrait);
  RangeArrayCases(c);
  PrintSetupCases(c, portrait);
  c.report.Expect(
      "one default-printer query in all", 1,
      int(std::count_if(Spy().printDlg.begin(), Spy().printDlg.end(),
                        [](const SpiedPrintDlg& r) { return (r.flags & PD_RETURNDEFAULT) != 0; })));
  c.report.Expect("no error box", 0, int(Spy().messageBoxes.size()));
}

}  // namespace tarnwick::host
