// Shows one GTK dialog of the Linux platform and prints what came of it, one
// key=value line each, for the dialog tests to check after they have driven
// the dialog with xdotool.
//
//   gtk_dialog_runner print PRINTER MIN MAX [OWNER]
//   gtk_dialog_runner setup PRINTER [PAPER_NAME WIDTH LENGTH landscape|portrait]
//   gtk_dialog_runner error TEXT CAPTION
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cups/gtk_print_dialogs.h"

using namespace tarnwick::cups;

namespace {

const char* ResultName(DialogResult result) {
  switch (result) {
    case DialogResult::Confirmed: return "confirmed";
    case DialogResult::Cancelled: return "cancelled";
    case DialogResult::Unavailable: return "unavailable";
  }
  return "?";
}

int Usage() {
  std::fprintf(stderr, "usage: gtk_dialog_runner print|setup|error ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  if (mode == "error") {
    if (argc != 4) return Usage();
    std::printf("shown=%d\n", ShowGtkErrorBox(0, argv[2], argv[3]) ? 1 : 0);
    return 0;
  }
  DialogRequest request;
  request.printDialog = mode == "print";
  request.printer = argv[2];
  if (request.printDialog) {
    if (argc < 5) return Usage();
    request.minPage = std::atoi(argv[3]);
    request.maxPage = std::atoi(argv[4]);
    if (argc > 5) request.owner = std::strtoul(argv[5], nullptr, 0);
  } else if (argc >= 7) {
    request.paper.name = argv[3];
    request.paper.width = std::atoi(argv[4]);
    request.paper.length = std::atoi(argv[5]);
    request.orientation = std::strcmp(argv[6], "landscape") == 0 ? DialogOrientation::Landscape
                                                                 : DialogOrientation::Portrait;
  }
  DialogChoice choice;
  const DialogOutcome outcome = RunGtkDialog(request, &choice);
  std::printf("result=%s\n", ResultName(outcome.result));
  std::printf("reason=%d\n", static_cast<int>(outcome.reason));
  if (outcome.result == DialogResult::Confirmed) {
    std::printf("printer=%s\n", choice.printer.c_str());
    std::printf("paper=%s,%s,%d,%d\n", choice.paper.name.c_str(), choice.paper.ppdName.c_str(),
                choice.paper.width, choice.paper.length);
    std::printf("orientation=%s\n",
                choice.orientation == DialogOrientation::Landscape ? "landscape" : "portrait");
    std::printf("copies=%d\n", choice.copies);
    std::printf("pages=%s,%d,%d\n", choice.allPages ? "all" : "range", choice.fromPage,
                choice.toPage);
  }
  return 0;
}
