// The library's entry on Windows, where the loader's attach and detach
// notifications reach the session (on Linux, the Win32 stand-in's load hooks
// call it as the Windows loader would).
#include "native/print_session.h"
#include "platform/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) tarnwick::AttachSession();
  if (reason == DLL_PROCESS_DETACH) tarnwick::DetachSession(reserved != nullptr);
  return TRUE;
}
