// Load and unload of the Linux shared object over CUPS: the session is
// attached when the library is loaded and detached when it is unloaded,
// which for a JVM is the end of the process. The session's detach returns at
// once when another thread is still inside the library; the job of a
// document it has open is then cancelled all the same. Compiled into the
// shared object only.
#include "native/print_session.h"
#include "platform/cups/cups_backend.h"
#include "platform/cups/leftover_jobs.h"

namespace {

__attribute__((constructor)) void AttachLibrary() { tarnwick::AttachSession(); }

__attribute__((destructor)) void DetachLibrary() {
  // Short waits from here on: the end of the process never waits long on a
  // server (leftover_jobs.h).
  tarnwick::cups::BeginProcessEnd();
  tarnwick::DetachSession(true);
  tarnwick::cups::CancelJobLeftAtExit();
  tarnwick::cups::CancelKeptJobs();
}

}  // namespace
