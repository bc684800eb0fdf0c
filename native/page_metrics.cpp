// Page metrics of the printer DC, cached until a dialog marks them stale, and
// the chosen printer's device name.
#include "native/print_session.h"

namespace tarnwick {

const PageMetrics* QueryPageMetrics() {
  EnsureDefaultPrinter();
  PrintSession& s = Session();
  const HDC dc = s.printDlg.hDC;
  if (!dc) return nullptr;
  if (s.metricsStale == 1) {
    s.metrics.logPixelsX = GetDeviceCaps(dc, LOGPIXELSX);
    s.metrics.logPixelsY = GetDeviceCaps(dc, LOGPIXELSY);
    s.metrics.horzRes = GetDeviceCaps(dc, HORZRES);
    s.metrics.vertRes = GetDeviceCaps(dc, VERTRES);
    s.metricsStale = 0;
  }
  return &s.metrics;
}

bool LockPrinterName(LockedName* out) {
  const HGLOBAL block = Session().printDlg.hDevNames;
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
  *out = LockedName{block, chars + start, length};
  return true;
}

void UnlockPrinterName(const LockedName& name) { GlobalUnlock(name.block); }

}  // namespace tarnwick
