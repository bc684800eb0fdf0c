// The checks of scenario_checks_win.h.
#include "tests/windows/scenario_checks_win.h"

#include <cstdio>
#include <vector>

namespace tarnwick::host {

// Works per UTF-16 unit, so a character stored as a surrogate pair gives two question marks, and
// two different non-ASCII names of equal length can compare equal.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

// The longest result, 0xFFFFFFFF, takes ten characters and a terminator, so the 16-byte buffer
// cannot truncate it.
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(value));
  return text;
}

// Install's text is compared with an empty string, so when it does return something, the FAIL line
// shows that text.
bool InstallSpy(ScenarioContext& c) {
  const std::string unpatched = PlatformSpy::Install(static_cast<HMODULE>(c.library.handle()));
  return c.report.Expect("platform spy installed", std::string(), unpatched);
}

std::string JavaString(ScenarioContext& c, jstring text) {
  return text ? testing::FakeJni::ToAscii(c.jni.StringText(text)) : std::string("(null)");
}

Metrics ReadMetrics(ScenarioContext& c) {
  JNIEnv* env = c.jni.env();
  jclass self = c.jni.self();
  // Braced initialisation evaluates from left to right, so the getters run in exactly this order;
  // a scenario that checks the first native call relies on it.
  return {c.native.getPageWidth(env, self), c.native.getPageHeight(env, self),
          c.native.getPageCrossFeedResolution(env, self),
          c.native.getPageFeedResolution(env, self)};
}

void ExpectMetrics(ScenarioContext& c, const std::string& when, const Metrics& expected,
                   const Metrics& got) {
  c.report.Expect(when + " page width", expected.width, got.width);
  c.report.Expect(when + " page height", expected.height, got.height);
  c.report.Expect(when + " cross-feed resolution", expected.dpiX, got.dpiX);
  c.report.Expect(when + " feed resolution", expected.dpiY, got.dpiY);
}

// An option that is not a number makes std::stoi throw, which ends the scenario without a FAIL
// line.
Metrics ExpectedMetrics(ScenarioContext& c) {
  return {std::stoi(c.Option("width", "2479")), std::stoi(c.Option("height", "3508")),
          std::stoi(c.Option("dpi-x", "300")), std::stoi(c.Option("dpi-y", "300"))};
}

// What every scenario must leave: nothing of the library's still alive.
void ExpectNothingLeaked(ScenarioContext& c) {
  // These are live counts at this moment, so call this after the scenario's last native call.
  c.report.Expect("band bitmaps all deleted", 0, int(Spy().liveBitmaps.size()));
  c.report.Expect("memory DCs all deleted", 0, int(Spy().liveMemoryDcs.size()));
  c.report.Expect("scaler blocks all freed", 0, int(Spy().liveGlobals.size()));
  // Only the first bad release is reported; its text becomes the "got" part of the FAIL line.
  c.report.Expect("no wrong release", std::string(),
                  Spy().badReleases.empty() ? "" : Spy().badReleases.front());
  c.report.Expect("string characters handed back", 0, int(c.jni.OutstandingStringChars()));
}

void ExpectDefaultQuery(ScenarioContext& c, DWORD flags) {
  // Any count but one ends the checks here, because with no query there is no record 0 to read.
  if (!c.report.Expect("one default-printer query", 1, int(Spy().printDlg.size()))) return;
  const SpiedPrintDlg& q = Spy().printDlg[0];
  c.report.Expect("default query lStructSize", DWORD(sizeof(PRINTDLGW)), q.structSize);
  // Compared as hex text, so a failure can be read against the flag constants in the header.
  c.report.Expect("default query Flags", Hex(flags), Hex(q.flags));
  // PrintDlgW refuses a default-printer query whose DEVMODE or DEVNAMES handle is already set.
  c.report.Check("default query starts without DEVMODE, DEVNAMES or DC",
                 !q.devModeIn && !q.devNamesIn && !q.dcIn);
  c.report.Check("default query page members 0", q.fromPage == 0 && q.toPage == 0 &&
                                                     q.minPage == 0 && q.maxPage == 0 &&
                                                     q.copies == 0);
}

std::string Range(ScenarioContext& c, jintArray range) {
  const std::vector<jint> values = c.jni.IntArrayValues(range);
  std::string text;
  // The separator is added only once there is text before it: the values 0 and 0 give "0 0", and
  // an empty array gives an empty string.
  for (jint v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

}  // namespace tarnwick::host
