// A document as one CUPS job (job.h).
#include "platform/cups/job.h"

#include <cups/cups.h>

#include <algorithm>
#include <new>
#include <utility>

#include "platform/cups/job_notes.h"
#include "platform/cups/job_options.h"
#include "platform/cups/leftover_jobs.h"
#include "platform/cups/settings.h"

namespace tarnwick::cups {
namespace {

bool Successful(ipp_status_t status) { return status < IPP_STATUS_REDIRECTION_OTHER_SITE; }

std::pair<std::string, std::string> QueueAndInstance(const std::string& name) {
  const size_t slash = name.find('/');
  if (slash == std::string::npos) return {name, ""};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

}  // namespace

CupsJob::CupsJob(const Printer& printer, std::string title, Compressor* compressor)
    : printer_(printer), title_(JobName(title)), compressor_(compressor) {
  setup_.paperWidth = printer.queue.paper.width;
  setup_.paperHeight = printer.queue.paper.length;
  setup_.turned = printer.orientation == Orientation::Landscape;
  setup_.dpiX = printer.page.dpiX;
  setup_.dpiY = printer.page.dpiY;
  setup_.offsetX = printer.page.offsetX;
  setup_.offsetY = printer.page.offsetY;
}

CupsJob::~CupsJob() { Abandon(); }

std::unique_ptr<CupsJob> CupsJob::Create(const Printer& printer, const std::string& title,
                                         Compressor* compressor) {
  CancelKeptJobs();  // what an earlier document could not cancel
  std::unique_ptr<CupsJob> job(new (std::nothrow) CupsJob(printer, title, compressor));
  if (job == nullptr || !job->Connect()) return nullptr;
  return job;
}

bool CupsJob::Connect() {
  auto [queue, instance] = QueueAndInstance(printer_.queue.name);
  {
    ServerConnection server;
    if (server.http == nullptr || !QueueExists(server.http, queue)) return false;
    dest_ =
        cupsGetNamedDest(server.http, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  }
  if (dest_ == nullptr) return false;
  // The server that listed the queue takes its job.
  http_ = ConnectToServer();
  if (http_ == nullptr) return false;
  info_ = cupsCopyDestInfo(http_, dest_);
  if (info_ == nullptr) return false;

  cups_option_t* options = nullptr;
  int count = AddUserOptions(*dest_, 0, &options);
  count = cupsAddOption("print-scaling", "none", count, &options);
  // The queue's own resolution, across and along the feed, whichever way the page lies.
  const QueueSettings& q = printer_.queue;
  const std::string resolution =
      q.dpiX == q.dpiY ? std::to_string(q.dpiX) + "dpi"
                       : std::to_string(q.dpiX) + "x" + std::to_string(q.dpiY) + "dpi";
  count = cupsAddOption("Resolution", resolution.c_str(), count, &options);
  const Paper& paper = printer_.queue.paper;
  const std::string& media = paper.jobMedia.empty() ? paper.name : paper.jobMedia;
  if (!media.empty()) count = cupsAddOption("media", media.c_str(), count, &options);
  if (printer_.copies > 1) {
    count = cupsAddOption("copies", std::to_string(printer_.copies).c_str(), count, &options);
    count = cupsAddOption("multiple-document-handling",
                          printer_.collate ? "separate-documents-collated-copies"
                                           : "separate-documents-uncollated-copies",
                          count, &options);
  }
  const ipp_status_t status =
      cupsCreateDestJob(http_, dest_, info_, &job_, title_.c_str(), count, options);
  cupsFreeOptions(count, options);
  if (!Successful(status) || job_ <= 0) {
    job_ = 0;
    return false;
  }
  NoteOpenJob(queue.c_str(), job_);  // for the next process, should this one be killed
  return true;
}

bool CupsJob::Begin() {
  if (pdf_ != nullptr) return !pdf_->Failed() && !sendFailed_;
  if (job_ == 0 || failed_) return false;
  const http_status_t status = cupsStartDestDocument(http_, dest_, info_, job_, title_.c_str(),
                                                     CUPS_FORMAT_PDF, 0, nullptr, 1);
  if (status != HTTP_STATUS_CONTINUE) {
    failed_ = true;
    return false;
  }
  pdf_.reset(new (std::nothrow) PdfWriter(*this, compressor_, CompressionLevel()));
  if (pdf_ == nullptr) {
    // The request is open with nothing in it: it goes with the connection.
    sendFailed_ = failed_ = true;
    return false;
  }
  return pdf_->Begin();
}

bool CupsJob::Write(const char* data, size_t length) {
  if (sendFailed_) return false;
  if (cupsWriteRequestData(http_, data, length) != HTTP_STATUS_CONTINUE) sendFailed_ = true;
  return !sendFailed_;
}

bool CupsJob::StartPage() {
  if (job_ == 0) return false;
  pageOpen_ = true;
  pdfPage_ = false;
  drawFailed_ = false;
  return true;
}

void CupsJob::Draw(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                   const DeviceRect& at) {
  if (!pageOpen_ || drawFailed_) return;
  if (!pdfPage_) {
    if (!Begin() || !pdf_->BeginPage(setup_)) {
      drawFailed_ = true;
      return;
    }
    pdfPage_ = true;
  }
  if (!pdf_->DrawImage(top, rowStep, width, height, at)) drawFailed_ = true;
}

bool CupsJob::EndPage() {
  if (job_ == 0 || !pageOpen_) return false;
  pageOpen_ = false;
  bool ok = !drawFailed_;
  if (ok && !pdfPage_) ok = Begin() && pdf_->BeginPage(setup_);
  ok = ok && pdf_->EndPage() && !sendFailed_;
  pdfPage_ = false;
  if (!ok) failed_ = true;
  return ok;
}

bool CupsJob::Finish() {
  if (job_ == 0) return false;
  pageOpen_ = false;
  if (pdf_ == nullptr || pdf_->PagesEnded() == 0) {
    // Nothing to print: the job goes (and a request begun is cut off), and
    // the document counts as printed unless a page was lost.
    Abandon();
    return !failed_;
  }
  bool ok = pdf_->Finish() && !sendFailed_;
  pdf_.reset();
  const ipp_status_t status = cupsFinishDestDocument(http_, dest_, info_);
  ok = ok && !failed_ && Successful(status);
  if (!ok) {
    // A refused or cut-off document leaves its job waiting for one: the
    // job goes.
    Abandon();
    return false;
  }
  ForgetJob(job_);
  job_ = 0;
  Close();
  return ok;
}

void CupsJob::Abandon() {
  // A request still open is cut off with its connection (the server drops
  // what it got), and the job is cancelled on a connection of its own, which
  // a connection that timed out or broke could not carry.
  sendFailed_ = true;
  pdf_.reset();
  Close();
  if (job_ != 0) {
    // A server that cannot be asked now (restarting, say) is asked later.
    CancelJob(QueueAndInstance(printer_.queue.name).first.c_str(), job_);
    job_ = 0;
  }
}

void CupsJob::Close() {
  if (info_ != nullptr) cupsFreeDestInfo(info_);
  info_ = nullptr;
  if (http_ != nullptr) httpClose(http_);
  http_ = nullptr;
  if (dest_ != nullptr) cupsFreeDests(1, dest_);
  dest_ = nullptr;
}

}  // namespace tarnwick::cups
