// One Print-Job request carrying a whole document (print_request.h).
#include "platform/cups/print_request.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <cstring>
#include <new>

#include "platform/cups/queues.h"
#include "platform/cups/settings.h"

namespace tarnwick::cups {
namespace {

bool Successful(ipp_status_t status) { return status < IPP_STATUS_REDIRECTION_OTHER_SITE; }

// Whether the server lets this user print on the queue, asked before the
// document by a Validate-Job request, which servers guard as they guard
// Print-Job: the server answers a streamed request's want of credentials only
// once the whole document is sent, too late for libcups to send it again with
// them. Asked here, libcups answers with the credentials it finds by itself
// (the local peer's, its local certificate, a Kerberos ticket) and keeps them
// on the connection for the Print-Job; a password it would have to ask for is
// refused (settings.h), and the document fails before it starts. Any other
// answer (a server that does not know the operation, say) leaves the
// question to the Print-Job.
bool MayPrint(http_t* http, const std::string& printerUri, const std::string& resource) {
  ipp_t* request = ippNewRequest(IPP_OP_VALIDATE_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippDelete(cupsDoRequest(http, request, resource.c_str()));
  const ipp_status_t status = cupsLastError();
  return status != IPP_STATUS_ERROR_NOT_AUTHENTICATED &&
         status != IPP_STATUS_ERROR_NOT_AUTHORIZED && status != IPP_STATUS_ERROR_FORBIDDEN &&
         status != IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;
}

}  // namespace

std::unique_ptr<PrintRequest> PrintRequest::Open(const PrintTicket& ticket) {
  std::unique_ptr<PrintRequest> request(new (std::nothrow) PrintRequest());
  if (request == nullptr || !request->Start(ticket)) return nullptr;
  return request;
}

bool PrintRequest::Start(const PrintTicket& ticket) {
  const size_t slash = ticket.queue.find('/');
  const std::string queue = ticket.queue.substr(0, slash);
  const std::string instance = slash == std::string::npos ? "" : ticket.queue.substr(slash + 1);
  http_ = ConnectToServer();
  if (http_ == nullptr || !QueueExists(http_, queue)) return false;
  cups_dest_t* dest =
      cupsGetNamedDest(http_, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  if (dest == nullptr) return false;
  // The server would take the whole document before saying that the queue
  // refuses jobs: asked first.
  const char* accepting =
      cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
  char assembled[HTTP_MAX_URI];
  if (uri == nullptr) {
    httpAssembleURIf(HTTP_URI_CODING_ALL, assembled, sizeof assembled, "ipp", nullptr, "localhost",
                     ippPort(), "/printers/%s", queue.c_str());
    uri = assembled;
  }
  const std::string printerUri = uri;
  const bool refuses = accepting != nullptr && std::strcmp(accepting, "false") == 0;
  cupsFreeDests(1, dest);
  if (refuses) return false;

  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, printerUri.c_str(), scheme, sizeof scheme, user,
                      sizeof user, host, sizeof host, &port, resource,
                      sizeof resource) < HTTP_URI_STATUS_OK) {
    return false;
  }
  resource_ = resource;
  if (!MayPrint(http_, printerUri, resource_)) return false;

  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, ticket.title.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               ticket.format.c_str());
  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [name, value] : ticket.options)
    count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  cupsEncodeOptions2(request, count, options, IPP_TAG_OPERATION);
  cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
  cupsFreeOptions(count, options);
  // The body's length is not known: chunked transfer.
  const http_status_t status =
      cupsSendRequest(http_, request, resource_.c_str(), CUPS_LENGTH_VARIABLE);
  ippDelete(request);
  return status == HTTP_STATUS_CONTINUE;
}

PrintRequest::~PrintRequest() { Cut(); }

bool PrintRequest::Write(const char* data, size_t length) {
  if (failed_) return false;
  // An empty chunk is the body's end: the server would make a job of what it has.
  if (length == 0) return true;
  if (cupsWriteRequestData(http_, data, length) != HTTP_STATUS_CONTINUE) Cut();
  return !failed_;
}

bool PrintRequest::Finish() {
  if (failed_) return false;
  // The last chunk, then the answer.
  ipp_t* response = cupsGetResponse(http_, resource_.c_str());
  const bool made = response != nullptr && Successful(cupsLastError());
  if (made) {
    if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
      job_ = ippGetInteger(id, 0);
  }
  ippDelete(response);
  Cut();
  failed_ = !made;
  return made;
}

void PrintRequest::Cut() {
  failed_ = true;
  if (http_ == nullptr) return;
  // Shut first, so that closing writes nothing more (an encrypted
  // connection's farewell would wait on a server that stopped reading).
  shutdown(httpGetFd(http_), SHUT_RDWR);
  httpClose(http_);
  http_ = nullptr;
}

}  // namespace tarnwick::cups
