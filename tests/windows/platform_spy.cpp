// The recorders behind PlatformSpy and the patching of the import table.
#include "tests/windows/platform_spy.h"

#include <cstring>

namespace tarnwick::host {
namespace {

// Replaces function addresses in a loaded module's import table with recorders, which note each
// call in the one shared spy object and pass it on to the real function; only the message box
// recorder answers by itself. Install does the swapping and fills patched, and from then on the
// module's own calls land here. Recorders that make objects add them to the live sets, and those
// that release objects take them out again, so whatever stays in a set was not given back. The
// module must be loaded first, because Install walks its mapped headers.
PlatformSpy spy;
std::set<std::string> patched;

// The real functions, called by the recorders.
decltype(&PrintDlgW) realPrintDlgW = PrintDlgW;
// Install rewrites only the table of the module it is given, so calls through these pointers from
// another module reach the system and do not come back into a recorder.
decltype(&CreateDCW) realCreateDCW = CreateDCW;
decltype(&DeleteDC) realDeleteDC = DeleteDC;
decltype(&GetDeviceCaps) realGetDeviceCaps = GetDeviceCaps;
decltype(&StartDocW) realStartDocW = StartDocW;
decltype(&StartPage) realStartPage = StartPage;
decltype(&EndPage) realEndPage = EndPage;
decltype(&EndDoc) realEndDoc = EndDoc;
decltype(&BitBlt) realBitBlt = BitBlt;
decltype(&StretchBlt) realStretchBlt = StretchBlt;
decltype(&CreateDIBSection) realCreateDIBSection = CreateDIBSection;
decltype(&CreateCompatibleDC) realCreateCompatibleDC = CreateCompatibleDC;
decltype(&DeleteObject) realDeleteObject = DeleteObject;
decltype(&GlobalAlloc) realGlobalAlloc = GlobalAlloc;
decltype(&GlobalFree) realGlobalFree = GlobalFree;
decltype(&GetForegroundWindow) realGetForegroundWindow = GetForegroundWindow;

// Copies the input fields before the real call, because PrintDlgW writes its answers into the same
// structure. dlg must not be null.
BOOL WINAPI SpyPrintDlgW(LPPRINTDLGW dlg) {
  SpiedPrintDlg r{};
  r.structSize = dlg->lStructSize;
  r.flags = dlg->Flags;
  r.devModeIn = dlg->hDevMode != nullptr;
  r.devNamesIn = dlg->hDevNames != nullptr;
  r.dcIn = dlg->hDC;
  r.fromPage = dlg->nFromPage;
  r.toPage = dlg->nToPage;
  r.minPage = dlg->nMinPage;
  r.maxPage = dlg->nMaxPage;
  r.copies = dlg->nCopies;
  r.owner = dlg->hwndOwner;
  r.result = realPrintDlgW(dlg);
  // Read directly after the dialog, before another common dialog call can replace the code. It
  // tells a failure from a plain cancel, which also returns FALSE but leaves 0 here.
  r.extendedError = CommDlgExtendedError();
  r.dcOut = dlg->hDC;
  if (dlg->hDevNames) {
    if (const auto* names = static_cast<const DEVNAMES*>(GlobalLock(dlg->hDevNames))) {
      // The DEVNAMES offsets count characters from the start of the block, not bytes, hence the
      // WCHAR pointer.
      const auto* text = reinterpret_cast<const WCHAR*>(names);
      r.driverOut = text + names->wDriverOffset;
      r.deviceOut = text + names->wDeviceOffset;
      r.portOut = text + names->wOutputOffset;
      GlobalUnlock(dlg->hDevNames);
    }
  }
  if (dlg->hDevMode) {
    if (const auto* mode = static_cast<const DEVMODEW*>(GlobalLock(dlg->hDevMode))) {
      // A name that fills the whole array has no terminator, so the length is bounded by
      // CCHDEVICENAME.
      r.devModeDeviceOut.assign(mode->dmDeviceName, wcsnlen(mode->dmDeviceName, CCHDEVICENAME));
      GlobalUnlock(dlg->hDevMode);
    }
  }
  spy.printDlg.push_back(r);
  return r.result;
}

HDC WINAPI SpyCreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode) {
  HDC dc = realCreateDCW(driver, device, port, mode);
  // Null strings are stored as empty ones, since a wstring cannot be built from null; of the
  // DEVMODE only its presence is kept.
  spy.createDc.push_back(
      {driver ? driver : L"", device ? device : L"", port ? port : L"", mode != nullptr, dc});
  return dc;
}

BOOL WINAPI SpyDeleteDC(HDC dc) {
  spy.deletedDcs.push_back(dc);
  // A DC that is not a live memory DC may still be a printer DC, which is recognised by its handle
  // among the results of CreateDCW and PrintDlgW. Only a handle found in none of these is noted as
  // a wrong release.
  if (spy.liveMemoryDcs.erase(dc) == 0) {
    bool printerDc = false;
    for (const SpiedCreateDc& made : spy.createDc) printerDc = printerDc || made.result == dc;
    for (const SpiedPrintDlg& dlg : spy.printDlg) printerDc = printerDc || dlg.dcOut == dc;
    if (!printerDc)
      spy.badReleases.push_back("DeleteDC of a DC the library did not make or deleted already");
  }
  return realDeleteDC(dc);
}

int WINAPI SpyGetDeviceCaps(HDC dc, int index) {
  spy.deviceCaps.push_back(index);
  return realGetDeviceCaps(dc, index);
}

int WINAPI SpyStartDocW(HDC dc, const DOCINFOW* info) {
  SpiedStartDoc r{};
  // A size of -1 marks a call without a DOCINFOW, which no real structure size can be confused
  // with.
  r.size = info ? info->cbSize : -1;
  r.name = info && info->lpszDocName ? info->lpszDocName : L"";
  r.output = info && info->lpszOutput;
  r.datatype = info && info->lpszDatatype;
  r.type = info ? info->fwType : 0;
  r.result = realStartDocW(dc, info);
  spy.startDoc.push_back(r);
  return r.result;
}

int WINAPI SpyStartPage(HDC dc) {
  ++spy.startPage;
  return spy.lastStartPage = realStartPage(dc);
}
int WINAPI SpyEndPage(HDC dc) {
  ++spy.endPage;
  return spy.lastEndPage = realEndPage(dc);
}
int WINAPI SpyEndDoc(HDC dc) {
  ++spy.endDoc;
  return spy.lastEndDoc = realEndDoc(dc);
}

BOOL WINAPI SpyBitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  // BitBlt does not scale, so the target size is stored as the source size too and both kinds of
  // blit can be compared alike.
  spy.blits.push_back({false, dst, x, y, w, h, w, h, rop});
  return realBitBlt(dst, x, y, w, h, src, sx, sy, rop);
}

