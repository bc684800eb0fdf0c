// Page metrics of the printer, cached until a dialog marks them stale, and
// the chosen printer's name.
#include "native/print_session.h"

namespace tarnwick {

const PageMetrics* QueryPageMetrics() {
  EnsureDefaultPrinter();
  PrintSession& s = Session();
  if (!backend::HasPrinter()) return nullptr;
  if (s.metricsStale == 1) {
    if (!backend::ReadMetrics(&s.metrics)) return nullptr;
    s.metricsStale = 0;
  }
  return &s.metrics;
}

bool PrinterName(std::u16string* name) {
  EnsureDefaultPrinter();
  return backend::PrinterName(name);
}

}  // namespace tarnwick
