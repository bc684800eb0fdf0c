// The printer that the user or the system chose, and the dialogs that choose
// it: the default queue, and GTK 3's print and page setup dialogs
// (gtk_print_dialogs.h) opened on the current choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/cups/queues.h"

namespace tarnwick::cups {

// A printer as chosen: the queue, the paper asked of it (its default when
// the request is empty), the orientation and the copies.
struct PrinterChoice {
  std::string queue;  // "queue" or "queue/instance"
  PaperRequest paper;
  Orientation orientation = Orientation::Portrait;
  int32_t copies = 1;
  bool collate = false;
};

// The user's default destination (LPDEST, PRINTER, lpoptions, the server's;
// queues.h) on its default paper, with the user's orientation and copies
// (lpoptions), or nothing without a server, a default or such a destination.
// A default that is named and does not exist is never replaced by another:
// nothing, and the reason goes to standard error once.
std::optional<PrinterChoice> DefaultChoice();

struct ChoiceAnswer {
  enum class Outcome { Confirmed, Cancelled, Failed };
  Outcome outcome = Outcome::Failed;
  PrinterChoice choice;  // when confirmed
  // The print dialog's pages, 1-based: all pages is 1 to pageCount.
  int32_t fromPage = 0;
  int32_t toPage = 0;
};

// The print dialog (pages 1 to pageCount offered) or the page setup dialog,
// opened on `current` (null: the default queue, else the first). Failed when
// there is no queue, no dialog can be shown (the reason goes to standard
// error, once), or the chosen queue cannot be found any more.
ChoiceAnswer RunPrinterDialog(bool printDialog, int32_t pageCount, const PrinterChoice* current);

// The error box of a dialog confirmed whose choice cannot print: a GTK
// message dialog, or a line on standard error without a display.
void ShowDialogError(bool printDialog);

}  // namespace tarnwick::cups
