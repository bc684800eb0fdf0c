// What each Linux platform adds to the shared model: its printers, its
// documents and its dialogs. The stand-in (tests/standin/) and the
// platform over CUPS (platform/cups/) each define every function below; a
// build links exactly one of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/standin/win32/model.h"

namespace tarnwick::platform {

// The part of a blit that reaches the page: destination pixels [x0, x1) x
// [y0, y1), inside the printable area, each of which takes the source pixel
// under its centre, inside the bitmap. The mapping is that of the whole blit
// rectangle (x, y, w, h) onto the source rectangle (sx, sy, sw, sh): a pure
// replication for integer ratios, nearest-neighbour otherwise.
struct BlitSpan {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t sx = 0, sy = 0, sw = 0, sh = 0;
  // (2 (d - x) + 1) < 2 w <= 2^32 and sw < 2^31, so the products fit 64 bits.
  int64_t SourceColumn(int64_t dx) const {
    return sx + ((2 * (dx - x) + 1) * sw) / (2 * int64_t{w});
  }
  int64_t SourceRow(int64_t dy) const { return sy + ((2 * (dy - y) + 1) * sh) / (2 * int64_t{h}); }
};

// A document of a printer DC, from StartDocW on: the platform's print job.
// Destroying it before Finish() abandons the job: nothing of it prints.
class Document {
 public:
  virtual ~Document() = default;
  virtual int32_t Job() const = 0;  // positive
  virtual bool StartPage() = 0;     // false: the page could not be started
  virtual void Draw(const Bitmap& source, const BlitSpan& span) = 0;
  // Sends the open page; `file` gets where it went when that is a file.
  virtual bool EndPage(std::string* file) = 0;
  virtual void DiscardPage() = 0;  // the open page, never printed
  virtual bool Finish() = 0;       // ends the job; false when it was refused
};

struct DialogOutcome {
  BOOL result = FALSE;
  DWORD error = 0;
};

// CreateDCW's work for a printer: a new printer DC (AddPrinterDc), or null.
HDC CreatePrinterDc(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* devMode);
// StartDocW's work: the document on `dc` (not yet in a document), or null
// when the job cannot be started.
std::unique_ptr<Document> StartDocument(Dc& dc, const std::u16string& name);
// PrintDlgW for a well-formed PRINTDLGW: with PD_RETURNDEFAULT, and without.
DialogOutcome ReturnDefaultPrinter(PRINTDLGW& pd);
DialogOutcome RunPrintDialog(PRINTDLGW& pd);
// MessageBoxW's box, answered with OK.
void ShowMessageBox(HWND owner, const std::string& caption, const std::string& text);
// Lines of the platform's own for the unload report, each ending in '\n'.
std::string PlatformReport();
// Frees the platform's own state at unload.
void ReleasePlatform();

}  // namespace tarnwick::platform
