// Name lookups within a bound (host_lookup.h).
#include "platform/cups/host_lookup.h"

#include <netdb.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace tarnwick::cups {
namespace {

// One asynchronous lookup: the resolver's thread reads and writes it until it
// is done, so it lives on the heap until then.
struct Request {
  std::string host;
  std::string service;
  addrinfo hints{};
  gaicb control{};
};

// Lookups given up on while the resolver still had them.
std::mutex abandonedLock;
std::vector<Request*> abandoned;

void Release(Request* request) {
  if (request->control.ar_result != nullptr) freeaddrinfo(request->control.ar_result);
  delete request;
}

void ReleaseFinished() {
  std::lock_guard<std::mutex> hold(abandonedLock);
  auto done = std::remove_if(abandoned.begin(), abandoned.end(), [](Request* request) {
    if (gai_error(&request->control) == EAI_INPROGRESS) return false;
    Release(request);
    return true;
  });
  abandoned.erase(done, abandoned.end());
}

int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

Lookup LookUpHost(const char* host, const char* service, int32_t milliseconds, addrinfo** found) {
  *found = nullptr;
  ReleaseFinished();
  // An address written out asks no name server: it is read here, at once, and
  // does not wait in the resolver's queue behind lookups given up on (its
  // threads are few and stay with a name server that does not answer).
  addrinfo numeric{};
  numeric.ai_socktype = SOCK_STREAM;
  numeric.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  if (getaddrinfo(host, service, &numeric, found) == 0) return Lookup::kFound;
  *found = nullptr;
  auto* request = new (std::nothrow) Request;
  if (request == nullptr) return Lookup::kNotFound;
  request->host = host;
  request->service = service;
  request->hints.ai_socktype = SOCK_STREAM;
  request->control.ar_name = request->host.c_str();
  request->control.ar_service = request->service.c_str();
  request->control.ar_request = &request->hints;
  gaicb* list[1] = {&request->control};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    delete request;
    return Lookup::kNotFound;
  }
  const int64_t deadline = NowMs() + std::max<int32_t>(milliseconds, 0);
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (gai_error(&request->control) != EAI_INPROGRESS || left <= 0) break;
    const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
    gai_suspend(list, 1, &wait);  // wakes early on a signal or once done: the loop looks again
  }
  const int status = gai_error(&request->control);
  if (status == EAI_INPROGRESS) {
    if (gai_cancel(&request->control) == EAI_NOTCANCELED) {
      std::lock_guard<std::mutex> hold(abandonedLock);
      abandoned.push_back(request);
    } else {
      Release(request);
    }
    return Lookup::kNoAnswer;
  }
  if (status != 0) {
    Release(request);
    return Lookup::kNotFound;
  }
  *found = request->control.ar_result;
  request->control.ar_result = nullptr;
  delete request;
  return Lookup::kFound;
}

}  // namespace tarnwick::cups
