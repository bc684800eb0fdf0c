// Load and unload of the Linux shared object over CUPS: the session is
// attached when the library is loaded and detached when it is unloaded,
// which for a JVM is the end of the process. The session's detach returns at
// once when another thread is still inside the library; a document it has
// open then goes with the process's connections, and its server makes no job
// of it (print_request.h). Compiled into the shared object only.
#include "native/print_session.h"

namespace {

__attribute__((constructor)) void AttachLibrary() { tarnwick::AttachSession(); }

__attribute__((destructor)) void DetachLibrary() { tarnwick::DetachSession(true); }

}  // namespace
