// Compile-time check of the seam: the constants, layouts and signatures that
// the library relies on. The same file compiles against the Windows headers
// (x86_64-w64-mingw32-g++ / i686-w64-mingw32-g++ -c) and against the Linux
// stand-in, so the stand-in cannot drift from Windows unnoticed.
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// Pins sizes, offsets and constant values with compile-time assertions, then compiles a function
// that makes the calls with typical argument types. Nothing here has to run: the check has passed
// once the file compiles. The expected values are written as plain numbers so that each set of
// headers is measured against the same figures and not against its own names. Sizes that depend on
// the pointer width are chosen by the preprocessor, and the rest hold for both widths.
static_assert(sizeof(DEVMODEW) == 220);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
#if defined(_WIN64) || (!defined(_WIN32) && UINTPTR_MAX > 0xFFFFFFFFu)
// Windows builds are told apart by _WIN64 and others by UINTPTR_MAX; the pointers and their
// alignment make these three structures larger here.
static_assert(sizeof(PRINTDLGW) == 120);
static_assert(sizeof(DOCINFOW) == 40);
static_assert(sizeof(DIBSECTION) == 104);
#else
// 66 is no multiple of 4, so this holds only if the 32-bit structure is packed; default alignment
// would pad it to 68.
static_assert(sizeof(PRINTDLGW) == 66);
static_assert(sizeof(DOCINFOW) == 20);
#endif
// Seven 2-byte fields lie between the start of the union at 76 and this member: 76 + 14 = 90.
static_assert(offsetof(DEVMODEW, dmPrintQuality) == 90);
static_assert(offsetof(DEVMODEW, dmYResolution) == 96);
static_assert(PDERR_RETDEFFAILURE == 0x1003);
static_assert(PDERR_NODEFAULTPRN == 0x1008);
static_assert(PDERR_DNDMMISMATCH == 0x1009);
static_assert(CDERR_STRUCTSIZE == 1);
static_assert(CDERR_DIALOGFAILURE == 0xFFFF);
static_assert(CDERR_MEMLOCKFAILURE == 0xA);
static_assert(PDERR_PRINTERNOTFOUND == 0x100B);
static_assert(PDERR_NODEVICES == 0x1007);
static_assert(PDERR_INITFAILURE == 0x1006);
static_assert(PD_RETURNDEFAULT == 0x400);
static_assert(PD_PRINTSETUP == 0x40);
static_assert(PD_RETURNDC == 0x100);
static_assert(PD_HIDEPRINTTOFILE == 0x100000);
static_assert(PD_USEDEVMODECOPIESANDCOLLATE == 0x40000);
static_assert(PD_ENABLESETUPTEMPLATEHANDLE == 0x20000);
static_assert(PD_NONETWORKBUTTON == 0x200000);
static_assert(PD_CURRENTPAGE == 0x400000);
static_assert(PD_NOCURRENTPAGE == 0x800000);
static_assert(PD_EXCLUSIONFLAGS == 0x1000000);
static_assert(PD_USELARGETEMPLATE == 0x10000000);
static_assert(DM_PRINTQUALITY == 0x400);
static_assert(DM_YRESOLUTION == 0x2000);
static_assert(DM_COLLATE == 0x8000);
static_assert(DM_LOGPIXELS == 0x20000);
static_assert(DM_DISPLAYFREQUENCY == 0x400000);
static_assert(DM_NUP == 0x40);
static_assert(DM_SPECVERSION == 0x401);
static_assert(DMPAPER_A4 == 9);
// The named qualities are negative because a positive dmPrintQuality is a resolution in dots per
// inch.
static_assert(DMRES_HIGH == -4);
static_assert(DMCOLOR_COLOR == 2);
static_assert(HORZRES == 8);
static_assert(VERTRES == 10);
static_assert(LOGPIXELSX == 88);
static_assert(LOGPIXELSY == 90);
static_assert(PHYSICALWIDTH == 110);
static_assert(PHYSICALOFFSETY == 113);
static_assert(HORZSIZE == 4);
static_assert(BITSPIXEL == 12);
static_assert(PLANES == 14);
static_assert(SRCCOPY == 0x00CC0020);
// The error value is negative, so a caller that tests only for zero would take it for success.
static_assert(SP_ERROR == -1);
static_assert(MB_ICONERROR == 0x10);
static_assert(MB_ICONWARNING == 0x30);
static_assert(MB_ICONINFORMATION == 0x40);
static_assert(IDOK == 1);
static_assert(IDCANCEL == 2);
static_assert(GMEM_MOVEABLE == 2);
static_assert(GMEM_ZEROINIT == 0x40);
static_assert(GHND == 0x42);
// GMEM_FIXED is 0, which leaves GPTR equal to GMEM_ZEROINIT alone; a block therefore can't be
// recognised as fixed by testing for a set bit.
static_assert(GPTR == 0x40);
static_assert(HEAP_ZERO_MEMORY == 8);
static_assert(HEAP_GENERATE_EXCEPTIONS == 4);
static_assert(DLL_PROCESS_ATTACH == 1);
// Detach is 0 and attach is 1, so the reason has to be compared by value and not treated as a set
// of flags.
static_assert(DLL_PROCESS_DETACH == 0);
static_assert(DLL_THREAD_ATTACH == 2);
static_assert(DLL_THREAD_DETACH == 3);
static_assert(DIB_RGB_COLORS == 0);
static_assert(DIB_PAL_COLORS == 1);
// Being 0, this is also what a zero-filled bitmap header says about its compression.
static_assert(BI_RGB == 0);
static_assert(BI_BITFIELDS == 3);
static_assert(BI_RLE8 == 1);
static_assert(DN_DEFAULTPRN == 1);
static_assert(CCHDEVICENAME == 32);
static_assert(CCHFORMNAME == 32);
static_assert(DMORIENT_LANDSCAPE == 2);
static_assert(DMCOLLATE_TRUE == 1);
static_assert(sizeof(LPARAM) == sizeof(void*) && sizeof(WPARAM) == sizeof(void*));
static_assert(sizeof(LRESULT) == sizeof(void*) && sizeof(UINT_PTR) == sizeof(void*));
// LONG and DWORD can't be aliases of long types where those have 8 bytes, as on 64-bit Linux.
static_assert(sizeof(INT) == 4 && sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(BOOL) == 4);
static_assert(sizeof(WORD) == 2 && sizeof(WCHAR) == 2 && sizeof(BYTE) == 1);
static_assert(sizeof(POINTL) == 8 && sizeof(DEVNAMES) == 8 && sizeof(RGBQUAD) == 4);

