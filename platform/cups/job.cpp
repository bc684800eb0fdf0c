// A document as one CUPS job (job.h).
#include "platform/cups/job.h"

#include <cstdio>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "platform/cups/job_options.h"
#include "platform/cups/queues.h"
#include "platform/cups/settings.h"

namespace tarnwick::cups {
namespace {

// The job's attributes: the user's choices that leave the page as it is
// (job_options.h), then the queue's resolution and paper, no scaling, the copies.
std::vector<std::pair<std::string, std::string>> JobOptions(const Printer& printer) {
  std::vector<std::pair<std::string, std::string>> options = printer.queue.userOptions;
  options.emplace_back("print-scaling", "none");
  // The queue's own resolution, across and along the feed, whichever way the page lies.
  const QueueSettings& q = printer.queue;
  options.emplace_back("Resolution", q.dpiX == q.dpiY ? std::to_string(q.dpiX) + "dpi"
                                                      : std::to_string(q.dpiX) + "x" +
                                                            std::to_string(q.dpiY) + "dpi");
  const std::string& media = q.paper.jobMedia.empty() ? q.paper.name : q.paper.jobMedia;
  if (!media.empty()) options.emplace_back("media", media);
  if (printer.copies > 1) {
    options.emplace_back("copies", std::to_string(printer.copies));
    options.emplace_back("multiple-document-handling",
                         printer.collate ? "separate-documents-collated-copies"
                                         : "separate-documents-uncollated-copies");
  }
  return options;
}

// The printer itself answers in this time or its queue gets PDF.
constexpr int32_t kPrinterSeconds = 5;

// The document for the queue, from its PPD and, for a raster printer, the
// printer's own attributes; why a raster printer gets PDF is told once a
// queue and process. Nothing when the server did not answer: a wait on it
// has run out, and the document fails without another.
std::optional<DocumentChoice> ChooseFor(const Printer& printer) {
  const std::string queue = printer.queue.name.substr(0, printer.queue.name.find('/'));
  QueueFormats formats;
  {
    ServerConnection server;
    formats = ReadQueueFormats(server.http, queue);
  }
  if (!formats.answered) return std::nullopt;
  const PrinterRaster raster = MayTakeRaster(formats)
                                   ? ReadPrinterRaster(printer.queue.uri, kPrinterSeconds)
                                   : PrinterRaster{};
  const DocumentChoice choice =
      ChooseDocument(formats, raster, printer.queue.dpiX, printer.queue.dpiY);
  static std::set<std::string> told;
  if (!choice.reason.empty() && told.insert(queue).second)
    std::fprintf(stderr, "tarnwick: %s gets PDF: %s\n", queue.c_str(), choice.reason.c_str());
  return choice;
}

}  // namespace

CupsJob::CupsJob(const Printer& printer, Compressor* compressor) : compressor_(compressor) {
  setup_.paperWidth = printer.queue.paper.width;
  setup_.paperHeight = printer.queue.paper.length;
  setup_.turned = printer.orientation == Orientation::Landscape;
  setup_.dpiX = printer.page.dpiX;
  setup_.dpiY = printer.page.dpiY;
  setup_.offsetX = printer.page.offsetX;
  setup_.offsetY = printer.page.offsetY;
}

// Dropped unfinished: cut off.
CupsJob::~CupsJob() { Fail(); }

std::unique_ptr<CupsJob> CupsJob::Create(const Printer& printer, const std::string& title,
                                         Compressor* compressor) {
  std::unique_ptr<CupsJob> job(new (std::nothrow) CupsJob(printer, compressor));
  if (job == nullptr) return nullptr;
  PrintTicket ticket;
  ticket.queue = printer.queue.name;
  ticket.title = JobName(title);
  std::optional<DocumentChoice> document = ChooseFor(printer);
  if (!document) return nullptr;
  job->document_ = *document;
  ticket.format = MimeType(job->document_.kind);
  ticket.options = JobOptions(printer);
  // Raster pages are written one-sided, whatever the queue's sides default.
  if (job->document_.kind != DocumentKind::Pdf) ticket.options.emplace_back("sides", "one-sided");
  job->request_ = PrintRequest::Open(ticket);
  if (job->request_ == nullptr) return nullptr;
  return job;
}

bool CupsJob::Begin() {
  if (failed_) return false;
  if (writer_ != nullptr) return true;
  writer_ = MakeDocumentWriter(document_, *request_, compressor_, CompressionLevel());
  if (writer_ == nullptr || !writer_->Begin()) {
    Fail();
    return false;
  }
  return true;
}

void CupsJob::Fail() {
  failed_ = true;
  pageOpen_ = false;
  writer_.reset();
  if (request_ != nullptr) request_->Cut();
}

bool CupsJob::StartPage() {
  if (failed_) return false;
  pageOpen_ = true;
  pageBegun_ = false;
  return true;
}

void CupsJob::Draw(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                   const DeviceRect& at) {
  if (!pageOpen_ || failed_) return;
  if (!pageBegun_) {
    if (!Begin() || !writer_->BeginPage(setup_)) {
      Fail();
      return;
    }
    pageBegun_ = true;
  }
  if (!writer_->DrawImage(top, rowStep, width, height, at) || request_->Failed()) Fail();
}

bool CupsJob::EndPage() {
  if (failed_ || !pageOpen_) return false;
  pageOpen_ = false;
  bool ok = pageBegun_ || (Begin() && writer_->BeginPage(setup_));
  ok = ok && writer_->EndPage() && !request_->Failed();
  pageBegun_ = false;
  if (!ok) Fail();
  return ok;
}

bool CupsJob::Finish() {
  if (failed_) return false;
  pageOpen_ = false;
  if (writer_ == nullptr || writer_->PagesEnded() == 0) {
    // Nothing to print: no job is made, and the document counts as printed.
    Fail();
    return true;
  }
  const bool whole = writer_->Finish() && !request_->Failed();
  writer_.reset();
  if (!whole) {
    Fail();
    return false;
  }
  const bool made = request_->Finish();
  failed_ = true;  // done with: nothing more goes into it
  return made;
}

}  // namespace tarnwick::cups
