// The printer matrix on Windows (here: Wine): one printer of the matrix as the
// user's default, with a default DEVMODEW set before the library's first
// call, or landscape chosen in the real print-setup dialog; then the matrix
// print, watched through the platform spy, and the library's four metrics
// against what GDI reports for the library's own printer DC.
//
// Options: printer=<queue> (made the default printer for the run, the
// previous default is restored at the end), dpi=<X>x<Y> and
// orientation=portrait|landscape for its default DEVMODEW, setup=landscape
// (choose landscape in the print-setup dialog first), doc=<document name>,
// expect-caps=<HORZRES>,<VERTRES>,<LOGPIXELSX>,<LOGPIXELSY>,<PHYSICALOFFSETX>,<PHYSICALOFFSETY>.
#include <windows.h>
#include <commdlg.h>
#include <winspool.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/windows/dialog_answerer.h"
#include "tests/windows/matrix_print.h"
#include "tests/windows/scenario_checks_win.h"

namespace tarnwick::host {
namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring DefaultPrinter() {
  wchar_t name[256] = {};
  DWORD size = 256;
  return GetDefaultPrinterW(name, &size) ? std::wstring(name) : std::wstring();
}

// The printer's default DEVMODEW with the given resolution and orientation, as
// its per-user default (level 9) and its global one (level 2). Reports what
// the system hands out afterwards.
bool SetPrinterDefaults(ScenarioContext& c, const std::wstring& printer, int dpiX, int dpiY,
                        short orientation) {
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE handle = nullptr;
  if (!c.report.Check("OpenPrinterW " + Narrow(printer),
                      OpenPrinterW(const_cast<wchar_t*>(printer.c_str()), &handle, &access) != 0))
    return false;
  bool ok = false;
  const LONG size = DocumentPropertiesW(nullptr, handle, const_cast<wchar_t*>(printer.c_str()),
                                        nullptr, nullptr, 0);
  if (size > 0) {
    std::vector<BYTE> block(static_cast<size_t>(size));
    auto* mode = reinterpret_cast<DEVMODEW*>(block.data());
    if (DocumentPropertiesW(nullptr, handle, const_cast<wchar_t*>(printer.c_str()), mode, nullptr,
                            DM_OUT_BUFFER) == IDOK) {
      mode->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION | DM_ORIENTATION;
      mode->dmPrintQuality = short(dpiX);
      mode->dmYResolution = short(dpiY);
      mode->dmOrientation = orientation;
      PRINTER_INFO_9W mine{mode};
      const BOOL perUser = SetPrinterW(handle, 9, reinterpret_cast<BYTE*>(&mine), 0);
      DWORD needed = 0;
      GetPrinterW(handle, 2, nullptr, 0, &needed);
      std::vector<BYTE> info(needed ? needed : 1);
      BOOL global = FALSE;
      if (GetPrinterW(handle, 2, info.data(), needed, &needed)) {
        auto* level2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
        level2->pDevMode = mode;
        level2->pSecurityDescriptor = nullptr;
        global = SetPrinterW(handle, 2, info.data(), 0);
      }
      c.report.Info("SetPrinterW level 9 " + std::to_string(perUser) + ", level 2 " +
                    std::to_string(global));
      ok = perUser || global;
    }
  }
  ClosePrinter(handle);
  return c.report.Check("default DEVMODEW set", ok);
}

// What a default query of our own sees now (before the library's first call).
void ReportDefaultQuery(ScenarioContext& c) {
  PRINTDLGW query{};
  query.lStructSize = sizeof(query);
  query.Flags = PD_RETURNDEFAULT;
  if (!PrintDlgW(&query)) {
    c.report.Info("own default query failed");
    return;
  }
  if (query.hDevMode) {
    if (const auto* mode = static_cast<const DEVMODEW*>(GlobalLock(query.hDevMode))) {
      c.report.Info("default DEVMODEW " + Narrow(mode->dmDeviceName) + " quality " +
                    std::to_string(mode->dmPrintQuality) + " y " +
                    std::to_string(mode->dmYResolution) + " orientation " +
                    std::to_string(mode->dmOrientation) + " paper " +
                    std::to_string(mode->dmPaperSize));
      GlobalUnlock(query.hDevMode);
    }
    GlobalFree(query.hDevMode);
  }
  if (query.hDevNames) GlobalFree(query.hDevNames);
}

void MatrixPrintScenario(ScenarioContext& c) {
  const std::wstring printer = Wide(c.Option("printer"));
  const std::wstring previous = DefaultPrinter();
  if (!printer.empty()) {
    if (!c.report.Check("SetDefaultPrinterW " + Narrow(printer),
                        SetDefaultPrinterW(printer.c_str()) != 0))
      return;
    int dpiX = 300, dpiY = 300;
    std::sscanf(c.Option("dpi", "300x300").c_str(), "%dx%d", &dpiX, &dpiY);
    const short orientation =
        c.Option("orientation") == "landscape" ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    SetPrinterDefaults(c, printer, dpiX, dpiY, orientation);
  }
  ReportDefaultQuery(c);
  if (InstallSpy(c)) {
    if (c.Option("setup") == "landscape") {
      DialogAnswerer user(DialogAnswer::ConfirmLandscape());
      const int result = c.native.pageSetupDialog(c.jni.env(), c.jni.self());
      c.report.Check("print-setup dialog shown and confirmed", user.answered());
      c.report.Expect("pageSetupDialog with landscape chosen", 1, result);
    }
    RunMatrixPrint(c.native, c.jni, c.report, c.Option("doc", "tarnwick matrix"));

    // The library's metrics against GDI's for the DC it printed on.
    const HDC dc = Spy().createDc.empty() ? nullptr : Spy().createDc.back().result;
    if (c.report.Check("a printer DC", dc != nullptr)) {
      const int caps[] = {GetDeviceCaps(dc, HORZRES),         GetDeviceCaps(dc, VERTRES),
                          GetDeviceCaps(dc, LOGPIXELSX),      GetDeviceCaps(dc, LOGPIXELSY),
                          GetDeviceCaps(dc, PHYSICALOFFSETX), GetDeviceCaps(dc, PHYSICALOFFSETY),
                          GetDeviceCaps(dc, PHYSICALWIDTH),   GetDeviceCaps(dc, PHYSICALHEIGHT)};
      char line[160];
      std::snprintf(line, sizeof line, "caps %d %d %d %d %d %d %d %d", caps[0], caps[1], caps[2],
                    caps[3], caps[4], caps[5], caps[6], caps[7]);
      c.report.Info(line);
      const Metrics library = ReadMetrics(c);
      ExpectMetrics(c, "the library against GetDeviceCaps:",
                    Metrics{caps[0], caps[1], caps[2], caps[3]}, library);
      // Only what can reach the printable area goes to GDI.
      int offPage = 0;
      for (const SpiedBlit& b : Spy().blits) {
        offPage += b.x < 0 || b.y < 0 || b.width < 1 || b.height < 1 ||
                   int64_t{b.x} + b.width > caps[0] || int64_t{b.y} + b.height > caps[1];
      }
      c.report.Expect("blits that reach beyond the printable area", 0, offPage);
      c.report.Info("blits " + std::to_string(Spy().blits.size()));
      int e[6] = {};
      if (std::sscanf(c.Option("expect-caps").c_str(), "%d,%d,%d,%d,%d,%d", &e[0], &e[1], &e[2],
                      &e[3], &e[4], &e[5]) == 6) {
        char want[96], got[96];
        std::snprintf(want, sizeof want, "%d x %d at %dx%d dpi, offset %d,%d", e[0], e[1], e[2],
                      e[3], e[4], e[5]);
        std::snprintf(got, sizeof got, "%d x %d at %dx%d dpi, offset %d,%d", caps[0], caps[1],
                      caps[2], caps[3], caps[4], caps[5]);
        c.report.Expect("the printer's DC as its PPD and DEVMODEW say", std::string(want),
                        std::string(got));
      }
    }
    c.report.Expect("capabilities read once for the DC", 4, int(Spy().deviceCaps.size()));
    c.report.Expect("pages started and ended", "2 2",
                    std::to_string(Spy().startPage) + " " + std::to_string(Spy().endPage));
    ExpectNothingLeaked(c);
    c.report.Expect("no error box", 0, int(Spy().messageBoxes.size()));
  }
  if (!printer.empty() && !previous.empty()) SetDefaultPrinterW(previous.c_str());
}

}  // namespace

void AddMatrixScenarios(std::map<std::string, Scenario>& scenarios) {
  scenarios["matrix-print"] = MatrixPrintScenario;
}

}  // namespace tarnwick::host
