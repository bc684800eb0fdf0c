// The print session: the one process-wide record behind NativePrinterJob's
// thirteen native methods (calvorne.core.print), and the operations on it.
//
// The session holds the chosen printer (the print-dialog block with its
// DEVMODEW and DEVNAMES blocks and the printer DC), the cached page metrics and
// the page being drawn. Every operation here runs on the calling Java thread,
// one at a time: each export holds the SessionLock for its whole call, so
// that callers on several threads cannot interleave inside the session.
// Nothing here knows about JNI: the exports in jni_exports.cpp check their
// arguments, call one of these and map the result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "band/scale_print.h"
#include "platform/win32.h"

namespace tarnwick {

struct PageMetrics {
  int32_t horzRes;     // printable width, device pixels
  int32_t vertRes;     // printable height, device pixels
  int32_t logPixelsX;  // pixels per inch across the paper feed
  int32_t logPixelsY;  // pixels per inch along the paper feed
};

enum class DialogMode : int32_t { None = 0, PageSetup = 1, Print = 2 };

struct PrintSession {
  PRINTDLGW printDlg;     // hDC is the session's one printer DC
  int32_t needsDefaults;  // 1 until the default-printer query was made
  int32_t metricsStale;   // 1 when metrics must be read from the DC again
  PageMetrics metrics;
  ScalePrint* currentPage;  // the open page's band sink, owned
  HWND errorOwner;          // owner of the dialog error box; never set
  int32_t pageStarted;      // 1 from a successful StartPage to the EndPage, EndDoc or new DC
};

// The process-wide session.
PrintSession& Session();

// Printer selection (the default printer, the two dialogs).
int32_t RunPrinterDialog(DialogMode mode, int32_t pageCount, int32_t* rangeOut);
void EnsureDefaultPrinter();
HDC CreatePrinterDC(HGLOBAL hDevNames, HGLOBAL hDevMode);

// The dialogs. range receives the chosen first and last page (2 ints).
bool PageSetupDialog();
bool PrintDialog(int32_t pageCount, int32_t range[2]);

// Page metrics and the printer name. QueryPageMetrics gives null without a DC.
const PageMetrics* QueryPageMetrics();
// The device name of the chosen printer, valid until the next session call:
// calls visit(name, length) with the locked name; false without a printer.
template <typename Visit>
bool WithPrinterName(Visit&& visit);

// Documents and pages.
bool StartDoc(const uint16_t* name, size_t length);
bool EndDoc();
bool StartPage();
bool EndPage();

// Images: place one on the current page, then feed its rows in chunks.
int32_t PrepareDrawing(int32_t srcWidth, int32_t srcHeight, int32_t left, int32_t top,
                       int32_t dstWidth, int32_t dstHeight);
// Whether DrawBytes would take rows now: a printer DC, and an image placed on
// the current page. The export asks before it looks at the caller's buffer.
bool ImageAwaitsRows();
// capacity is the buffer's size in bytes, or -1 when unknown.
bool DrawBytes(const uint8_t* address, int64_t capacity, int32_t rowPitch, int32_t rows);

// The loader's notifications; the library's DllMain forwards to them.
// processEnding: the process is ending (the reserved argument of DllMain),
// as opposed to the library alone being unloaded.
void AttachSession();
void DetachSession(bool processEnding);

// Held by each export from entry to return: one session call at a time in
// the whole process. Recursive, so a thread that is already inside does not
// wait for itself; a dialog holds it while it is open. Made ready at attach.
class SessionLock {
 public:
  SessionLock();
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
};
// The critical section behind it.
CRITICAL_SECTION& SessionCriticalSection();

// The locked device name of the DEVNAMES block, bounded by the block's size.
struct LockedName {
  HGLOBAL block;
  const WCHAR* chars;
  size_t length;
};
bool LockPrinterName(LockedName* out);
void UnlockPrinterName(const LockedName& name);

template <typename Visit>
bool WithPrinterName(Visit&& visit) {
  EnsureDefaultPrinter();
  LockedName name;
  if (!LockPrinterName(&name)) return false;
  visit(name.chars, name.length);
  UnlockPrinterName(name);
  return true;
}

}  // namespace tarnwick
