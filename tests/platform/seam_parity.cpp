// Compile-time check of the seam: the constants, layouts and signatures of
// Win32 that the library (native/, band/, platform/win32/) uses, and only
// those. The same file compiles against the Windows headers (an object of the
// Windows builds, tests/windows/CMakeLists.txt) and against the Linux
// stand-in, so the stand-in cannot drift from Windows unnoticed.
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// The structures whose members the library reads or fills in.
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(DEVNAMES) == 8);
#if defined(_WIN64) || (!defined(_WIN32) && UINTPTR_MAX > 0xFFFFFFFFu)
static_assert(sizeof(PRINTDLGW) == 120);
static_assert(sizeof(DOCINFOW) == 40);
static_assert(sizeof(DIBSECTION) == 104);
#else
static_assert(sizeof(PRINTDLGW) == 66);
static_assert(sizeof(DOCINFOW) == 20);
#endif
static_assert(sizeof(DWORD) == 4 && sizeof(BOOL) == 4);
static_assert(sizeof(WORD) == 2 && sizeof(WCHAR) == 2);

// The constants it passes or compares.
static_assert(PD_RETURNDEFAULT == 0x400);
static_assert(PD_PRINTSETUP == 0x40);
static_assert(PD_RETURNDC == 0x100);
static_assert(PD_HIDEPRINTTOFILE == 0x100000);
static_assert(PD_USEDEVMODECOPIESANDCOLLATE == 0x40000);
static_assert(HORZRES == 8);
static_assert(VERTRES == 10);
static_assert(LOGPIXELSX == 88);
static_assert(LOGPIXELSY == 90);
static_assert(SRCCOPY == 0x00CC0020);
static_assert(SP_ERROR == -1);
static_assert(MB_ICONERROR == 0x10);
static_assert(GPTR == 0x40);
static_assert(DLL_PROCESS_ATTACH == 1);
static_assert(DLL_PROCESS_DETACH == 0);
static_assert(DIB_RGB_COLORS == 0);
static_assert(BI_RGB == 0);

// Never called: compiling it checks that every call site the library uses
// takes the same argument types on both platforms.
[[maybe_unused]] void CallSites() {
  const WCHAR name[] = {'x', 0};
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  PrintDlgW(&pd);
  CommDlgExtendedError();
  HDC dc = CreateDCW(nullptr, name, nullptr, nullptr);
  GetDeviceCaps(dc, HORZRES);
  DOCINFOW di{};
  StartDocW(dc, &di);
  StartPage(dc);
  EndPage(dc);
  EndDoc(dc);
  BITMAPINFO bi{};
  void* bits;
  HBITMAP b = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  DIBSECTION ds;
  GetObjectW(b, sizeof ds, &ds);
  HDC m = CreateCompatibleDC(dc);
  HBITMAP previous = static_cast<HBITMAP>(SelectObject(m, b));
  SelectObject(m, previous);
  BitBlt(dc, 0, 0, 1, 1, m, 0, 0, SRCCOPY);
  StretchBlt(dc, 0, 0, 1, 1, m, 0, 0, 1, 1, SRCCOPY);
  DeleteObject(b);
  DeleteDC(m);
  DeleteDC(dc);
  HWND w = GetForegroundWindow();
  MessageBoxW(w, name, name, MB_ICONERROR);
  HGLOBAL g = GlobalAlloc(GPTR, 1);
  GlobalLock(g);
  GlobalUnlock(g);
  GlobalSize(g);
  GlobalFree(g);
  HANDLE h = GetProcessHeap();
  HeapFree(h, 0, HeapAlloc(h, 0, 1));
  static CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  if (TryEnterCriticalSection(&cs) != FALSE) LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
  const DEVMODEW* dm = nullptr;
  CreateDCW(nullptr, name, nullptr, dm);
  BOOL(WINAPI * dllMain)(HINSTANCE, DWORD, LPVOID) = nullptr;
  (void)dllMain;
}
