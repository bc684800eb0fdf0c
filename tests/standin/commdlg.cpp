// The print dialogs of the stand-in, and the user who answers them.
//
// PrintDlgW with PD_RETURNDEFAULT reports the default printer in new DEVMODEW
// and DEVNAMES blocks. Otherwise it is a dialog, the print-setup dialog with
// PD_PRINTSETUP and the print dialog without, and the next scripted answer
// decides it; with no answers left the user confirms what is offered. The
// dialog opens on the printer that hDevNames names (else the default, else
// the first). Choosing another printer replaces both blocks; confirming the
// same one keeps them. Hooks and templates are not modelled.
#include <algorithm>
#include <cstring>

#include "tests/standin/win32/hooks.h"
#include "tests/standin/win32/text.h"
#include "tests/standin/state.h"

namespace tarnwick::standin::detail {
namespace {

using Outcome = platform::DialogOutcome;

void FillDevMode(DEVMODEW& dm, const Printer& printer) {
  platform::ResetDevMode(dm, *StrictUtf8ToUtf16(printer.device));
  dm.dmFields = DM_ORIENTATION | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_PRINTQUALITY |
                DM_COLOR | DM_YRESOLUTION | DM_COLLATE;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  // Paper size in tenths of a millimetre, as far as a SHORT holds it.
  auto tenths = [](int32_t pixels, int32_t dpi) {
    return static_cast<SHORT>(std::min<int64_t>(int64_t{pixels} * 254 / dpi, 0x7FFF));
  };
  dm.dmPaperWidth = tenths(printer.widthPx, printer.dpiX);
  dm.dmPaperLength = tenths(printer.heightPx, printer.dpiY);
  dm.dmCopies = 1;
  dm.dmPrintQuality = static_cast<SHORT>(printer.dpiX);
  dm.dmYResolution = static_cast<SHORT>(printer.dpiY);
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmCollate = DMCOLLATE_FALSE;
}

HGLOBAL MakeDevNames(const Printer& printer, bool isDefault) {
  return platform::MakeDevNames(*StrictUtf8ToUtf16(printer.driver),
                                *StrictUtf8ToUtf16(printer.device),
                                *StrictUtf8ToUtf16(printer.port), isDefault);
}

bool MakeBlocks(int32_t index, HGLOBAL& devMode, HGLOBAL& devNames) {
  const Config& config = TheState().config;
  const Printer& printer = config.printers[static_cast<size_t>(index)];
  devMode = MakeDevModeBlock();
  devNames = MakeDevNames(printer, config.defaultPrinter == index);
  if (devMode == nullptr || devNames == nullptr) {
    FreeGlobal(devMode);
    FreeGlobal(devNames);
    devMode = devNames = nullptr;
    return false;
  }
  FillDevMode(*DevModeIn(devMode), printer);
  return true;
}

const DEVMODEW* DevModeOf(HGLOBAL block) { return DevModeIn(block); }

int32_t DefaultOrFirst() {
  const Config& config = TheState().config;
  int32_t count = static_cast<int32_t>(config.printers.size());
  return config.defaultPrinter && *config.defaultPrinter < count ? *config.defaultPrinter : 0;
}

// The printer a DEVNAMES block names: -1 when it names none of ours, -2 when
// the block itself is unusable.
int32_t PrinterOfDevNames(HGLOBAL block) {
  std::optional<std::u16string> device = DeviceOfDevNames(block);
  return device ? FindPrinter(*device) : -2;
}

Outcome ReturnDefault(PRINTDLGW& pd) {
  const Config& config = TheState().config;
  if (pd.hDevMode != nullptr || pd.hDevNames != nullptr) return {FALSE, PDERR_RETDEFFAILURE};
  if (!config.defaultPrinter ||
      *config.defaultPrinter >= static_cast<int32_t>(config.printers.size())) {
    return {FALSE, PDERR_NODEFAULTPRN};
  }
  int32_t index = *config.defaultPrinter;
  if (!MakeBlocks(index, pd.hDevMode, pd.hDevNames)) return {FALSE, CDERR_MEMALLOCFAILURE};
  if (pd.Flags & PD_RETURNDC) pd.hDC = MakePrinterDc(index, DevModeOf(pd.hDevMode));
  return {TRUE, 0};
}

DialogAnswer NextAnswer() {
  State& state = TheState();
  if (state.nextAnswer < state.dialog.size()) return state.dialog[state.nextAnswer++];
  return DialogAnswer{};
}

Outcome Confirm(PRINTDLGW& pd, const DialogAnswer& answer) {
  platform::Model& m = platform::TheModel();
  const Config& config = TheState().config;
  int32_t current = DefaultOrFirst();
  if (pd.hDevNames != nullptr) {
    int32_t named = PrinterOfDevNames(pd.hDevNames);
    if (named == -2) {
      m.Invalid("PrintDlgW", "unusable DEVNAMES block", pd.hDevNames);
      return {FALSE, CDERR_MEMLOCKFAILURE};
    }
    if (named >= 0) current = named;
  }
  if (pd.hDevMode != nullptr && FindGlobal(pd.hDevMode) == nullptr) {
    m.Invalid("PrintDlgW", "unknown DEVMODEW block", pd.hDevMode);
    return {FALSE, CDERR_MEMLOCKFAILURE};
  }
  int32_t chosen = answer.printer.value_or(current);
  if (chosen < 0 || chosen >= static_cast<int32_t>(config.printers.size()))
    return {FALSE, PDERR_PRINTERNOTFOUND};
  if (chosen != current || pd.hDevMode == nullptr || pd.hDevNames == nullptr) {
    HGLOBAL devMode = nullptr, devNames = nullptr;
    if (!MakeBlocks(chosen, devMode, devNames)) return {FALSE, CDERR_MEMALLOCFAILURE};
    FreeGlobal(pd.hDevMode);
    FreeGlobal(pd.hDevNames);
    pd.hDevMode = devMode;
    pd.hDevNames = devNames;
  }
  bool printDialog = (pd.Flags & PD_PRINTSETUP) == 0;
  if (printDialog && answer.from && answer.to) {
    pd.nFromPage = *answer.from;
    pd.nToPage = *answer.to;
    pd.Flags = (pd.Flags & ~static_cast<DWORD>(PD_SELECTION)) | PD_PAGENUMS;
  }
  if (pd.Flags & PD_RETURNDC) pd.hDC = MakePrinterDc(chosen, DevModeOf(pd.hDevMode));
  return {TRUE, answer.error};
}

Outcome RunDialog(PRINTDLGW& pd) {
  if (TheState().config.printers.empty()) return {FALSE, PDERR_NODEVICES};
  DialogAnswer answer = NextAnswer();
  switch (answer.kind) {
    case DialogAnswer::Kind::Cancel: return {FALSE, 0};
    case DialogAnswer::Kind::Fail: return {FALSE, answer.error};
    case DialogAnswer::Kind::Ok: break;
  }
  return Confirm(pd, answer);
}

}  // namespace
}  // namespace tarnwick::standin::detail

namespace tarnwick::platform {

DialogOutcome ReturnDefaultPrinter(PRINTDLGW& pd) { return standin::detail::ReturnDefault(pd); }
DialogOutcome RunPrintDialog(PRINTDLGW& pd) { return standin::detail::RunDialog(pd); }

}  // namespace tarnwick::platform
