// The session record, the loader's attach and detach, the default printer and
// the two printer dialogs.
#include "native/print_session.h"

#include "platform/wide_text.h"

namespace tarnwick {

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
static_assert(sizeof(DOCINFOW) == (sizeof(void*) == 8 ? 40 : 20), "DOCINFOW layout");

// Constant-initialised, so it is in its initial state before any load hook
// can run.
PrintSession g_session = {PRINTDLGW{}, 1, 1, PageMetrics{}, nullptr, nullptr, 0};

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
  PrintSession& s = g_session;
  if (s.needsDefaults != 1) return true;
  PRINTDLGW& pd = s.printDlg;
  const HWND owner = pd.hwndOwner;
  pd = PRINTDLGW{};
  pd.lStructSize = sizeof(PRINTDLGW);
  pd.hwndOwner = owner;
  pd.Flags = DefaultQueryFlags(mode);
  s.needsDefaults = 0;
  return PrintDlgW(&pd) != 0;
}

}  // namespace

PrintSession& Session() { return g_session; }

CRITICAL_SECTION& SessionCriticalSection() { return g_sessionLock; }

SessionLock::SessionLock() { EnterCriticalSection(&g_sessionLock); }
SessionLock::~SessionLock() { LeaveCriticalSection(&g_sessionLock); }

void AttachSession() {
  InitializeCriticalSection(&g_sessionLock);
  g_session.needsDefaults = 1;
  g_session.printDlg.hDC = nullptr;
  g_session.metricsStale = 1;
}

void DetachSession(bool processEnding) {
  // A thread is inside the library: at the end of a process Windows has
  // ended it in the middle of its call, holding the lock, and the session
  // is as it left it. Its DC goes with the process.
  if (!TryEnterCriticalSection(&g_sessionLock)) return;
  if (g_session.printDlg.hDC) DeleteDC(g_session.printDlg.hDC);
  // At the end of the process the lock stays taken: no call may begin
  // after the detach. A library unloaded alone has no caller left.
  if (processEnding) return;
  LeaveCriticalSection(&g_sessionLock);
  DeleteCriticalSection(&g_sessionLock);
}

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

void EnsureDefaultPrinter() { RunPrinterDialog(DialogMode::None, 0, nullptr); }

int32_t RunPrinterDialog(DialogMode mode, int32_t pageCount, int32_t* rangeOut) {
  PrintSession& s = g_session;
  PRINTDLGW& pd = s.printDlg;
  pd.hwndOwner = GetForegroundWindow();
  if (!QueryDefaultPrinterOnce(mode)) return 0;

  if (mode == DialogMode::None) {
    // A missing DC is tried again at every call.
    if (!pd.hDC) pd.hDC = CreatePrinterDC(pd.hDevNames, pd.hDevMode);
    return 0;
  }

  if (mode == DialogMode::Print) {
    pd.nFromPage = 1;
    pd.nToPage = static_cast<WORD>(pageCount);
    pd.nMinPage = 1;
    pd.nMaxPage = static_cast<WORD>(pageCount);
    pd.nCopies = 1;
  }
  pd.Flags = DialogFlags(mode);
  const HDC previous = pd.hDC;
  const BOOL confirmed = PrintDlgW(&pd);
  const DWORD dialogError = CommDlgExtendedError();
  if (!pd.hDC) pd.hDC = previous;
  if (!confirmed) return 0;

  // The DC for the new choice is made from the chosen settings, so both the
  // one the dialog returned and the previous one go.
  if (pd.hDC) DeleteDC(pd.hDC);
  if (previous && previous != pd.hDC) DeleteDC(previous);
  pd.hDC = nullptr;
  s.pageStarted = 0;  // a document open on the old DC is gone with it
  pd.hDC = CreatePrinterDC(pd.hDevNames, pd.hDevMode);

  if (mode == DialogMode::Print && rangeOut) {
    rangeOut[0] = pd.nFromPage;
    rangeOut[1] = pd.nToPage;
  }
  if (!pd.hDC) return 0;
  if (dialogError != 0) {
    MessageBoxW(s.errorOwner, mode == DialogMode::Print ? WTEXT("Printout") : WTEXT("PageSetup"),
                WTEXT("Error Occured!!"), MB_ICONERROR);
    return 0;
  }
  return 1;
}

bool PageSetupDialog() {
  g_session.metricsStale = 1;
  return RunPrinterDialog(DialogMode::PageSetup, 0, nullptr) != 0;
}

bool PrintDialog(int32_t pageCount, int32_t range[2]) {
  g_session.metricsStale = 1;
  return RunPrinterDialog(DialogMode::Print, pageCount, range) != 0;
}

}  // namespace tarnwick

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) tarnwick::AttachSession();
  if (reason == DLL_PROCESS_DETACH) tarnwick::DetachSession(reserved != nullptr);
  return TRUE;
}
