// One document on a CUPS queue: the band PDF (pdf_writer.h) or, for a
// printer that takes raster and not PDF, the raster of the pages
// (document_format.h, raster_writer.h), streamed as one Print-Job request
// (print_request.h), titled with the document's name.
//
// Create opens the request, so that a queue that is gone or refuses jobs
// fails there. Nothing of the PDF is sent until a page draws or ends: then
// the PDF starts and every image goes into it as it is drawn, each page's
// content and page object when the page ends. Finish ends the PDF and the
// request and reports whether the server made the job. A document without a
// finished page, one that is dropped unfinished (the destructor), and one
// that has failed are cut off: the server makes no job of them.
//
// Once anything of the document failed (a wait on the server ran out, the
// connection broke, an image was lost) the document has failed: the request
// is cut at once, and every later call answers false without waiting.
//
// The job asks for the queue's own resolution (the PPD option Resolution) and
// no scaling, so that every image pixel lands on whole device pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/cups/document_format.h"
#include "platform/cups/pdf_writer.h"
#include "platform/cups/print_request.h"
#include "platform/cups/queues.h"

namespace tarnwick::cups {

// An open printer: the queue, its paper as chosen, and the page on it.
struct Printer {
  QueueSettings queue;
  Orientation orientation = Orientation::Portrait;
  int32_t copies = 1;
  bool collate = false;
  PageGeometry page;
};

class CupsJob {
 public:
  // The job, or null when the queue is gone, refuses jobs or the server
  // cannot be reached. The compressor (may be null: compressed on the calling
  // thread) outlives the job.
  static std::unique_ptr<CupsJob> Create(const Printer& printer, const std::string& title,
                                         Compressor* compressor);
  ~CupsJob();
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;

  bool StartPage();
  // Pixels of blue, green, red bytes, top row first, at device pixels `at`
  // of the printable area of the open page.
  void Draw(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
            const DeviceRect& at);
  bool EndPage();
  bool Finish();
  // The document has failed: nothing more of it is sent.
  bool Failed() const { return failed_; }

 private:
  CupsJob(const Printer& printer, Compressor* compressor);
  bool Begin();  // the document, once
  void Fail();

  Compressor* compressor_;
  PdfPageSetup setup_;
  std::unique_ptr<PrintRequest> request_;
  DocumentChoice document_;                 // the band PDF, or raster for a raster printer
  std::unique_ptr<DocumentWriter> writer_;  // the document's writer
  bool pageOpen_ = false;                   // between StartPage and EndPage
  bool pageBegun_ = false;                  // the open page is begun in the document
  bool failed_ = false;
};

}  // namespace tarnwick::cups
