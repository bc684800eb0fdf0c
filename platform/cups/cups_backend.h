// What the CUPS backend offers beyond print_backend.h: the end of the process,
// for its load hooks and for a display lost under a dialog.
#pragma once

namespace tarnwick::cups {

// The process ends: from here on every wait on a server is short
// (leftover_jobs.h). `detachSession` runs first: the session's detach at the
// library's unload, or null when the process ends without one (GDK ends it
// when the display goes away under a dialog). Then the job of a document
// left open (another thread is inside the library, or nothing detached) is
// cancelled, since nothing can finish it, and every job kept for a later
// cancellation.
void EndOfProcess(void (*detachSession)());

}  // namespace tarnwick::cups
