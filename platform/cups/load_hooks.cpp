// Load and unload of the Linux shared object over CUPS, standing in for the
// Windows loader as the stand-in's hooks do: the shared model first, then the
// library's DllMain with its attach notification; at unload DllMain's detach,
// then the report and the model's release.
//
// Two variables serve diagnosis and the tests, not printing:
//   TARNWICK_CUPS_REPORT  a file written at unload: live handles, jobs and
//                         connections, invalid uses, calls
//   TARNWICK_CUPS_TRACE   a file that gets one line per platform call
// The library's behaviour does not depend on them. Compiled into the shared
// object only; list it last among its sources (see standin/load_hooks.cpp).
#include <cstdlib>

#include "tests/standin/win32/control.h"
#include "platform/win32.h"

namespace {

__attribute__((constructor(101))) void ConfigurePlatform() {
  tarnwick::platform::ModelSettings settings;
  if (const char* report = std::getenv("TARNWICK_CUPS_REPORT")) settings.reportFile = report;
  if (const char* trace = std::getenv("TARNWICK_CUPS_TRACE")) settings.traceFile = trace;
  tarnwick::platform::Reset(settings);
  // No window of the application is known here; the dialogs look for it.
  tarnwick::platform::SetForegroundWindowForTest(nullptr);
}

__attribute__((constructor)) void AttachLibrary() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }

// As the stand-in's hooks: the end of the process, the other threads ended
// before the detach notification, the model kept while one may still use it.
__attribute__((destructor)) void DetachLibrary() {
  static int processEnding = 1;
  tarnwick::platform::EndOtherThreads();
  DllMain(nullptr, DLL_PROCESS_DETACH, &processEnding);
}

__attribute__((destructor(101))) void ReportPlatform() { tarnwick::platform::UnloadPlatform(); }

}  // namespace
