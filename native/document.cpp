// Documents and pages on the session's printer. The session keeps whether a
// page is open and the open page's band sink; the document itself is the
// printer's.
#include "native/print_session.h"

namespace tarnwick {

bool StartDoc(const uint16_t* name, size_t length) {
  // The name is the caller's: the backend copies what it keeps.
  return backend::StartDocument(reinterpret_cast<const char16_t*>(name), length);
}

bool EndDoc() {
  PrintSession& s = Session();
  s.pageStarted = false;  // the printer drops a page that was never ended
  return backend::EndDocument();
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
  const bool started = backend::StartPage();
  s.pageStarted = started;
  return started;
}

bool EndPage() {
  PrintSession& s = Session();
  // An unfinished band is dropped with the page, not flushed.
  delete s.currentPage;
  s.currentPage = nullptr;
  s.pageStarted = false;
  return backend::EndPage();
}

}  // namespace tarnwick
