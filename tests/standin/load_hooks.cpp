// Load and unload of the Linux shared object, standing in for the Windows
// loader: the platform model is configured from the environment first, then
// the library's DllMain gets its attach notification; at unload the other
// threads are stopped at their next platform call (Windows ends them before
// the detach notification), DllMain gets its detach notification, then the
// platform writes its report and frees itself unless another thread may
// still be using it.
//
// Compiled into the shared object only. Prioritised constructors run before
// the ordinary static initialisers and prioritised destructors after the
// ordinary ones, so the model exists before and after everything else in the
// object. The attach and detach hooks are ordinary ones, ordered among the
// object's other static initialisers and destructors by link order: the
// shared object compiles this file after its own sources (it comes through
// tarnwick_platform_entry), so that DllMain, as on Windows, sees the
// library's own statics already constructed and not yet destroyed.
#include "tests/standin/standin.h"
#include "platform/win32.h"

namespace {

__attribute__((constructor(101))) void ConfigurePlatform() {
  tarnwick::standin::Configure(tarnwick::standin::FromEnvironment());
}

__attribute__((constructor)) void AttachLibrary() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }

// The shared object is unloaded only at the end of its process (a JVM never
// unloads a library of its system class loader), which the reserved
// argument tells, as on Windows.
__attribute__((destructor)) void DetachLibrary() {
  static int processEnding = 1;
  tarnwick::platform::EndOtherThreads();
  DllMain(nullptr, DLL_PROCESS_DETACH, &processEnding);
}

__attribute__((destructor(101))) void ReportPlatform() { tarnwick::platform::UnloadPlatform(); }

}  // namespace
