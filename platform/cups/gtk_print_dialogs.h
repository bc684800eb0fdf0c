// The desktop's print dialogs on Linux: GTK 3's print dialog and page setup
// dialog, and its message dialog for the dialog error box.
//
// The dialogs speak in CUPS queue names, paper sizes and page numbers; the
// platform's PrintDlgW turns a choice into the DEVMODEW and DEVNAMES blocks and
// the page members, as the Windows dialog would. GTK 3 is loaded only when a
// dialog is first shown, and only into a process that has no GTK 2 in it (see
// gtk_library.h); a process without a display gets no dialog. Either way the
// dialog is reported unavailable: nothing waits and nothing crashes.
//
// Every function here runs the dialog modally on the calling thread and holds
// the GDK lock around each GTK call, so that a JVM that paints its own widgets
// with GTK 3 keeps working beside it.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::cups {

// Paper as GTK names and sizes it. The size is the paper's own, portrait
// (width across, length along the feed), whatever the orientation.
struct DialogPaper {
  std::string name;     // GTK's (PWG) name, such as "iso_a4"; empty when not known
  std::string ppdName;  // the queue's PPD name, such as "A4"; empty when not known
  int32_t width = 0;    // hundredths of a millimetre
  int32_t length = 0;   // hundredths of a millimetre
};

enum class DialogOrientation { Portrait, Landscape };

struct DialogRequest {
  bool printDialog = true;  // false: the page setup dialog
  std::string printer;      // the queue to open on; empty for GTK's own choice
  DialogPaper paper;        // width 0 when the printer's default is meant
  DialogOrientation orientation = DialogOrientation::Portrait;
  // Print dialog only: the copies offered (the DEVMODEW's, as Windows does
  // with PD_USEDEVMODECOPIESANDCOLLATE) and the pages offered (1-based, as in
  // PRINTDLGW).
  int32_t copies = 1;
  bool collate = false;
  int32_t minPage = 1;
  int32_t maxPage = 1;
  // The X window that should own the dialog, 0 to look for the process's own
  // foreground window (SetDialogOwner in gtk_owner.h).
  unsigned long owner = 0;
};

struct DialogChoice {
  // CUPS queue name: the one selected in the print dialog; in the page setup
  // dialog the one it formats for ("Format for"), or the request's when the
  // user left that at "Any Printer".
  std::string printer;
  // Width 0 when the printer's default is meant: after the print dialog
  // changed the printer while the paper stayed as offered (the Windows dialog
  // gives a newly chosen printer its own defaults; GTK would keep the paper).
  DialogPaper paper;
  DialogOrientation orientation = DialogOrientation::Portrait;
  int32_t copies = 1;
  bool collate = false;
  // Print dialog only: the chosen pages, folded into one range (page_ranges.h).
  bool allPages = true;
  int32_t fromPage = 0;
  int32_t toPage = 0;
};

enum class DialogResult { Confirmed, Cancelled, Unavailable };

// Why a dialog was unavailable; every reason reports the same extended error.
enum class DialogProblem { NoProblem, Gtk2InProcess, NoGtk3, NoDisplay, DisplaySilent };

struct DialogOutcome {
  DialogResult result = DialogResult::Unavailable;
  DialogProblem reason = DialogProblem::NoProblem;
};

// The extended error (CommDlgExtendedError) of an unavailable dialog:
// CDERR_DIALOGFAILURE, Windows' code for a dialog that could not be created.
constexpr uint32_t kDialogUnavailableError = 0xFFFF;

// Shows the dialog and, when the user confirms, fills choice. choice is
// untouched otherwise.
DialogOutcome RunGtkDialog(const DialogRequest& request, DialogChoice* choice);

// The dialog error box as a GTK message dialog with one OK button, modal on
// the calling thread. False when no GTK dialog can be shown (same reasons as
// above): the caller then reports the message its own way.
bool ShowGtkErrorBox(unsigned long owner, const std::string& text, const std::string& caption);

// A line for standard error saying why dialogs are unavailable, or empty.
const char* DialogProblemText(DialogProblem reason);

}  // namespace tarnwick::cups
