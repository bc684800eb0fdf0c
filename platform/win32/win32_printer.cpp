// The Win32 backend's printer: the system's default printer, the common
// print and print-setup dialogs with their error box, the printer DC and its
// metrics and name, and the session lock.
#include "platform/win32/win32_backend.h"

#include "platform/print_backend.h"
#include "platform/win32/wide_text.h"

namespace tarnwick {
namespace win32 {

namespace {

// Dialog flags. Every mode shares the base of hidden print-to-file and
// copies/collate in the DEVMODEW; the default query adds PD_RETURNDEFAULT and
// PD_PRINTSETUP so that no dialog is shown.
constexpr DWORD kPrintBase =
    PD_HIDEPRINTTOFILE | PD_USEDEVMODECOPIESANDCOLLATE | PD_PAGENUMS | PD_SELECTION;  // 0x140003
constexpr DWORD kSetupBase = PD_HIDEPRINTTOFILE | PD_USEDEVMODECOPIESANDCOLLATE | PD_NOPAGENUMS |
                             PD_NOSELECTION;                       // 0x14000C
constexpr DWORD kDefaultQuery = PD_RETURNDEFAULT | PD_PRINTSETUP;  // 0x440

static_assert(kPrintBase == 0x140003 && kSetupBase == 0x14000C && kDefaultQuery == 0x440,
              "dialog flag values");
static_assert(sizeof(PRINTDLGW) == (sizeof(void*) == 8 ? 120 : 66), "PRINTDLGW layout");

// The default query and the dialogs speak of three modes: the first use of
// the printer by a getter or a placement asks with the page-setup flags.
enum class DialogMode : int32_t { None = 0, PageSetup = 1, Print = 2 };

// Constant-initialised, so it is in its initial state before any load hook
// can run.
Win32Printer g_printer = {PRINTDLGW{}, 1, nullptr};

// Made ready by the attach notification, before any export can run.
CRITICAL_SECTION g_sessionLock;

DWORD DefaultQueryFlags(DialogMode mode) {
  return (mode == DialogMode::Print ? kPrintBase : kSetupBase) | kDefaultQuery;
}

DWORD DialogFlags(DialogMode mode) {
  return mode == DialogMode::Print ? kPrintBase | PD_RETURNDC : kSetupBase | PD_PRINTSETUP;
}

// The first use of any mode asks the system for its default printer, once
// per load, whatever the outcome. Returns false when that query failed now.
bool QueryDefaultPrinterOnce(DialogMode mode) {
  Win32Printer& p = g_printer;
  if (p.needsDefaults != 1) return true;
  PRINTDLGW& pd = p.printDlg;
  const HWND owner = pd.hwndOwner;
  pd = PRINTDLGW{};
  pd.lStructSize = sizeof(PRINTDLGW);
  pd.hwndOwner = owner;
  pd.Flags = DefaultQueryFlags(mode);
  p.needsDefaults = 0;
  return PrintDlgW(&pd) != 0;
}

// Each use of the printer starts here: the dialogs' owner is the window in
// front, and the first use asks for the default printer.
bool BeginPrinterUse(DialogMode mode) {
  g_printer.printDlg.hwndOwner = GetForegroundWindow();
  return QueryDefaultPrinterOnce(mode);
}

}  // namespace

Win32Printer& Printer() { return g_printer; }

CRITICAL_SECTION& SessionCriticalSection() { return g_sessionLock; }

HDC CreatePrinterDC(HGLOBAL hDevNames, HGLOBAL hDevMode) {
  if (!hDevNames) return nullptr;
  const auto* names = static_cast<const DEVNAMES*>(GlobalLock(hDevNames));
  const DEVMODEW* devMode = hDevMode ? static_cast<const DEVMODEW*>(GlobalLock(hDevMode)) : nullptr;
  if (!names) {
    if (devMode) GlobalUnlock(hDevMode);
    return nullptr;
  }
  // The offsets count characters from the start of the block.
  const auto* chars = reinterpret_cast<const WCHAR*>(names);
  const HDC dc = CreateDCW(chars + names->wDriverOffset, chars + names->wDeviceOffset,
                           chars + names->wOutputOffset, devMode);
  GlobalUnlock(hDevNames);
  if (devMode) GlobalUnlock(hDevMode);
  return dc;
}

}  // namespace win32

namespace backend {

using win32::g_printer;
using win32::g_sessionLock;

void Attach() {
  InitializeCriticalSection(&g_sessionLock);
  g_printer.needsDefaults = 1;
  g_printer.printDlg.hDC = nullptr;
}

void Detach(bool processEnding) {
  if (g_printer.printDlg.hDC) DeleteDC(g_printer.printDlg.hDC);
  // At the end of the process the lock stays taken: no call may begin
  // after the detach. A library unloaded alone has no caller left.
  if (processEnding) return;
  LeaveCriticalSection(&g_sessionLock);
  DeleteCriticalSection(&g_sessionLock);
}

void EnterSessionLock() { EnterCriticalSection(&g_sessionLock); }
void LeaveSessionLock() { LeaveCriticalSection(&g_sessionLock); }
bool TryEnterSessionLock() { return TryEnterCriticalSection(&g_sessionLock) != 0; }

void UseDefaultPrinter() {
  if (!win32::BeginPrinterUse(win32::DialogMode::None)) return;
  PRINTDLGW& pd = g_printer.printDlg;
  // A missing DC is tried again at every call.
  if (!pd.hDC) pd.hDC = win32::CreatePrinterDC(pd.hDevNames, pd.hDevMode);
}

bool HasPrinter() { return g_printer.printDlg.hDC != nullptr; }

DialogAnswer RunDialog(DialogKind kind, int32_t pageCount) {
  using win32::DialogMode;
  const DialogMode mode = kind == DialogKind::Print ? DialogMode::Print : DialogMode::PageSetup;
  DialogAnswer answer;
  if (!win32::BeginPrinterUse(mode)) return answer;

  PRINTDLGW& pd = g_printer.printDlg;
  if (mode == DialogMode::Print) {
    pd.nFromPage = 1;
    pd.nToPage = static_cast<WORD>(pageCount);
    pd.nMinPage = 1;
    pd.nMaxPage = static_cast<WORD>(pageCount);
    pd.nCopies = 1;
  }
  pd.Flags = win32::DialogFlags(mode);
  const HDC previous = pd.hDC;
  const BOOL confirmed = PrintDlgW(&pd);
  const DWORD dialogError = CommDlgExtendedError();
  if (!pd.hDC) pd.hDC = previous;
  if (!confirmed) {
    answer.result = DialogAnswer::Result::Cancelled;
    return answer;
  }

  // The DC for the new choice is made from the chosen settings, so both the
  // one the dialog returned and the previous one go.
  if (pd.hDC) DeleteDC(pd.hDC);
  if (previous && previous != pd.hDC) DeleteDC(previous);
  pd.hDC = nullptr;
  answer.printerReplaced = true;
  pd.hDC = win32::CreatePrinterDC(pd.hDevNames, pd.hDevMode);

  if (mode == DialogMode::Print) {
    answer.fromPage = pd.nFromPage;
    answer.toPage = pd.nToPage;
  }
  if (!pd.hDC) return answer;
  if (dialogError != 0) {
    MessageBoxW(g_printer.errorOwner,
                mode == DialogMode::Print ? WTEXT("Printout") : WTEXT("PageSetup"),
                WTEXT("Error Occured!!"), MB_ICONERROR);
    return answer;
  }
  answer.result = DialogAnswer::Result::Confirmed;
  return answer;
}

bool ReadMetrics(PageMetrics* out) {
  const HDC dc = g_printer.printDlg.hDC;
  if (!dc) return false;
  out->logPixelsX = GetDeviceCaps(dc, LOGPIXELSX);
  out->logPixelsY = GetDeviceCaps(dc, LOGPIXELSY);
  out->horzRes = GetDeviceCaps(dc, HORZRES);
  out->vertRes = GetDeviceCaps(dc, VERTRES);
  return true;
}

bool PrinterName(std::u16string* out) {
  const HGLOBAL block = g_printer.printDlg.hDevNames;
  if (!block) return false;
  const auto* names = static_cast<const DEVNAMES*>(GlobalLock(block));
  if (!names) return false;
  // The block is the platform's; still, never read past its end.
  const size_t blockChars = GlobalSize(block) / sizeof(WCHAR);
  const auto* chars = reinterpret_cast<const WCHAR*>(names);
  const size_t start = names->wDeviceOffset;
  size_t length = 0;
  while (start + length < blockChars && chars[start + length] != 0) ++length;
  if (start > blockChars) length = 0;
  out->assign(chars + start, chars + start + length);
  GlobalUnlock(block);
  return true;
}

}  // namespace backend
}  // namespace tarnwick
