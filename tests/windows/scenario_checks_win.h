// Checks shared by the Windows scenarios: reading the metrics, the default
// query as the platform spy saw it, and the objects every scenario must have
// given back. Windows only.
#pragma once

#include <windows.h>

#include <string>

#include "tests/windows/platform_spy.h"
#include "tests/windows/scenarios.h"

namespace tarnwick::host {

constexpr DWORD kDefaultQueryFlags = 0x14044C;       // modes None and PageSetup
constexpr DWORD kPrintDefaultQueryFlags = 0x140443;  // mode Print
constexpr DWORD kPageSetupFlags = 0x14004C;
constexpr DWORD kPrintFlags = 0x140103;

inline PlatformSpy& Spy() { return PlatformSpy::Get(); }

std::string Narrow(const std::wstring& text);  // '?' for non-ASCII
std::string Hex(DWORD value);
// Installs the spy on the loaded library; false (and a failed check) if not.
bool InstallSpy(ScenarioContext& c);
// The text of a Java string, or "(null)".
std::string JavaString(ScenarioContext& c, jstring text);
// The elements of an int array, space-separated.
std::string Range(ScenarioContext& c, jintArray range);

struct Metrics {
  int width, height, dpiX, dpiY;
};
// All four getters, in the order width, height, cross-feed, feed.
Metrics ReadMetrics(ScenarioContext& c);
void ExpectMetrics(ScenarioContext& c, const std::string& when, const Metrics& expected,
                   const Metrics& got);
// The default printer's metrics from the options width, height, dpi-x, dpi-y.
Metrics ExpectedMetrics(ScenarioContext& c);

// The one default-printer query the spy saw, with the mode's flags.
void ExpectDefaultQuery(ScenarioContext& c, DWORD flags);
// Nothing of the library's still alive, nothing released wrongly.
void ExpectNothingLeaked(ScenarioContext& c);

// The real dialogs, confirmed and cancelled (dialog_scenario_win.cpp).
void DialogsScenario(ScenarioContext& c);

// Calls from several threads at once (threads_scenario_win.cpp).
void AddThreadsScenario(std::map<std::string, Scenario>& scenarios);

}  // namespace tarnwick::host
