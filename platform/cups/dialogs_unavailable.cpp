// The print dialogs of a build without GTK's headers: every dialog is
// unavailable, as without GTK 3 at run time, and the error box goes to
// standard error.
#include "platform/cups/gtk_print_dialogs.h"

namespace tarnwick::cups {

DialogOutcome RunGtkDialog(const DialogRequest&, DialogChoice*) {
  return {DialogResult::Unavailable, DialogProblem::NoGtk3};
}

bool ShowGtkErrorBox(unsigned long, const std::string&, const std::string&) { return false; }

const char* DialogProblemText(DialogProblem reason) {
  return reason == DialogProblem::NoProblem
             ? ""
             : "tarnwick: print dialogs unavailable: built without GTK 3";
}

}  // namespace tarnwick::cups
