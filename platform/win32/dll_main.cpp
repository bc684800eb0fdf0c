// The Win32 backend's attach and detach: the loader's notifications reach
// the session here, once each (on Linux the stand-in's load hooks call it as
// the Windows loader would).
#include "native/print_session.h"
#include "platform/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) tarnwick::AttachSession();
  if (reason == DLL_PROCESS_DETACH) tarnwick::DetachSession(reserved != nullptr);
  return TRUE;
}
