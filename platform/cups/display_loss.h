// What happens when the X server goes away while a dialog is open: Xlib
// calls its I/O error handler, which GDK has set to end the process at once
// (_exit, no unload). While one of our dialogs runs, a handler of ours comes
// first and runs the action given to OnDisplayLost (the session cancels the
// open document's job there, with the short waits of the end of a process),
// then hands over to the handler it replaced, which ends the process.
#pragma once

namespace tarnwick::cups {

// The action; a function of the session's, set once.
void OnDisplayLost(void (*action)());

// Our handler, in place for the guard's lifetime. Made after GDK opened its
// display (GDK sets its own handler when it opens one).
class DisplayLossGuard {
 public:
  DisplayLossGuard();
  ~DisplayLossGuard();
  DisplayLossGuard(const DisplayLossGuard&) = delete;
  DisplayLossGuard& operator=(const DisplayLossGuard&) = delete;
};

}  // namespace tarnwick::cups
