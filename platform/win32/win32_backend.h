// The Win32 backend's own records, for its files and for the tests that look
// at them: the printer (the print-dialog block that holds the chosen
// printer's DEVMODEW and DEVNAMES blocks and the printer DC) and the band.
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
  HWND errorOwner;        // owner of the dialog error box; never set
};

Win32Printer& Printer();

// The critical section behind the session lock.
CRITICAL_SECTION& SessionCriticalSection();

// A printer DC for the device that hDevNames names, with hDevMode's settings.
HDC CreatePrinterDC(HGLOBAL hDevNames, HGLOBAL hDevMode);

}  // namespace win32
}  // namespace tarnwick
