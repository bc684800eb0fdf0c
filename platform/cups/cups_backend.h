// What the CUPS backend offers beyond print_backend.h: for its load hooks.
#pragma once

namespace tarnwick::cups {

// At the end of the process, after the session's detach: when the session
// could not detach (another thread is inside the library, its document
// open), that document's job is cancelled, since nothing can finish it.
void CancelJobLeftAtExit();

}  // namespace tarnwick::cups
