// The print backend: what the print session and the band sink ask of the
// system they print on, in the library's own words.
//
// One backend is linked into each build: Win32 (platform/win32/: GDI and the
// common dialogs through platform/win32.h) on Windows and, on Linux, against
// the tests' Win32 stand-in; CUPS (platform/cups/: libcups, GTK 3 and a PDF
// writer of our own) in the Linux library that users get. The code above it
// (native/, band/) never names a Win32 or CUPS type.
//
// Every function runs on the calling thread with the session lock held (one
// call into the library at a time), and reports by its result only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/block_allocator.h"

namespace tarnwick {

// The chosen printer's printable area and resolution.
struct PageMetrics {
  int32_t horzRes;     // printable width, device pixels
  int32_t vertRes;     // printable height, device pixels
  int32_t logPixelsX;  // pixels per inch across the paper feed
  int32_t logPixelsY;  // pixels per inch along the paper feed
};

enum class DialogKind : int32_t { PageSetup = 1, Print = 2 };

// What a printer dialog answered.
struct DialogAnswer {
  enum class Result { Confirmed, Cancelled, Failed };
  Result result = Result::Failed;
  // The dialog's choice (printer, paper, orientation) replaced the printer:
  // whatever was open on the previous one (a document, a page) is gone with
  // it. Set whenever the dialog was confirmed, whether or not the new
  // printer could be opened.
  bool printerReplaced = false;
  // The print dialog's pages, first and last (1-based), once confirmed.
  int32_t fromPage = 0;
  int32_t toPage = 0;
};

// A finished band, already cut to what lies on the printable area.
struct BandPiece {
  int32_t srcX, srcY;           // first band pixel
  int32_t srcWidth, srcHeight;  // band pixels
  int32_t dstX, dstY;           // first device pixel, on the printable area
  int32_t dstWidth, dstHeight;  // device pixels: the band pixels times magnify, or
                                // fewer for a band pixel that the edge cuts
};

struct FinishedBand {
  const uint8_t* top;  // the band's top row: blue, green, red bytes a pixel
  ptrdiff_t rowStep;   // bytes from a row to the one below it (may be negative)
  int32_t width;       // pixels of each row
  int32_t rows;        // rows that hold the image
  // The whole-number factor that each band pixel is drawn at; `plainCopy`
  // when the band goes on at its own size as a copy, not a stretch.
  int32_t magnify;
  bool plainCopy;
  const BandPiece* pieces;  // in device order, rows of pieces top-down
  int pieceCount;           // 0 when nothing of the band is on the page
};

// The band's pixels, as the backend made them for the scaler to write into.
struct BandPixels {
  uint8_t* top;       // the top row
  ptrdiff_t rowStep;  // bytes from a row to the one below it
};

class PrinterBand;  // the backend's own band: memory the scaler writes into

namespace backend {

// The loader's attach (the backend's state and the session lock made
// ready) and detach, which the session calls holding the lock: the printer
// is closed and, when the library alone is unloaded (not the process
// ending), the lock is released and deleted. The session never waits for
// the lock at detach: when another thread is inside the library, what it
// holds is left to the process's end.
void Attach();
void Detach(bool processEnding);

// The session lock, recursive, made ready at attach.
void EnterSessionLock();
void LeaveSessionLock();
bool TryEnterSessionLock();  // false when another thread holds it

// The default printer, asked of the system at the first use after load
// (whatever the outcome, once), and opened on every use while it is not.
void UseDefaultPrinter();
bool HasPrinter();

// The print dialog (pages 1 to pageCount offered) or the page setup dialog.
// The first use of the printer through a dialog asks for the default
// printer first. The dialog's error box is the backend's to show.
DialogAnswer RunDialog(DialogKind kind, int32_t pageCount);

// The open printer's metrics, read anew; false without a printer.
bool ReadMetrics(PageMetrics* out);
// The open printer's name; false without one.
bool PrinterName(std::u16string* out);

// Documents and pages on the open printer. Each is called whether or not a
// printer is open: without one it answers false.
bool StartDocument(const char16_t* name, size_t length);
bool EndDocument();
bool StartPage();
bool EndPage();
// The open document can no longer print (the printer stopped taking it):
// its rows are refused from then on. False without a document.
bool DocumentFailed();

// A band of `width` x `rows` pixels for the open page; null, holding
// nothing, when it cannot be had.
PrinterBand* CreateBand(int32_t width, int32_t rows, BandPixels* pixels);
// Puts the finished band's pieces on the open page.
void DrawBand(PrinterBand& band, const FinishedBand& finished);
void ReleaseBand(PrinterBand* band);

// Memory for the page object and, zero-filled, for the scaler's buffers.
void* AllocatePage(size_t bytes);
void FreePage(void* block);
const BlockAllocator& ScalerMemory();

}  // namespace backend
}  // namespace tarnwick
