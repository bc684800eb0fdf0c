// What the Win32 backend keeps between calls, shared by its files and read by
// the tests: the printer the user or the system chose (kept where PrintDlgW
// leaves it, with the settings and names that make its DC, and the DC itself)
// and the band that ScalePrint fills.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace tarnwick {

// The band of ScalePrint: a bottom-up DIB section and the memory DC that
// blits from it.
class PrinterBand {
 public:
  HBITMAP bandBitmap = nullptr;
  HDC bandDC = nullptr;
};

namespace win32 {

struct Win32Printer {
  PRINTDLGW printDlg;     // hDC is the one printer DC
  int32_t needsDefaults;  // 1 until the default-printer query was made
  HWND errorOwner;  // owner of the dialog error box: stays null, so the box has no owner window
};

Win32Printer& Printer();

// The critical section behind the session lock.
CRITICAL_SECTION& SessionCriticalSection();

// A printer DC for the device that hDevNames names, with hDevMode's settings.
HDC CreatePrinterDC(HGLOBAL hDevNames, HGLOBAL hDevMode);

}  // namespace win32
}  // namespace tarnwick
