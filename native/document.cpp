// Documents and pages on the session's printer DC. The document state lives
// in the DC; the session keeps only the open page's band sink.
#include <vector>

#include "native/print_session.h"

namespace tarnwick {

bool StartDoc(const uint16_t* name, size_t length) {
  // The name comes from the caller: copy it, zero-terminated, for the spooler.
  std::vector<WCHAR> docName(name, name + length);
  docName.push_back(0);
  const HDC dc = Session().printDlg.hDC;
  if (!dc) return false;
  DOCINFOW info{};
  info.cbSize = sizeof(DOCINFOW);
  info.lpszDocName = docName.data();
  info.lpszOutput = nullptr;
  info.lpszDatatype = nullptr;
  info.fwType = 0;
  return StartDocW(dc, &info) != SP_ERROR;
}

// The spooler reports a failure as zero or below (SP_ERROR), which must not
// read as success.
bool EndDoc() {
  Session().pageStarted = 0;  // the spooler drops a page that was never ended
  return ::EndDoc(Session().printDlg.hDC) > 0;
}

bool StartPage() {
  PrintSession& s = Session();
  // A page the printer has started stays as it is, its image included: the
  // printer starts no other before it ends, and whether it says so differs
  // from one driver to the next. The answer is false on every one.
  if (s.pageStarted) return false;
  // A page object left by a StartPage that failed would otherwise leak with
  // its band objects.
  delete s.currentPage;
  s.currentPage = nullptr;
  ScalePrint* page = new (std::nothrow) ScalePrint();
  if (!page) return false;
  s.currentPage = page;
  const bool started = ::StartPage(s.printDlg.hDC) > 0;
  s.pageStarted = started ? 1 : 0;
  return started;
}

bool EndPage() {
  PrintSession& s = Session();
  // An unfinished band is dropped with the page, not flushed.
  delete s.currentPage;
  s.currentPage = nullptr;
  s.pageStarted = 0;
  return ::EndPage(s.printDlg.hDC) > 0;
}

}  // namespace tarnwick
