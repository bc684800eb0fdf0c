// PrintDlgW of the platform over CUPS.
//
// With PD_RETURNDEFAULT it reports the default queue (the server's default,
// or the user's lpoptions) in new DEVMODEW and DEVNAMES blocks made from what
// CUPS says of it. Otherwise it runs the desktop's print dialog, or its page
// setup dialog with PD_PRINTSETUP (gtk_print_dialogs.h), opened on the queue
// that hDevNames names (else the default, else the first) with the paper and
// orientation of hDevMode. A confirmed dialog always gets new blocks for the
// choice (queue, paper, orientation, copies); the print dialog's page range,
// its several ranges folded into one, goes into nFromPage and nToPage with
// PD_PAGENUMS, and "all pages" leaves the range as offered. An unavailable
// dialog (no display, GTK 2 in the process) fails with the dialog's error. The DEVNAMES block names
// driver "CUPS", the queue as the device, and its device URI as the port.
#include <algorithm>

#include "tests/standin/win32/hooks.h"
#include "tests/standin/win32/text.h"
#include "platform/cups/cups_platform.h"
#include "platform/cups/gtk_print_dialogs.h"

namespace tarnwick::cups {
namespace {

using Outcome = platform::DialogOutcome;

const char16_t kDriver[] = u"CUPS";

// New blocks for a queue's settings, or false with none made.
bool MakeBlocks(const QueueSettings& queue, Orientation orientation, bool isDefault,
                HGLOBAL& devMode, HGLOBAL& devNames, int32_t copies = 1, bool collate = false) {
  devMode = platform::MakeDevModeBlock();
  devNames = platform::MakeDevNames(kDriver, platform::Utf8ToUtf16(queue.name).value_or(u""),
                                    platform::Utf8ToUtf16(queue.uri).value_or(u""), isDefault);
  if (devMode == nullptr || devNames == nullptr) {
    platform::FreeGlobal(devMode);
    platform::FreeGlobal(devNames);
    devMode = devNames = nullptr;
    return false;
  }
  FillDevMode(*platform::DevModeIn(devMode), queue, orientation, copies, collate);
  return true;
}

bool IsDefault(const QueueList& queues, const std::string& name) {
  return queues.defaultIndex && queues.names[*queues.defaultIndex] == name;
}

WORD ToWord(int32_t value) { return static_cast<WORD>(std::clamp<int32_t>(value, 0, 0xFFFF)); }

Outcome ReturnDefault(PRINTDLGW& pd) {
  if (pd.hDevMode != nullptr || pd.hDevNames != nullptr) return {FALSE, PDERR_RETDEFFAILURE};
  QueueList queues = ListQueues();
  if (!queues.defaultIndex) return {FALSE, PDERR_NODEFAULTPRN};
  const std::string& name = queues.names[*queues.defaultIndex];
  std::optional<QueueSettings> queue = LookUpQueue(name, PaperRequest{});
  if (!queue) return {FALSE, PDERR_NODEFAULTPRN};
  if (!MakeBlocks(*queue, Orientation::Portrait, true, pd.hDevMode, pd.hDevNames))
    return {FALSE, CDERR_MEMALLOCFAILURE};
  if (pd.Flags & PD_RETURNDC) pd.hDC = MakeQueueDc(*queue, Orientation::Portrait);
  return {TRUE, 0};
}

// The GTK name of a PWG paper, its class and size name ("iso_a4" of
// "iso_a4_210x297mm").
std::string GtkPaperName(const std::string& pwg) {
  size_t first = pwg.find('_');
  size_t second = first == std::string::npos ? first : pwg.find('_', first + 1);
  return second == std::string::npos ? pwg : pwg.substr(0, second);
}

Outcome RunDialog(PRINTDLGW& pd) {
  platform::Model& m = platform::TheModel();
  if (pd.hDevMode != nullptr && platform::FindGlobal(pd.hDevMode) == nullptr) {
    m.Invalid("PrintDlgW", "unknown DEVMODEW block", pd.hDevMode);
    return {FALSE, CDERR_MEMLOCKFAILURE};
  }
  std::optional<std::u16string> named;
  if (pd.hDevNames != nullptr) {
    named = platform::DeviceOfDevNames(pd.hDevNames);
    if (!named) {
      m.Invalid("PrintDlgW", "unusable DEVNAMES block", pd.hDevNames);
      return {FALSE, CDERR_MEMLOCKFAILURE};
    }
  }
  QueueList queues = ListQueues();
  if (queues.names.empty()) return {FALSE, PDERR_NODEVICES};

  const bool printDialog = (pd.Flags & PD_PRINTSETUP) == 0;
  DialogRequest request;
  request.printDialog = printDialog;
  request.printer = queues.names[queues.defaultIndex.value_or(0)];
  if (named) {
    std::string device = platform::Utf16ToUtf8(*named);
    if (std::find(queues.names.begin(), queues.names.end(), device) != queues.names.end())
      request.printer = device;
  }
  DevModeAsk ask = ReadDevMode(platform::DevModeIn(pd.hDevMode));
  if (std::optional<QueueSettings> current = LookUpQueue(request.printer, ask.paper)) {
    request.paper.name = GtkPaperName(current->paper.name);
    request.paper.width = current->paper.width;
    request.paper.length = current->paper.length;
  }
  request.orientation = ask.orientation == Orientation::Landscape ? DialogOrientation::Landscape
                                                                  : DialogOrientation::Portrait;
  request.copies = ask.copies;
  request.collate = ask.collate;
  request.minPage = std::max<int32_t>(1, pd.nMinPage);
  request.maxPage = std::max<int32_t>(request.minPage, pd.nMaxPage);
  request.owner = reinterpret_cast<uintptr_t>(pd.hwndOwner);

  DialogChoice choice;
  DialogOutcome outcome = RunGtkDialog(request, &choice);
  switch (outcome.result) {
    case DialogResult::Cancelled: return {FALSE, 0};
    case DialogResult::Unavailable: return {FALSE, kDialogUnavailableError};
    case DialogResult::Confirmed: break;
  }

  // A paper of width 0 is the chosen printer's default.
  PaperRequest paper;
  if (choice.paper.width > 0 && choice.paper.length > 0) {
    paper.names = {choice.paper.name, choice.paper.ppdName};
    paper.width = choice.paper.width;
    paper.length = choice.paper.length;
  }
  std::optional<QueueSettings> chosen =
      LookUpQueue(choice.printer.empty() ? request.printer : choice.printer, paper);
  if (!chosen) return {FALSE, PDERR_PRINTERNOTFOUND};
  const Orientation orientation = choice.orientation == DialogOrientation::Landscape
                                      ? Orientation::Landscape
                                      : Orientation::Portrait;
  HGLOBAL devMode = nullptr, devNames = nullptr;
  if (!MakeBlocks(*chosen, orientation, IsDefault(queues, chosen->name), devMode, devNames,
                  choice.copies, choice.collate)) {
    return {FALSE, CDERR_MEMALLOCFAILURE};
  }
  platform::FreeGlobal(pd.hDevMode);
  platform::FreeGlobal(pd.hDevNames);
  pd.hDevMode = devMode;
  pd.hDevNames = devNames;
  if (printDialog) {
    // All pages leaves the range as offered, as the Windows dialog does.
    const DWORD choiceFlags = PD_PAGENUMS | PD_SELECTION;
    pd.Flags &= ~choiceFlags;
    if (!choice.allPages) {
      int32_t from = std::clamp(choice.fromPage, request.minPage, request.maxPage);
      pd.nFromPage = ToWord(from);
      pd.nToPage = ToWord(std::clamp(choice.toPage, from, request.maxPage));
      pd.Flags |= PD_PAGENUMS;
    }
  }
  if (pd.Flags & PD_RETURNDC) {
    pd.hDC = MakeQueueDc(*chosen, orientation, choice.copies, choice.collate);
  }
  return {TRUE, 0};
}

}  // namespace
}  // namespace tarnwick::cups

namespace tarnwick::platform {

DialogOutcome ReturnDefaultPrinter(PRINTDLGW& pd) { return cups::ReturnDefault(pd); }
DialogOutcome RunPrintDialog(PRINTDLGW& pd) { return cups::RunDialog(pd); }

}  // namespace tarnwick::platform
