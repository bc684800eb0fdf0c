// The default queue and the dialogs' choice (dialogs.h).
#include "platform/cups/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/cups/gtk_print_dialogs.h"

namespace tarnwick::cups {
namespace {

// The GTK name of a PWG paper, its class and size name ("iso_a4" of
// "iso_a4_210x297mm").
std::string GtkPaperName(const std::string& pwg) {
  size_t first = pwg.find('_');
  size_t second = first == std::string::npos ? first : pwg.find('_', first + 1);
  return second == std::string::npos ? pwg : pwg.substr(0, second);
}

// The paper a queue's settings stand for, to be asked of the queue again.
PaperRequest RequestOf(const Paper& paper) {
  PaperRequest request;
  if (!paper.jobMedia.empty()) request.names.push_back(paper.jobMedia);
  if (!paper.name.empty()) request.names.push_back(paper.name);
  request.width = paper.width;
  request.length = paper.length;
  return request;
}

}  // namespace

std::optional<PrinterChoice> DefaultChoice() {
  const QueueList queues = ListQueues();
  if (!queues.missingDefault.empty()) {
    // Never another printer in its place: a page on the wrong printer may be
    // a confidential one in another room.
    static std::once_flag once;
    std::call_once(once, [&queues] {
      std::fprintf(stderr, "tarnwick: %s: no printer (lpstat -e lists the destinations)\n",
                   queues.missingDefault.c_str());
    });
  }
  if (!queues.defaultIndex) return std::nullopt;
  const std::string& name = queues.names[*queues.defaultIndex];
  std::optional<QueueSettings> queue = LookUpQueue(name, PaperRequest{});
  if (!queue) return std::nullopt;
  PrinterChoice choice;
  choice.queue = name;
  choice.paper = RequestOf(queue->paper);
  // The user's lpoptions, as a dialog opened on this printer would show them.
  choice.orientation = queue->orientation;
  choice.copies = queue->copies;
  choice.collate = queue->collate;
  return choice;
}

ChoiceAnswer RunPrinterDialog(bool printDialog, int32_t pageCount, const PrinterChoice* current) {
  ChoiceAnswer answer;
  const QueueList queues = ListQueues();
  if (queues.names.empty()) return answer;

  DialogRequest request;
  request.printDialog = printDialog;
  request.printer = queues.names[queues.defaultIndex.value_or(0)];
  PaperRequest paper;
  if (current != nullptr) {
    if (std::find(queues.names.begin(), queues.names.end(), current->queue) != queues.names.end())
      request.printer = current->queue;
    paper = current->paper;
    request.orientation = current->orientation == Orientation::Landscape
                              ? DialogOrientation::Landscape
                              : DialogOrientation::Portrait;
    request.copies = current->copies;
    request.collate = current->collate;
  }
  if (std::optional<QueueSettings> offered = LookUpQueue(request.printer, paper)) {
    request.paper.name = GtkPaperName(offered->paper.name);
    // A borderless twin chosen by its PPD name is offered by that name, so
    // that GTK shows it and gives it back.
    if (!offered->paper.jobMedia.empty() && offered->paper.jobMedia.find('_') == std::string::npos)
      request.paper.ppdName = offered->paper.jobMedia;
    request.paper.width = offered->paper.width;
    request.paper.length = offered->paper.length;
  }
  request.minPage = 1;
  request.maxPage = std::max<int32_t>(1, pageCount);

  DialogChoice chosen;
  const DialogOutcome outcome = RunGtkDialog(request, &chosen);
  switch (outcome.result) {
    case DialogResult::Cancelled: answer.outcome = ChoiceAnswer::Outcome::Cancelled; return answer;
    case DialogResult::Unavailable: return answer;
    case DialogResult::Confirmed: break;
  }

  // A paper of width 0 is the chosen printer's default.
  PaperRequest asked;
  if (chosen.paper.width > 0 && chosen.paper.length > 0) {
    // The printer's own name for the paper first: GTK's standard name does
    // not tell a borderless twin.
    asked.names = {chosen.paper.ppdName, chosen.paper.name};
    asked.width = chosen.paper.width;
    asked.length = chosen.paper.length;
  }
  const std::string queue = chosen.printer.empty() ? request.printer : chosen.printer;
  std::optional<QueueSettings> settings = LookUpQueue(queue, asked);
  if (!settings) return answer;  // gone meanwhile: nothing chosen

  answer.outcome = ChoiceAnswer::Outcome::Confirmed;
  answer.choice.queue = settings->name;
  answer.choice.paper = RequestOf(settings->paper);
  answer.choice.orientation = chosen.orientation == DialogOrientation::Landscape
                                  ? Orientation::Landscape
                                  : Orientation::Portrait;
  answer.choice.copies = std::max<int32_t>(1, chosen.copies);
  answer.choice.collate = chosen.collate;
  if (printDialog) {
    // All pages leaves the range as offered.
    answer.fromPage = 1;
    answer.toPage = pageCount;
    if (!chosen.allPages) {
      answer.fromPage = std::clamp(chosen.fromPage, request.minPage, request.maxPage);
      answer.toPage = std::clamp(chosen.toPage, answer.fromPage, request.maxPage);
    }
  }
  return answer;
}

void ShowDialogError(bool printDialog) {
  const char* text = printDialog ? "Printout" : "PageSetup";
  const char* caption = "Error Occured!!";
  if (!ShowGtkErrorBox(0, text, caption))
    std::fprintf(stderr, "[message box] %s: %s\n", caption, text);
}

}  // namespace tarnwick::cups
