// The session record, the loader's attach and detach, the default printer and
// the two printer dialogs.
#include "native/print_session.h"

namespace tarnwick {

namespace {

// Constant-initialised, so it is in its initial state before any load hook
// can run.
PrintSession g_session = {1, PageMetrics{}, false, nullptr};

bool ImagePlaced(const ScalePrint* page) {
  return page && page->IsSetUp() && page->State().bandStart != nullptr;
}

// A confirmed dialog replaced the printer: the document and page open on
// the previous one went with it, and so does an image placed there, whose
// rows have no page to go to any more. The page object stays for the
// EndPage that the caller still makes.
void ForgetPrinterWork() {
  PrintSession& s = g_session;
  s.pageStarted = false;
  if (s.currentPage) s.currentPage->ReleaseImage();
}

bool RunDialog(DialogKind kind, int32_t pageCount, int32_t* range) {
  g_session.metricsStale = 1;
  const DialogAnswer answer = backend::RunDialog(kind, pageCount);
  if (!answer.printerReplaced) return false;
  ForgetPrinterWork();
  if (kind == DialogKind::Print && range) {
    range[0] = answer.fromPage;
    range[1] = answer.toPage;
  }
  return answer.result == DialogAnswer::Result::Confirmed;
}

}  // namespace

PrintSession& Session() { return g_session; }

void AttachSession() {
  g_session.metricsStale = 1;
  g_session.pageStarted = false;
  backend::Attach();
}

void DetachSession(bool processEnding) {
  // A thread is inside the library: at the end of a process it may be held
  // for ever in the middle of its call (Windows has ended it, a JVM may
  // block it in a JNI call), holding the lock, and the session is as it
  // left it. What it holds goes with the process.
  if (!backend::TryEnterSessionLock()) return;
  backend::Detach(processEnding);
}

void EnsureDefaultPrinter() { backend::UseDefaultPrinter(); }

bool PageSetupDialog() { return RunDialog(DialogKind::PageSetup, 0, nullptr); }

bool PrintDialog(int32_t pageCount, int32_t range[2]) {
  return RunDialog(DialogKind::Print, pageCount, range);
}

bool ImageAwaitsRows() { return backend::HasPrinter() && ImagePlaced(g_session.currentPage); }

}  // namespace tarnwick
