// The CUPS backend's attach and detach: load and unload of the Linux shared
// object over CUPS, each reaching the session once. The session is attached
// when the library is loaded and detached when it is unloaded, which for a
// JVM is the end of the process (EndOfProcess, cups_backend.h). The session's detach returns at
// once when another thread is still inside the library; the job of a
// document it has open is then cancelled all the same. Compiled into the
// shared object only.
#include "native/print_session.h"
#include "platform/cups/cups_backend.h"

namespace {

__attribute__((constructor)) void AttachLibrary() { tarnwick::AttachSession(); }

__attribute__((destructor)) void DetachLibrary() {
  tarnwick::cups::EndOfProcess([] { tarnwick::DetachSession(true); });
}

}  // namespace