BOOL WINAPI SpyStretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw,
                          int sh, DWORD rop) {
  spy.blits.push_back({true, dst, x, y, w, h, sw, sh, rop});
  return realStretchBlt(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

HBITMAP WINAPI SpyCreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                   HANDLE section, DWORD offset) {
  HBITMAP bitmap = realCreateDIBSection(dc, info, usage, bits, section, offset);
  // A failed call returns null and is not counted, so nothing is expected to be released for it.
  if (bitmap) {
    ++spy.bitmapsMade;
    spy.liveBitmaps.insert(bitmap);
  }
  return bitmap;
}

HDC WINAPI SpyCreateCompatibleDC(HDC dc) {
  HDC memory = realCreateCompatibleDC(dc);
  if (memory) {
    ++spy.memoryDcsMade;
    spy.liveMemoryDcs.insert(memory);
  }
  return memory;
}

BOOL WINAPI SpyDeleteObject(HGDIOBJ object) {
  // Only bitmaps from SpyCreateDIBSection are in the set, so deleting any other kind of object is
  // noted as well.
  if (spy.liveBitmaps.erase(static_cast<HBITMAP>(object)) == 0) {
    spy.badReleases.push_back(
        "DeleteObject of an object the library did not make or deleted already");
  }
  return realDeleteObject(object);
}

HGLOBAL WINAPI SpyGlobalAlloc(UINT flags, SIZE_T bytes) {
  HGLOBAL block = realGlobalAlloc(flags, bytes);
  if (block) {
    ++spy.globalsMade;
    spy.liveGlobals.insert(block);
  }
  return block;
}

HGLOBAL WINAPI SpyGlobalFree(HGLOBAL block) {
  // A null block is passed on without a note.
  if (block && spy.liveGlobals.erase(block) == 0) {
    spy.badReleases.push_back(
        "GlobalFree of a block the library did not allocate or freed already");
  }
  return realGlobalFree(block);
}

HWND WINAPI SpyGetForegroundWindow() {
  ++spy.foregroundQueries;
  return realGetForegroundWindow();
}

// Leaves out the real call, which would block until somebody closed the box.
int WINAPI SpyMessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
  spy.messageBoxes.push_back(std::wstring(caption ? caption : L"") + L": " + (text ? text : L""));
  return IDOK;
}

