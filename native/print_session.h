// The print session: the one process-wide record behind NativePrinterJob's
// thirteen native methods (calvorne.core.print), and the operations on it.
//
// The session holds what the Java side has opened on the printer: whether a
// page is open, the page's band sink with the image placed on it, and the
// page metrics cached until a dialog may have changed them. The printer
// itself (chosen or not, its settings and its document) is the print
// backend's (platform/print_backend.h), which the session reaches for
// everything that touches a printer. Every operation here runs on the calling Java thread,
// one at a time: each export holds the SessionLock for its whole call, so
// that callers on several threads cannot interleave inside the session.
// Nothing here knows about JNI: the exports in jni_exports.cpp check their
// arguments, call one of these and map the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "band/scale_print.h"
#include "platform/print_backend.h"

namespace tarnwick {

struct PrintSession {
  int32_t metricsStale;     // 1 when metrics must be read from the printer again
  PageMetrics metrics;      // the printer's, while metricsStale is 0
  bool pageStarted;         // from a successful StartPage to the EndPage, EndDoc or new printer
  ScalePrint* currentPage;  // the open page's band sink, owned; it holds the placed image
};

// The process-wide session.
PrintSession& Session();

// Printer selection: the default printer, the two dialogs. range receives
// the chosen first and last page (2 ints).
void EnsureDefaultPrinter();
bool PageSetupDialog();
bool PrintDialog(int32_t pageCount, int32_t range[2]);

// Page metrics and the printer name. QueryPageMetrics gives null without a
// printer; PrinterName false.
const PageMetrics* QueryPageMetrics();
bool PrinterName(std::u16string* name);

// Documents and pages.
bool StartDoc(const uint16_t* name, size_t length);
bool EndDoc();
bool StartPage();
bool EndPage();

// Images: place one on the current page, then feed its rows in chunks.
int32_t PrepareDrawing(int32_t srcWidth, int32_t srcHeight, int32_t left, int32_t top,
                       int32_t dstWidth, int32_t dstHeight);
// Whether DrawBytes would take rows now: a printer, and an image placed on
// the current page. The export asks before it looks at the caller's buffer.
bool ImageAwaitsRows();
// capacity is the buffer's size in bytes, or -1 when unknown.
bool DrawBytes(const uint8_t* address, int64_t capacity, int32_t rowPitch, int32_t rows);

// The loader's notifications (DllMain on Windows, the shared object's load
// hooks on Linux). processEnding: the process is ending, as opposed to the
// library alone being unloaded.
void AttachSession();
void DetachSession(bool processEnding);

// Held by each export from entry to return: one session call at a time in
// the whole process. Recursive, so a thread that is already inside does not
// wait for itself; a dialog holds it while it is open. Made ready at attach.
class SessionLock {
 public:
  SessionLock() { backend::EnterSessionLock(); }
  ~SessionLock() { backend::LeaveSessionLock(); }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
};

}  // namespace tarnwick
