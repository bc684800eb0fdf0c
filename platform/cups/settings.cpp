// Waits and compression of the library over CUPS (settings.h).
#include "platform/cups/settings.h"

#include "platform/cups/connection.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tarnwick::cups {
namespace {

constexpr int32_t kDefaultTimeout = 30;
constexpr int32_t kMaxTimeout = 3600;
constexpr int kMaxThreads = 4;

int32_t ReadTimeout() {
  const char* text = std::getenv("TARNWICK_CUPS_TIMEOUT");
  if (text == nullptr || *text == 0) return kDefaultTimeout;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  if (*end != 0 || seconds < 1 || seconds > kMaxTimeout) return kDefaultTimeout;
  return static_cast<int32_t>(seconds);
}

// libcups asks this for a password when the server wants one and the
// credentials that libcups finds by itself (the local peer's or certificate,
// a Kerberos ticket) did not do. Without it libcups would read the terminal,
// for ever, with the session's lock held. No password is given: the request
// is refused, and the reason goes to standard error.
const char* NoPassword(const char*, http_t* http, const char*, const char* resource, void*) {
  char host[256] = "";
  if (http != nullptr) httpGetHostname(http, host, sizeof host);
  std::fprintf(stderr,
               "tarnwick: the CUPS server %s asked for a password for user %s (for %s); tarnwick "
               "gives none and asks nobody: the request is refused\n",
               host, cupsUser(), resource != nullptr ? resource : "/");
  return nullptr;
}

}  // namespace

int32_t TimeoutSeconds() {
  static const int32_t seconds = ReadTimeout();
  return seconds;
}

namespace {

http_t* Connect(const char* host, int port, http_encryption_t encryption, int32_t seconds) {
  // libcups keeps the callback per thread: it is set on every thread that connects.
  cupsSetPasswordCB2(NoPassword, nullptr);
  return ConnectWithin(host, port, encryption, seconds);
}

}  // namespace

http_t* ConnectToServer(int32_t seconds) {
  return Connect(cupsServer(), ippPort(), cupsEncryption(), seconds);
}

http_t* ConnectToHost(const char* host, int port, bool encrypted, int32_t seconds) {
  return Connect(host, port, encrypted ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED,
                 seconds);
}

bool ServerIsLocal(http_t* http) {
  http_addr_t* address = httpGetAddress(http);
  return address != nullptr && httpAddrLocalhost(address);
}

int CompressionThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores) - 1, 0, kMaxThreads);
}

int CompressionLevel() { return 1; }

}  // namespace tarnwick::cups
