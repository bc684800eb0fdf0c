// The CUPS backend (platform/print_backend.h): printers are CUPS queues,
// documents CUPS jobs of one PDF document each (job.h), the dialogs GTK 3's
// (dialogs.h).
//
// The backend's state lives in memory that nothing frees at the end of the
// process: a thread may still be inside the library (drawing a band, say)
// while the process's static destructors run, and what it uses must stay.
// Only a library unloaded alone, with no caller left, frees it.
#include <cups/cups.h>
#include <pthread.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "platform/cups/band_pieces.h"
#include "platform/cups/dialogs.h"
#include "platform/cups/job.h"
#include "platform/cups/queues.h"
#include "platform/cups/settings.h"
#include "platform/text.h"
#include "platform/print_backend.h"

namespace tarnwick {

// The band the scaler writes into: rows of blue, green, red bytes, top-down.
class PrinterBand {
 public:
  uint8_t* pixels = nullptr;
  ptrdiff_t rowStep = 0;
  int32_t width = 0;
  int32_t rows = 0;
};

namespace cups {
namespace {

struct State {
  // The PDF writer's compressing threads, made at the first document; they
  // outlive every job.
  std::unique_ptr<Compressor> compressor;
  bool defaultAsked = false;            // the default queue was asked for (once a load)
  std::optional<PrinterChoice> chosen;  // the printer to open: the default or a dialog's
  std::optional<Printer> printer;       // the open printer
  std::unique_ptr<CupsJob> job;         // the open document
};

// Trivially destructible: no static destructor touches either.
pthread_mutex_t g_lock;
State* g_state = nullptr;

State& S() { return *g_state; }

// The printer a choice names, with its page, or nothing when the queue is
// gone or its printable area is empty.
std::optional<Printer> Open(const PrinterChoice& choice) {
  std::optional<QueueSettings> queue = LookUpQueue(choice.queue, choice.paper);
  if (!queue) return std::nullopt;
  Printer printer;
  printer.queue = *queue;
  printer.orientation = choice.orientation;
  printer.copies = choice.copies;
  printer.collate = choice.collate;
  printer.page = GeometryFor(queue->paper, queue->dpiX, queue->dpiY,
                             choice.orientation == Orientation::Landscape);
  if (printer.page.width < 1 || printer.page.height < 1) return std::nullopt;
  return printer;
}

void AskDefaultOnce() {
  State& s = S();
  if (s.defaultAsked) return;
  s.defaultAsked = true;
  s.chosen = DefaultChoice();
}

// The open printer goes, and with it its document (cut off: no job).
void ClosePrinter() {
  State& s = S();
  s.job.reset();
  s.printer.reset();
}

void* AllocateZeroed(size_t bytes, void*) { return std::calloc(1, bytes); }
void FreeBlock(void* block, void*) { std::free(block); }
constexpr BlockAllocator kScalerMemory{AllocateZeroed, FreeBlock, nullptr};

}  // namespace
}  // namespace cups

namespace backend {

using cups::S;

void Attach() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cups::g_lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (cups::g_state == nullptr) cups::g_state = new (std::nothrow) cups::State();
  if (cups::g_state == nullptr) std::abort();  // no memory at load: nothing can work
}

void Detach(bool processEnding) {
  // The open document cannot be finished any more: it is cut off.
  cups::ClosePrinter();
  // At the end of the process the lock stays taken: no call may begin
  // after the detach. A library unloaded alone has no caller left.
  if (processEnding) return;
  delete cups::g_state;
  cups::g_state = nullptr;
  pthread_mutex_unlock(&cups::g_lock);
  pthread_mutex_destroy(&cups::g_lock);
}

void EnterSessionLock() { pthread_mutex_lock(&cups::g_lock); }
void LeaveSessionLock() { pthread_mutex_unlock(&cups::g_lock); }
bool TryEnterSessionLock() { return pthread_mutex_trylock(&cups::g_lock) == 0; }

void UseDefaultPrinter() {
  cups::AskDefaultOnce();
  cups::State& s = S();
  // A printer that could not be opened is tried again at every use.
  if (!s.printer && s.chosen) s.printer = cups::Open(*s.chosen);
}

bool HasPrinter() { return S().printer.has_value(); }

DialogAnswer RunDialog(DialogKind kind, int32_t pageCount) {
  cups::AskDefaultOnce();
  cups::State& s = S();
  const cups::ChoiceAnswer shown =
      cups::RunPrinterDialog(kind == DialogKind::Print, pageCount, s.chosen ? &*s.chosen : nullptr);
  DialogAnswer answer;
  switch (shown.outcome) {
    case cups::ChoiceAnswer::Outcome::Cancelled:
      answer.result = DialogAnswer::Result::Cancelled;
      return answer;
    case cups::ChoiceAnswer::Outcome::Failed: return answer;
    case cups::ChoiceAnswer::Outcome::Confirmed: break;
  }
  // The choice replaces the printer, whatever was open on it.
  answer.printerReplaced = true;
  answer.fromPage = shown.fromPage;
  answer.toPage = shown.toPage;
  cups::ClosePrinter();
  s.chosen = shown.choice;
  s.printer = cups::Open(shown.choice);
  if (!s.printer) {
    cups::ShowDialogError(kind == DialogKind::Print);
    return answer;
  }
  answer.result = DialogAnswer::Result::Confirmed;
  return answer;
}

bool ReadMetrics(PageMetrics* out) {
  const cups::State& s = S();
  if (!s.printer) return false;
  const cups::PageGeometry& g = s.printer->page;
  out->horzRes = g.width;
  out->vertRes = g.height;
  out->logPixelsX = g.dpiX;
  out->logPixelsY = g.dpiY;
  return true;
}

bool PrinterName(std::u16string* out) {
  const cups::State& s = S();
  if (!s.printer) return false;
  *out = Utf8ToUtf16(s.printer->queue.name);
  return true;
}

bool StartDocument(const char16_t* name, size_t length) {
  cups::State& s = S();
  if (!s.printer || s.job) return false;
  if (!s.compressor) {
    s.compressor.reset(new (std::nothrow)
                           cups::Compressor(cups::CompressionThreads(), cups::CompressionLevel()));
  }
  s.job = cups::CupsJob::Create(*s.printer, Utf16ToUtf8(std::u16string_view(name, length)),
                                s.compressor.get());
  return s.job != nullptr;
}

bool EndDocument() {
  cups::State& s = S();
  if (!s.job) return false;
  const bool printed = s.job->Finish();
  s.job.reset();
  return printed;
}

bool StartPage() {
  cups::State& s = S();
  return s.job && s.job->StartPage();
}

bool EndPage() {
  cups::State& s = S();
  return s.job && s.job->EndPage();
}

bool DocumentFailed() {
  const cups::State& s = S();
  return s.job && s.job->Failed();
}

PrinterBand* CreateBand(int32_t width, int32_t rows, BandPixels* pixels) {
  if (width < 1 || rows < 1) return nullptr;
  // Rows padded to 4 bytes, as a bitmap's are.
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  auto* band = new (std::nothrow) PrinterBand();
  if (band == nullptr) return nullptr;
  band->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(rows), rowBytes));
  if (band->pixels == nullptr) {
    delete band;
    return nullptr;
  }
  band->rowStep = static_cast<ptrdiff_t>(rowBytes);
  band->width = width;
  band->rows = rows;
  pixels->top = band->pixels;
  pixels->rowStep = band->rowStep;
  return band;
}

void DrawBand(PrinterBand& band, const FinishedBand& finished) {
  cups::State& s = S();
  if (!s.job || !s.printer) return;
  const cups::PageGeometry& page = s.printer->page;
  cups::ForEachPiece(finished, band.width, band.rows, page.width, page.height,
                     [&s](const cups::PieceImage& piece) {
                       s.job->Draw(piece.top, piece.rowStep, piece.width, piece.height, piece.at);
                     });
}

void ReleaseBand(PrinterBand* band) {
  if (band == nullptr) return;
  std::free(band->pixels);
  delete band;
}

void* AllocatePage(size_t bytes) { return std::malloc(bytes); }
void FreePage(void* block) { std::free(block); }
const BlockAllocator& ScalerMemory() { return cups::kScalerMemory; }

}  // namespace backend

}  // namespace tarnwick
