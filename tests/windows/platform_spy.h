// PlatformSpy (Windows only): watches the Win32 calls that tarnwick.dll makes,
// by pointing the entries of the DLL's import address table at recorders that
// note the arguments and results and then call the real functions. It makes
// visible what only the platform sees: the flags and sizes handed to
// PrintDlgW and StartDocW, how often the device capabilities are read, which
// DCs are made and deleted, where each band is blitted, and whether every
// bitmap, memory DC and global block the library made was given back.
// MessageBoxW is recorded and answered IDOK without showing a box, so that an
// error box cannot stall a test.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <set>
#include <string>
#include <vector>

namespace tarnwick::host {

// What the spy saw of one call: its arguments, the result, and what the call
// left in the structures it was handed.
struct SpiedPrintDlg {
  DWORD structSize, flags;
  bool devModeIn, devNamesIn;
  HDC dcIn;
  WORD fromPage, toPage, minPage, maxPage, copies;
  HWND owner;
  BOOL result;
  HDC dcOut;
  DWORD extendedError;
  // What the DEVNAMES and DEVMODE blocks name after the call ("" when absent).
  std::wstring driverOut, deviceOut, portOut, devModeDeviceOut;
};

struct SpiedCreateDc {
  std::wstring driver, device, port;
  bool devMode;
  HDC result;
};

struct SpiedStartDoc {
  int size;
  std::wstring name;
  bool output, datatype;
  DWORD type;
  int result;
};

struct SpiedBlit {
  bool stretch;
  HDC target;
  int x, y, width, height, srcWidth, srcHeight;
  DWORD rop;
};

struct PlatformSpy {
  // Patches the imports of `module`; returns the functions that it imports
  // but the spy could not patch ("" when all went well).
  static std::string Install(HMODULE module);
  static PlatformSpy& Get();
  // Names of the functions that were found in the import table and patched.
  static const std::set<std::string>& Patched();

  std::vector<SpiedPrintDlg> printDlg;
  std::vector<SpiedCreateDc> createDc;
  std::vector<HDC> deletedDcs;  // every DeleteDC argument
  std::vector<int> deviceCaps;  // every GetDeviceCaps index, in order
  std::vector<SpiedStartDoc> startDoc;
  std::vector<SpiedBlit> blits;
  int startPage = 0, endPage = 0, endDoc = 0;
  int lastStartPage = 0, lastEndPage = 0, lastEndDoc = 0;  // their last results
  int foregroundQueries = 0;
  std::vector<std::wstring> messageBoxes;  // caption + ": " + text
  // Objects the library made and has not given back.
  std::set<HBITMAP> liveBitmaps;
  std::set<HDC> liveMemoryDcs;
  std::set<HGLOBAL> liveGlobals;
  int bitmapsMade = 0, memoryDcsMade = 0, globalsMade = 0;
  // Wrong releases: an object deleted that the library never made or deleted twice.
  std::vector<std::string> badReleases;
};

}  // namespace tarnwick::host
