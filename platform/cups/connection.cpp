// Bounded connections (connection.h).
#include "platform/cups/connection.h"

#include <netdb.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cups/host_lookup.h"

namespace tarnwick::cups {
namespace {

// Monotonic, so that setting the system clock cannot stretch or cut a deadline.
int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// libcups asks this when a wait has lasted the timeout: 0 gives up.
int GiveUp(http_t*, void*) { return 0; }

// The addresses as libcups keeps them (httpAddrFreeList frees them).
http_addrlist_t* AddressList(const addrinfo* found) {
  http_addrlist_t* first = nullptr;
  // Points at the link to fill next, which keeps the addresses in the order the lookup gave them.
  http_addrlist_t** next = &first;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
        a->ai_addrlen > sizeof(http_addr_t))
      continue;
    auto* entry = static_cast<http_addrlist_t*>(std::calloc(1, sizeof(http_addrlist_t)));
    // Out of memory, the addresses gathered so far still serve; with none the result is null.
    if (entry == nullptr) break;
    std::memcpy(&entry->addr, a->ai_addr, a->ai_addrlen);
    *next = entry;
    next = &entry->next;
  }
  return first;
}

}  // namespace

http_t* ConnectWithin(const char* host, int port, http_encryption_t encryption, int32_t seconds) {
  if (host == nullptr || *host == 0) return nullptr;
  const int64_t deadline = NowMs() + int64_t{seconds} * 1000;
  http_addrlist_t* addresses = nullptr;
  if (host[0] != '/') {
    addrinfo* found = nullptr;
    if (LookUpHost(host, std::to_string(port).c_str(), seconds * 1000, &found) != Lookup::kFound)
      return nullptr;
    addresses = AddressList(found);
    freeaddrinfo(found);
    // Given a null list, httpConnect2 would look the name up itself, outside the time limit.
    if (addresses == nullptr) return nullptr;
  }
  // With seconds 10, a lookup of 7 s leaves 3000 ms for connecting; one of 9.8 s leaves 1000, not
  // 200, so the whole call may run up to a second over.
  const int left = static_cast<int>(std::max<int64_t>(deadline - NowMs(), 1000));
  http_t* http = httpConnect2(host, port, addresses, AF_UNSPEC, encryption, 1, left, nullptr);
  httpAddrFreeList(addresses);
  if (http != nullptr) httpSetTimeout(http, seconds, GiveUp, nullptr);
  return http;
}

}  // namespace tarnwick::cups
