// One document on a CUPS queue: a CUPS job and its one document, the band
// PDF or, for a printer that takes raster and not PDF, the raster of the
// pages (document_format.h).
//
// Create makes the job (titled with the document's name), so that a queue
// that refuses jobs fails there. Nothing is sent until a page draws or ends:
// then the job's PDF document starts and every image goes into it as it is
// drawn (pdf_writer.h), each page's content and page object when the page
// ends. Finish ends the PDF and the request and reports whether the server
// took the document; a document without a finished page cancels its job,
// since there is nothing to print, and so does a job that is dropped
// unfinished (the destructor). The job asks for the queue's own resolution
// (the PPD option Resolution) and no scaling, so that every image pixel lands
// on whole device pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/cups/document_format.h"
#include "platform/cups/pdf_writer.h"
#include "platform/cups/queues.h"

typedef struct cups_dest_s cups_dest_t;
typedef struct _cups_dinfo_s cups_dinfo_t;

namespace tarnwick::cups {

// An open printer: the queue, its paper as chosen, and the page on it.
struct Printer {
  QueueSettings queue;
  Orientation orientation = Orientation::Portrait;
  int32_t copies = 1;
  bool collate = false;
  PageGeometry page;
};

class CupsJob : public ByteSink {
 public:
  // The job, or null when the queue is gone or refuses it. The compressor
  // (may be null: compressed on the calling thread) outlives the job.
  static std::unique_ptr<CupsJob> Create(const Printer& printer, const std::string& title,
                                         Compressor* compressor);
  ~CupsJob() override;
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;

  int Id() const { return job_; }
  bool StartPage();
  // Pixels of blue, green, red bytes, top row first, at device pixels `at`
  // of the printable area of the open page.
  void Draw(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
            const DeviceRect& at);
  bool EndPage();
  bool Finish();

  bool Write(const char* data, size_t length) override;

 private:
  CupsJob(const Printer& printer, std::string title, Compressor* compressor);
  bool Connect();
  bool Begin();  // the document, once
  void Abandon();
  void Close();

  Printer printer_;
  std::string title_;
  Compressor* compressor_;
  PdfPageSetup setup_;
  cups_dest_t* dest_ = nullptr;
  http_t* http_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int job_ = 0;
  DocumentChoice document_;              // the band PDF, or raster for a raster printer
  std::unique_ptr<DocumentWriter> pdf_;  // the document's writer
  bool pageOpen_ = false;                // between StartPage and EndPage
  bool pdfPage_ = false;                 // the open page is begun in the PDF
  bool drawFailed_ = false;              // an image of the open page was lost
  bool sendFailed_ = false;              // the server stopped taking the document
  bool failed_ = false;                  // a page was lost: the document is not whole
};

}  // namespace tarnwick::cups
