// A document on its way to a CUPS queue: one Print-Job request whose body,
// the document, is streamed with chunked transfer as the encoder writes it.
//
// The server spools the body while it arrives and makes the job only from a
// whole request, once the last chunk is in: a request that is cut (the
// connection closed before Finish, by Cut, this object's end, the process's
// end, a crash or a kill; or the server stopped, restarted or replaced
// meanwhile) leaves no job on the server and no spooled file, whatever the
// server does later. So no job is ever left queued or held for want of its
// document, and nothing needs to be cancelled or remembered.
//
// The cost: the job appears in the queue only when the document is whole
// (Finish), and a queue that refuses the document (its format, say) says so
// only then. A queue that does not accept jobs is refused at Open, and so is
// a user whom the server does not let print there (asked first, so that the
// credentials libcups finds by itself go with the request).
//
// Every wait is bounded by TARNWICK_CUPS_TIMEOUT (settings.h). Once one has
// run out, or the connection broke, the request is cut at once and every
// later call answers false without waiting: one request costs at most one
// such wait.
//
// The request knows nothing of the document's encoding: the encoder writes
// the document-format it names through Write (ByteSink).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cups/pdf_writer.h"

typedef struct _http_s http_t;

namespace tarnwick::cups {

struct PrintTicket {
  std::string queue;   // "queue" or "queue/instance"
  std::string title;   // the job's name
  std::string format;  // the document's MIME type, e.g. "application/pdf"
  std::vector<std::pair<std::string, std::string>> options;  // job attributes, as lp -o
};

class PrintRequest : public ByteSink {
 public:
  // Connects, checks that the queue exists and accepts jobs, and sends the
  // request's header; null when any of it fails.
  static std::unique_ptr<PrintRequest> Open(const PrintTicket& ticket);
  ~PrintRequest() override;  // cuts a request not finished
  PrintRequest(const PrintRequest&) = delete;
  PrintRequest& operator=(const PrintRequest&) = delete;

  // The next bytes of the document; false once the request failed.
  bool Write(const char* data, size_t length) override;
  // Ends the body and waits for the server's answer: true when it made the
  // job (JobId), false otherwise, with no job made.
  bool Finish();
  // Closes the connection mid-request: the server makes no job of it.
  void Cut();

  bool Failed() const { return failed_; }
  int JobId() const { return job_; }

 private:
  PrintRequest() = default;
  bool Start(const PrintTicket& ticket);

  http_t* http_ = nullptr;
  std::string resource_;  // the queue's path on the server, "/printers/NAME"
  bool failed_ = false;
  int job_ = 0;
};

}  // namespace tarnwick::cups
