// Printer DCs of the platform over CUPS: CreateDCW for a CUPS queue, the
// DEVMODEW blocks that describe a queue's settings, the message box, and the
// platform's part of the unload report.
//
// A DC takes the queue's paper (the one the DEVMODEW names by its PWG name
// in dmFormName, else by its size, else the queue's default), its margins for
// that paper and the queue's own resolution; a resolution that the DEVMODEW
// asks for is not used, since the page is rendered and submitted at the
// queue's resolution. The driver and port names are not checked: a queue is
// known by its name alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/standin/win32/hooks.h"
#include "tests/standin/win32/text.h"
#include "platform/cups/cups_platform.h"
#include "platform/cups/gtk_print_dialogs.h"
#include "platform/cups/queues.h"

namespace tarnwick::cups {
namespace {

constexpr SHORT kUserPaper = 256;  // DMPAPER_USER

SHORT Tenths(int32_t hundredths) {
  return static_cast<SHORT>(std::min<int64_t>((int64_t{hundredths} + 5) / 10, 0x7FFF));
}

// The paper's Windows number, for the sizes that have one and that code may test for.
SHORT PaperNumber(const std::string& name) {
  if (name.rfind("iso_a4_", 0) == 0) return DMPAPER_A4;
  if (name.rfind("na_letter_", 0) == 0) return DMPAPER_LETTER;
  return kUserPaper;
}

}  // namespace

void FillDevMode(DEVMODEW& dm, const QueueSettings& queue, Orientation orientation, int32_t copies,
                 bool collate) {
  platform::ResetDevMode(dm, platform::Utf8ToUtf16(queue.name).value_or(u""));
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                DM_PRINTQUALITY | DM_COLOR | DM_YRESOLUTION | DM_COLLATE;
  dm.dmOrientation = orientation == Orientation::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm.dmPaperSize = PaperNumber(queue.paper.name);
  dm.dmPaperWidth = Tenths(queue.paper.width);
  dm.dmPaperLength = Tenths(queue.paper.length);
  dm.dmCopies = static_cast<SHORT>(std::clamp<int32_t>(copies, 1, 0x7FFF));
  dm.dmPrintQuality = static_cast<SHORT>(queue.dpiX);
  dm.dmYResolution = static_cast<SHORT>(queue.dpiY);
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmCollate = collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  // The form name carries the PWG name, which the paper's size alone may not
  // find again; a name too long for it is left out.
  if (!queue.paper.name.empty() && queue.paper.name.size() < CCHFORMNAME) {
    std::u16string form = platform::Utf8ToUtf16(queue.paper.name).value_or(u"");
    std::memcpy(dm.dmFormName, form.data(), form.size() * sizeof(WCHAR));
    dm.dmFields |= DM_FORMNAME;
  }
}

DevModeAsk ReadDevMode(const DEVMODEW* dm) {
  DevModeAsk ask;
  if (dm == nullptr) return ask;
  using platform::DevModeHas;
  if (DevModeHas(*dm, offsetof(DEVMODEW, dmOrientation), sizeof(SHORT), DM_ORIENTATION) &&
      dm->dmOrientation == DMORIENT_LANDSCAPE) {
    ask.orientation = Orientation::Landscape;
  }
  if (DevModeHas(*dm, offsetof(DEVMODEW, dmFormName), sizeof dm->dmFormName, DM_FORMNAME)) {
    std::u16string form;
    for (size_t i = 0; i < CCHFORMNAME && dm->dmFormName[i] != 0; ++i) form += dm->dmFormName[i];
    ask.paper.names.push_back(platform::Utf16ToUtf8(form));
  }
  if (DevModeHas(*dm, offsetof(DEVMODEW, dmPaperWidth), sizeof(SHORT), DM_PAPERWIDTH) &&
      DevModeHas(*dm, offsetof(DEVMODEW, dmPaperLength), sizeof(SHORT), DM_PAPERLENGTH) &&
      dm->dmPaperWidth > 0 && dm->dmPaperLength > 0) {
    ask.paper.width = dm->dmPaperWidth * 10;
    ask.paper.length = dm->dmPaperLength * 10;
  }
  if (DevModeHas(*dm, offsetof(DEVMODEW, dmCopies), sizeof(SHORT), DM_COPIES) && dm->dmCopies > 1) {
    ask.copies = dm->dmCopies;
  }
  if (DevModeHas(*dm, offsetof(DEVMODEW, dmCollate), sizeof(SHORT), DM_COLLATE)) {
    ask.collate = dm->dmCollate == DMCOLLATE_TRUE;
  }
  return ask;
}

HDC MakeQueueDc(const QueueSettings& queue, Orientation orientation, int32_t copies, bool collate) {
  platform::Dc dc;
  dc.copies = std::max<int32_t>(1, copies);
  dc.collate = collate;
  dc.queue = queue.name;
  dc.media = queue.paper.name;
  dc.landscape = orientation == Orientation::Landscape;
  dc.page = GeometryFor(queue.paper, queue.dpiX, queue.dpiY, dc.landscape);
  if (dc.page.width < 1 || dc.page.height < 1) return nullptr;
  return platform::AddPrinterDc(std::move(dc));
}

}  // namespace tarnwick::cups

namespace tarnwick::platform {

HDC CreatePrinterDc(LPCWSTR, LPCWSTR device, LPCWSTR, const DEVMODEW* devMode) {
  if (device == nullptr || *device == 0) return nullptr;
  cups::DevModeAsk ask = cups::ReadDevMode(devMode);
  std::optional<cups::QueueSettings> queue = cups::LookUpQueue(Utf16ToUtf8(device), ask.paper);
  return queue ? cups::MakeQueueDc(*queue, ask.orientation, ask.copies, ask.collate) : nullptr;
}

void ShowMessageBox(HWND owner, const std::string& caption, const std::string& text) {
  if (!cups::ShowGtkErrorBox(reinterpret_cast<uintptr_t>(owner), text, caption)) {
    std::fprintf(stderr, "[message box] %s: %s\n", caption.c_str(), text.c_str());
  }
}

std::string PlatformReport() {
  return "live.job=" + std::to_string(cups::LiveJobs()) + "\n" +
         "live.connection=" + std::to_string(cups::LiveConnections()) + "\n";
}

void ReleasePlatform() {}

}  // namespace tarnwick::platform
