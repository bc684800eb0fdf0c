// A stand-in for the library in the load-hooks test: its DllMain allocates on
// attach and frees on detach, so the unload report shows whether the model
// was configured before the attach and reported after the detach.
#include "platform/win32.h"

namespace {
HGLOBAL block = nullptr;
void* object = nullptr;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    HeapAlloc(GetProcessHeap(), 0, 8);  // made to fail by the environment; it would leak otherwise
    object = HeapAlloc(GetProcessHeap(), 0, 8);
    block = GlobalAlloc(GHND, 8);
  } else if (reason == DLL_PROCESS_DETACH) {
    HeapFree(GetProcessHeap(), 0, object);
    GlobalFree(block);
  }
  return TRUE;
}