// Pairs an imported function's name with the address that is to replace it.
struct Patch {
  const char* name;
  void* recorder;
};

// Copies the bits of a function pointer into a void*, as a direct cast between the two is only
// conditionally supported in C++.
template <typename F>
void* Address(F function) {
  void* address;
  static_assert(sizeof(function) == sizeof(address), "a function pointer is one word");
  std::memcpy(&address, &function, sizeof(address));
  return address;
}

}  // namespace

PlatformSpy& PlatformSpy::Get() { return spy; }
const std::set<std::string>& PlatformSpy::Patched() { return patched; }

// Matches imports by function name alone, whichever DLL they are listed under. Functions in the
// list that the module does not import are no error; they are just absent from Patched().
std::string PlatformSpy::Install(HMODULE module) {
  const Patch patches[] = {
      {"PrintDlgW", Address(&SpyPrintDlgW)},
      {"CreateDCW", Address(&SpyCreateDCW)},
      {"DeleteDC", Address(&SpyDeleteDC)},
      {"GetDeviceCaps", Address(&SpyGetDeviceCaps)},
      {"StartDocW", Address(&SpyStartDocW)},
      {"StartPage", Address(&SpyStartPage)},
      {"EndPage", Address(&SpyEndPage)},
      {"EndDoc", Address(&SpyEndDoc)},
      {"BitBlt", Address(&SpyBitBlt)},
      {"StretchBlt", Address(&SpyStretchBlt)},
      {"CreateDIBSection", Address(&SpyCreateDIBSection)},
      {"CreateCompatibleDC", Address(&SpyCreateCompatibleDC)},
      {"DeleteObject", Address(&SpyDeleteObject)},
      {"GlobalAlloc", Address(&SpyGlobalAlloc)},
      {"GlobalFree", Address(&SpyGlobalFree)},
      {"GetForegroundWindow", Address(&SpyGetForegroundWindow)},
      {"MessageBoxW", Address(&SpyMessageBoxW)},
  };
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  // Addresses in the headers are relative to the module base, so each is added to base before use.
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return "no import table";
  std::string unpatched;
  for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       desc->Name; ++desc) {
    // Without the separate name table there is nothing to match, because the loader has
    // overwritten the other table with addresses. Such a DLL is reported and skipped.
    if (!desc->OriginalFirstThunk) {
      unpatched +=
          std::string(" ") + reinterpret_cast<const char*>(base + desc->Name) + "(no names)";
      continue;
    }
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
    // The two tables run in parallel: entry n of names describes the function whose address is in
    // entry n of slots, so both pointers must advance together, also past skipped entries.
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name = reinterpret_cast<const char*>(
          reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
      for (const Patch& patch : patches) {
        if (std::strcmp(name, patch.name) != 0) continue;
        DWORD old = 0;
        // The import table is normally read-only once loaded; writing without this call would
        // fault.
        if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE,
                            &old)) {
          unpatched += std::string(" ") + name;
          break;
        }
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(patch.recorder);
        // Puts the former protection back. The last argument must be a valid pointer, so old is
        // reused.
        VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
        patched.insert(name);
      }
    }
  }
  return unpatched;
}

}  // namespace tarnwick::host
