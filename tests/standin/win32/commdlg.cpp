// PrintDlgW's entry on the Linux platforms: the call is counted, recorded and
// checked here, then answered by the platform (hooks.h); and the DEVMODEW and
// DEVNAMES blocks that both platforms' dialogs hand out.
#include <algorithm>
#include <cstring>

#include "tests/standin/win32/hooks.h"
#include "tests/standin/win32/text.h"

namespace tarnwick::platform {

// Answers the print dialog calls, and builds and reads the global memory blocks that carry a
// printer choice. PrintDlgW records the request, gets one outcome and leaves its error in the
// shared model, where CommDlgExtendedError finds it. The block helpers check a block's size before
// they read it, and give null or no value when it does not fit.
HGLOBAL MakeDevNames(const std::u16string& driver, const std::u16string& device,
                     const std::u16string& port, bool isDefault) {
  const std::u16string* names[3] = {&driver, &device, &port};
  const size_t header = sizeof(DEVNAMES) / sizeof(WCHAR);
  // Counted in WCHARs, with a terminator for each name. Names of 8, 12 and 5 units after the
  // 4-unit header make 32, at offsets 4, 13 and 26.
  size_t total = header + driver.size() + device.size() + port.size() + 3;
  // The offsets are WORDs, so a larger block could not be described.
  if (total > 0xFFFF) return nullptr;
  HGLOBAL block = AllocGlobal(GMEM_MOVEABLE | GMEM_ZEROINIT, total * sizeof(WCHAR));
  if (block == nullptr) return nullptr;
  auto* base = reinterpret_cast<WCHAR*>(FindGlobal(block)->data.get());
  WORD offsets[3];
  size_t at = header;
  for (int i = 0; i < 3; ++i) {
    offsets[i] = static_cast<WORD>(at);
    // Only the characters are copied; the terminators are the zeros that GMEM_ZEROINIT left.
    std::memcpy(base + at, names[i]->data(), names[i]->size() * sizeof(WCHAR));
    at += names[i]->size() + 1;
  }
  DEVNAMES head{offsets[0], offsets[1], offsets[2],
                static_cast<WORD>(isDefault ? DN_DEFAULTPRN : 0)};
  std::memcpy(base, &head, sizeof head);
  return block;
}

void ResetDevMode(DEVMODEW& dm, const std::u16string& device) {
  dm = DEVMODEW{};
  // A longer name is cut to 31 units, so that the last one stays zero as terminator.
  const size_t n = std::min(device.size(), size_t{CCHDEVICENAME - 1});
  std::memcpy(dm.dmDeviceName, device.data(), n * sizeof(WCHAR));
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmDriverVersion = 1;
  // DevModeHas compares field positions with this size. dmFields is still zero, so no field counts
  // as set yet.
  dm.dmSize = sizeof(DEVMODEW);
}

HGLOBAL MakeDevModeBlock() { return AllocGlobal(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODEW)); }

// The pointer leads into the block's own memory and is good only as long as the block is.
DEVMODEW* DevModeIn(HGLOBAL block) {
  GlobalBlock* found = FindGlobal(block);
  return found != nullptr && found->size >= sizeof(DEVMODEW)
             ? reinterpret_cast<DEVMODEW*>(found->data.get())
             : nullptr;
}

// A field counts only if dmSize reaches past its end and its flag is set. dmSize must also cover
// dmFields itself before the flags are read.
bool DevModeHas(const DEVMODEW& dm, size_t offset, size_t size, DWORD flag) {
  return dm.dmSize >= offset + size && dm.dmSize >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD) &&
         (dm.dmFields & flag) != 0;
}

// Offsets count WCHARs from the start of the block. One that lies outside the block gives no name.
std::optional<std::u16string> DeviceOfDevNames(HGLOBAL block) {
  GlobalBlock* found = FindGlobal(block);
  if (found == nullptr || found->size < sizeof(DEVNAMES)) return std::nullopt;
  DEVNAMES names;
  std::memcpy(&names, found->data.get(), sizeof names);
  size_t units = found->size / sizeof(WCHAR);
  if (names.wDeviceOffset >= units) return std::nullopt;
  const auto* text = reinterpret_cast<const WCHAR*>(found->data.get()) + names.wDeviceOffset;
  // The scan also stops at the end of the block, so a name without terminator yields what is
  // there.
  size_t length = 0;
  while (names.wDeviceOffset + length < units && text[length] != 0) ++length;
  return std::u16string(text, length);
}

}  // namespace tarnwick::platform

using namespace tarnwick::platform;

extern "C" BOOL WINAPI PrintDlgW(LPPRINTDLGW pPD) {
  Call call("PrintDlgW");
  Model& m = TheModel();
  PrintDlgRecord record;
  if (pPD != nullptr) {
    // Taken before the dialog runs, since that may change the structure; the last two fields are
    // filled in once the outcome is known.
    record = {pPD->lStructSize,
              pPD->Flags,
              pPD->hwndOwner,
              pPD->hDevMode,
              pPD->hDevNames,
              pPD->hDC,
              pPD->nFromPage,
              pPD->nToPage,
              pPD->nMinPage,
              pPD->nMaxPage,
              pPD->nCopies,
              FALSE,
              0};
    call.Num("lStructSize", pPD->lStructSize)
        .Hex("Flags", pPD->Flags)
        .Handle("hwndOwner", pPD->hwndOwner);
    call.Handle("hDevMode", pPD->hDevMode)
        .Handle("hDevNames", pPD->hDevNames)
        .Handle("hDC", pPD->hDC);
    call.Num("nFromPage", pPD->nFromPage)
        .Num("nToPage", pPD->nToPage)
        .Num("nMinPage", pPD->nMinPage);
    call.Num("nMaxPage", pPD->nMaxPage).Num("nCopies", pPD->nCopies);
  } else {
    call.Handle("pPD", nullptr);
  }
  DialogOutcome outcome;
  // An injected failure comes first and so wins even over a null pointer or a wrong size.
  if (call.Failing()) {
    outcome = {FALSE, CDERR_DIALOGFAILURE};
  } else if (pPD == nullptr) {
    outcome = {FALSE, CDERR_INITIALIZATION};
  } else if (pPD->lStructSize != sizeof(PRINTDLGW)) {
    outcome = {FALSE, CDERR_STRUCTSIZE};
  } else if (pPD->Flags & PD_RETURNDEFAULT) {
    outcome = ReturnDefaultPrinter(*pPD);
  } else {
    outcome = RunPrintDialog(*pPD);
  }
  // Stored on success too, so that an earlier call's error does not linger. The error may be
  // non-zero even when the result is TRUE.
  m.lastDialogError = outcome.error;
  record.result = outcome.result;
  record.extendedError = outcome.error;
  m.printDlgCalls.push_back(record);
  call.Num("result", outcome.result).Hex("error", outcome.error);
  return outcome.result;
}

extern "C" DWORD WINAPI CommDlgExtendedError(void) {
  Call call("CommDlgExtendedError");
  // Reading does not clear the error: asking twice with no dialog between gives the same answer.
  DWORD result = TheModel().lastDialogError;
  call.Hex("result", result);
  return result;
}
