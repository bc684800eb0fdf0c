// A document as one CUPS job (job.h).
#include "platform/cups/job.h"

#include <new>
#include <utility>

#include "platform/cups/job_options.h"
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
  ticket.format = "application/pdf";
  ticket.options = JobOptions(printer);
  job->request_ = PrintRequest::Open(ticket);
  if (job->request_ == nullptr) return nullptr;
  return job;
}

bool CupsJob::Begin() {
  if (failed_) return false;
  if (pdf_ != nullptr) return true;
  pdf_.reset(new (std::nothrow) PdfWriter(*request_, compressor_, CompressionLevel()));
  if (pdf_ == nullptr || !pdf_->Begin()) {
    Fail();
    return false;
  }
  return true;
}

void CupsJob::Fail() {
  failed_ = true;
  pageOpen_ = false;
  pdf_.reset();
  if (request_ != nullptr) request_->Cut();
}

bool CupsJob::StartPage() {
  if (failed_) return false;
  pageOpen_ = true;
  pdfPage_ = false;
  return true;
}

void CupsJob::Draw(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                   const DeviceRect& at) {
  if (!pageOpen_ || failed_) return;
  if (!pdfPage_) {
    if (!Begin() || !pdf_->BeginPage(setup_)) {
      Fail();
      return;
    }
    pdfPage_ = true;
  }
  if (!pdf_->DrawImage(top, rowStep, width, height, at) || request_->Failed()) Fail();
}

bool CupsJob::EndPage() {
  if (failed_ || !pageOpen_) return false;
  pageOpen_ = false;
  bool ok = pdfPage_ || (Begin() && pdf_->BeginPage(setup_));
  ok = ok && pdf_->EndPage() && !request_->Failed();
  pdfPage_ = false;
  if (!ok) Fail();
  return ok;
}

bool CupsJob::Finish() {
  if (failed_) return false;
  pageOpen_ = false;
  if (pdf_ == nullptr || pdf_->PagesEnded() == 0) {
    // Nothing to print: no job is made, and the document counts as printed.
    Fail();
    return true;
  }
  const bool whole = pdf_->Finish() && !request_->Failed();
  pdf_.reset();
  if (!whole) {
    Fail();
    return false;
  }
  const bool made = request_->Finish();
  failed_ = true;  // done with: nothing more goes into it
  return made;
}

}  // namespace tarnwick::cups