// Never called: compiling it checks that every call site the library uses
// takes the same argument types on both platforms.
[[maybe_unused]] void CallSites() {
  // The text is spelled out character by character because no literal prefix suits both platforms:
  // L"x" has 4-byte characters on Linux, and u"x" is not an array of the Windows WCHAR.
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
  // SelectObject returns a generic object handle; the static_cast compiles only if that type
  // converts to HBITMAP without a reinterpret_cast.
  HBITMAP previous = static_cast<HBITMAP>(SelectObject(m, b));
  // The earlier bitmap goes back in first, since b must not be selected into a context when it is
  // deleted.
  SelectObject(m, previous);
  BitBlt(dc, 0, 0, 1, 1, m, 0, 0, SRCCOPY);
  StretchBlt(dc, 0, 0, 1, 1, m, 0, 0, 1, 1, SRCCOPY);
  DeleteObject(b);
  DeleteDC(m);
  DeleteDC(dc);
  HWND w = GetForegroundWindow();
  MessageBoxW(w, name, name, MB_ICONERROR);
  HGLOBAL g = GlobalAlloc(GHND, 1);
  GlobalLock(g);
  GlobalUnlock(g);
  GlobalSize(g);
  GlobalFree(g);
  HANDLE h = GetProcessHeap();
  HeapFree(h, 0, HeapAlloc(h, 0, 1));
  static CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // A critical section may be entered again by the thread that owns it, so the attempt can succeed
  // here. Each successful entry needs its own leave, hence the one on this line and the one after
  // it.
  if (TryEnterCriticalSection(&cs) != FALSE) LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
  DEVMODEW dm{};
  dm.dmPrintQuality = 1;  // members of both anonymous unions
  dm.dmNup = 1;
  // dmPosition overlaps the paper fields from offset 76, so this write changes dmOrientation and
  // dmPaperSize as well.
  dm.dmPosition.x = 0;
  CreateDCW(nullptr, name, nullptr, &dm);
  // This compiles only if an HINSTANCE can be used as an HMODULE without a cast between unrelated
  // handle types.
  HMODULE module = static_cast<HINSTANCE>(nullptr);
  // The array must convert to LPCWSTR by itself, which ties that type to a pointer to constant
  // WCHAR.
  LPCWSTR text = name;
  (void)module;
  (void)text;
}
