// Load and unload of the Linux shared object, standing in for the Windows
// loader: the platform model is configured from the environment first, then
// the library's DllMain gets its attach notification; at unload DllMain gets
// its detach notification, then the platform writes its report and frees
// itself.
//
// Compiled into the shared object only. Prioritised constructors run before
// the ordinary static initialisers and prioritised destructors after the
// ordinary ones, so the model exists before and after everything else in the
// object. The attach and detach hooks are ordinary ones, ordered among the
// object's other static initialisers and destructors by link order: list this
// file last among the shared object's sources so that DllMain, as on Windows,
// sees the library's own statics already constructed and not yet destroyed.
#include "platform/standin/standin.h"
#include "platform/win32.h"

namespace {

__attribute__((constructor(101))) void ConfigurePlatform() {
  tarnwick::standin::Configure(tarnwick::standin::FromEnvironment());
}

__attribute__((constructor)) void AttachLibrary() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }

__attribute__((destructor)) void DetachLibrary() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

__attribute__((destructor(101))) void ReportPlatform() {
  tarnwick::standin::WriteReportFile();
  tarnwick::standin::ReleaseModel();
}

}  // namespace
