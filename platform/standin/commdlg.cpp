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

#include "platform/standin/model.h"
#include "platform/standin/text.h"

namespace tarnwick::standin::detail {
namespace {

// What each path of the dialog hands back to PrintDlgW, which returns `result` and stores `error`
// for CommDlgExtendedError. The two are independent: FALSE with error 0 is a cancelled dialog,
// FALSE with a code is a failure, and a scripted answer may pair TRUE with a code.
struct Outcome {
  BOOL result = FALSE;
  DWORD error = 0;
};

// Starts from an all-zero structure, so a field not set below stays zero and dmFields lists what
// is filled in. Both resolutions must be non-zero, since the paper size is divided by them.
void FillDevMode(DEVMODEW& dm, const Printer& printer) {
  dm = DEVMODEW{};
  std::u16string name = *Utf8ToUtf16(printer.device);
  // Cut one short of the array, so that the zeroed last character still ends a long name.
  size_t n = std::min(name.size(), size_t{CCHDEVICENAME - 1});
  std::memcpy(dm.dmDeviceName, name.data(), n * sizeof(WCHAR));
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmDriverVersion = 1;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_PRINTQUALITY |
                DM_COLOR | DM_YRESOLUTION | DM_COLLATE;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  // Paper size in tenths of a millimetre, as far as a SHORT holds it.
  auto tenths = [](int32_t pixels, int32_t dpi) {
    // 4960 pixels at 600 dpi give 4960 * 254 / 600 = 2099 tenths, rounded down. The product is
    // taken in 64 bits because a large pixel count times 254 can pass 32 bits; the result stops at
    // 32767.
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

// DEVNAMES followed by the driver, device and port names; offsets in characters.
HGLOBAL MakeDevNames(const Printer& printer, bool isDefault) {
  std::u16string names[3] = {*Utf8ToUtf16(printer.driver), *Utf8ToUtf16(printer.device),
                             *Utf8ToUtf16(printer.port)};
  const size_t header = sizeof(DEVNAMES) / sizeof(WCHAR);
  // The 3 is one terminating zero for each name.
  size_t total = header + names[0].size() + names[1].size() + names[2].size() + 3;
  // The offsets are 16-bit WORDs, so a block whose characters they could not all reach is refused
  // before anything is allocated.
  if (total > 0xFFFF) return nullptr;
  HGLOBAL block = AllocGlobal(GMEM_MOVEABLE | GMEM_ZEROINIT, total * sizeof(WCHAR));
  if (block == nullptr) return nullptr;
  auto* base = reinterpret_cast<WCHAR*>(FindGlobal(block)->data.get());
  WORD offsets[3];
  size_t at = header;
  // Only the characters are copied; the zero-filled block supplies each terminator, which the + 1
  // steps over. With a header of 4 characters, a driver name of 8 and a device name of 5, the
  // offsets are 4, 13 and 19.
  for (int i = 0; i < 3; ++i) {
    offsets[i] = static_cast<WORD>(at);
    std::memcpy(base + at, names[i].data(), names[i].size() * sizeof(WCHAR));
    at += names[i].size() + 1;
  }
  DEVNAMES head{offsets[0], offsets[1], offsets[2],
                static_cast<WORD>(isDefault ? DN_DEFAULTPRN : 0)};
  std::memcpy(base, &head, sizeof head);
  return block;
}

// Gives both blocks or neither: when one allocation fails the other is released and both handles
// become null. `index` must already be a valid printer index, as it is not checked here. The
// caller owns the blocks afterwards.
bool MakeBlocks(int32_t index, HGLOBAL& devMode, HGLOBAL& devNames) {
  const Model& m = TheModel();
  const Printer& printer = m.config.printers[static_cast<size_t>(index)];
  devMode = AllocGlobal(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODEW));
  devNames = MakeDevNames(printer, m.config.defaultPrinter == index);
  if (devMode == nullptr || devNames == nullptr) {
    FreeGlobal(devMode);
    FreeGlobal(devNames);
    devMode = devNames = nullptr;
    return false;
  }
  FillDevMode(*reinterpret_cast<DEVMODEW*>(FindGlobal(devMode)->data.get()), printer);
  return true;
}

// Null for a handle that is not a known block or a block too short for a DEVMODEW. The pointer
// leads into the block itself, so it must not be used once that block is freed.
const DEVMODEW* DevModeOf(HGLOBAL block) {
  GlobalBlock* found = FindGlobal(block);
  return found != nullptr && found->size >= sizeof(DEVMODEW)
             ? reinterpret_cast<DEVMODEW*>(found->data.get())
             : nullptr;
}

// Answers 0 even when there are no printers, so RunDialog turns an empty list away before Confirm
// relies on this.
int32_t DefaultOrFirst() {
  const Config& config = TheModel().config;
  int32_t count = static_cast<int32_t>(config.printers.size());
  return config.defaultPrinter && *config.defaultPrinter < count ? *config.defaultPrinter : 0;
}

// The printer a DEVNAMES block names: -1 when it names none of ours, -2 when
// the block itself is unusable.
int32_t PrinterOfDevNames(HGLOBAL block) {
  GlobalBlock* found = FindGlobal(block);
  if (found == nullptr || found->size < sizeof(DEVNAMES)) return -2;
  DEVNAMES names;
  std::memcpy(&names, found->data.get(), sizeof names);
  // The block's size in whole characters bounds both the offset and the scan below, so a name
  // without a terminator ends at the block's end.
  size_t units = found->size / sizeof(WCHAR);
  if (names.wDeviceOffset >= units) return -2;
  const auto* text = reinterpret_cast<const WCHAR*>(found->data.get()) + names.wDeviceOffset;
  size_t length = 0;
  while (names.wDeviceOffset + length < units && text[length] != 0) ++length;
  return FindPrinter(std::u16string(text, length));
}

Outcome ReturnDefault(PRINTDLGW& pd) {
  const Config& config = TheModel().config;
  // The caller must pass both handles null, so no block of its own is overwritten here.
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

// Uses up one scripted answer per dialog, even if Confirm then fails. PD_RETURNDEFAULT and an
// empty printer list never get here, so they leave the script where it was.
DialogAnswer NextAnswer() {
  Model& m = TheModel();
  if (m.nextAnswer < m.dialog.size()) return m.dialog[m.nextAnswer++];
  return DialogAnswer{};
}

// Checks the caller's blocks and the chosen printer before changing anything in `pd`, so a refused
// dialog leaves the caller's handles as they were.
Outcome Confirm(PRINTDLGW& pd, const DialogAnswer& answer) {
  Model& m = TheModel();
  int32_t current = DefaultOrFirst();
  if (pd.hDevNames != nullptr) {
    int32_t named = PrinterOfDevNames(pd.hDevNames);
    if (named == -2) {
      m.Invalid("PrintDlgW", "unusable DEVNAMES block", pd.hDevNames);
      return {FALSE, CDERR_MEMLOCKFAILURE};
    }
    // A well-formed block that names no known printer (-1) is no error: the dialog opens on the
    // default or first printer.
    if (named >= 0) current = named;
  }
  if (pd.hDevMode != nullptr && FindGlobal(pd.hDevMode) == nullptr) {
    m.Invalid("PrintDlgW", "unknown DEVMODEW block", pd.hDevMode);
    return {FALSE, CDERR_MEMLOCKFAILURE};
  }
  int32_t chosen = answer.printer.value_or(current);
  if (chosen < 0 || chosen >= static_cast<int32_t>(m.config.printers.size()))
    return {FALSE, PDERR_PRINTERNOTFOUND};
  // Also entered for an unchanged printer when either block is absent, so a confirmed dialog
  // always leaves a matching pair.
  if (chosen != current || pd.hDevMode == nullptr || pd.hDevNames == nullptr) {
    HGLOBAL devMode = nullptr, devNames = nullptr;
    // The new pair is made before the old one is freed; if memory runs out, the caller still holds
    // its valid blocks.
    if (!MakeBlocks(chosen, devMode, devNames)) return {FALSE, CDERR_MEMALLOCFAILURE};
    FreeGlobal(pd.hDevMode);
    FreeGlobal(pd.hDevNames);
    pd.hDevMode = devMode;
    pd.hDevNames = devNames;
  }
  bool printDialog = (pd.Flags & PD_PRINTSETUP) == 0;
  // A page range needs both ends; with only one scripted, the caller's pages and flags stay as
  // passed. The numbers are not held against nMinPage and nMaxPage.
  if (printDialog && answer.from && answer.to) {
    pd.nFromPage = *answer.from;
    pd.nToPage = *answer.to;
    pd.Flags = (pd.Flags & ~static_cast<DWORD>(PD_SELECTION)) | PD_PAGENUMS;
  }
  // Comes after the blocks are settled, so the device context is made from the DEVMODEW that the
  // caller gets back, kept or new.
  if (pd.Flags & PD_RETURNDC) pd.hDC = MakePrinterDc(chosen, DevModeOf(pd.hDevMode));
  return {TRUE, answer.error};
}

Outcome RunDialog(PRINTDLGW& pd) {
  if (TheModel().config.printers.empty()) return {FALSE, PDERR_NODEVICES};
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

using namespace tarnwick::standin;
using namespace tarnwick::standin::detail;

extern "C" BOOL WINAPI PrintDlgW(LPPRINTDLGW pPD) {
  Call call("PrintDlgW");
  Model& m = TheModel();
  PrintDlgRecord record;
  if (pPD != nullptr) {
    // Taken before the dialog runs, since Confirm may replace the handles, pages and flags; the
    // record thus shows what the caller passed. The last two members are filled in once the
    // outcome is known.
    record = {pPD->lStructSize,
              pPD->Flags,
              pPD->hwndOwner,
              pPD->hDevMode,
              pPD->hDevNames,
              pPD->hDC,
              pPD->nFromPage,
              pPD->nToPage,
              pPD->nMinPage,
              pPD->nMaxPage,
              pPD->nCopies,
              FALSE,
              0};
    call.Num("lStructSize", pPD->lStructSize)
        .Hex("Flags", pPD->Flags)
        .Handle("hwndOwner", pPD->hwndOwner);
    call.Handle("hDevMode", pPD->hDevMode)
        .Handle("hDevNames", pPD->hDevNames)
        .Handle("hDC", pPD->hDC);
    call.Num("nFromPage", pPD->nFromPage)
        .Num("nToPage", pPD->nToPage)
        .Num("nMinPage", pPD->nMinPage);
    call.Num("nMaxPage", pPD->nMaxPage).Num("nCopies", pPD->nCopies);
  } else {
    call.Handle("pPD", nullptr);
  }
  Outcome outcome;
  // The order decides which error wins: a failing call comes before a null pointer, and a wrong
  // structure size before any flag is acted on.
  if (call.Failing()) {
    outcome = {FALSE, CDERR_DIALOGFAILURE};
  } else if (pPD == nullptr) {
    outcome = {FALSE, CDERR_INITIALIZATION};
  } else if (pPD->lStructSize != sizeof(PRINTDLGW)) {
    outcome = {FALSE, CDERR_STRUCTSIZE};
  } else if (pPD->Flags & PD_RETURNDEFAULT) {
    outcome = ReturnDefault(*pPD);
  } else {
    outcome = RunDialog(*pPD);
  }
  // Stored on success too, so a plain success or a cancel clears the error of an earlier call.
  m.lastDialogError = outcome.error;
  record.result = outcome.result;
  record.extendedError = outcome.error;
  m.printDlgCalls.push_back(record);
  call.Num("result", outcome.result).Hex("error", outcome.error);
  return outcome.result;
}

// Reading does not reset the stored error, so repeated calls give the same value until PrintDlgW
// runs again.
extern "C" DWORD WINAPI CommDlgExtendedError(void) {
  Call call("CommDlgExtendedError");
  DWORD result = TheModel().lastDialogError;
  call.Hex("result", result);
  return result;
}
