// A bounded look at the X display before GTK opens it (display_probe.h).
#include "platform/cups/display_probe.h"

#include "platform/cups/host_lookup.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarnwick::cups {
namespace {

enum class Reached { Answered, Silent, NoConnection };

int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits until fd is ready for events or the deadline passes.
bool WaitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Connects (non-blocking), sends the connection setup, and waits for its
// first reply byte, all before the deadline.
Reached Talk(int family, const sockaddr* address, socklen_t length, int64_t deadline) {
  const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Reached::NoConnection;
  Reached reached = Reached::NoConnection;
  bool connected = connect(fd, address, length) == 0;
  if (!connected && errno == EINPROGRESS) {
    if (WaitFor(fd, POLLOUT, deadline)) {
      int error = 0;
      socklen_t size = sizeof error;
      connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    } else {
      reached = Reached::Silent;  // not even the connection within the wait
    }
  }
  if (connected) {
    // Little-endian byte order, protocol 11.0, no authorisation.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    reached = Reached::Silent;
    if (send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup) &&
        WaitFor(fd, POLLIN, deadline)) {
      unsigned char status = 0;
      // A reply byte, or the server closing: either way it answered.
      const ssize_t n = recv(fd, &status, 1, 0);
      reached = n >= 0 ? Reached::Answered : Reached::NoConnection;
    }
  }
  close(fd);
  return reached;
}

Reached Local(const std::string& path, bool abstract, int64_t deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return Reached::NoConnection;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + !abstract);
  return Talk(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// The first address of host that takes the connection; a name the resolver
// does not give within the wait is a display that does not answer.
Reached Tcp(const std::string& host, int port, int64_t deadline) {
  addrinfo* found = nullptr;
  const Lookup lookup = LookUpHost(host.c_str(), std::to_string(port).c_str(),
                                   static_cast<int32_t>(deadline - NowMs()), &found);
  if (lookup == Lookup::kNoAnswer) return Reached::Silent;
  if (lookup == Lookup::kNotFound) return Reached::NoConnection;
  Reached reached = Reached::NoConnection;
  for (addrinfo* a = found; a != nullptr && reached == Reached::NoConnection; a = a->ai_next)
    reached = Talk(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
  freeaddrinfo(found);
  return reached;
}

DisplayProbe Verdict(Reached reached) {
  // No connection at all is for Xlib to find and report at once.
  return reached == Reached::Silent ? DisplayProbe::Silent : DisplayProbe::Answers;
}

}  // namespace

DisplayProbe ProbeDisplay(const char* display, int timeoutMs) {
  if (display == nullptr || *display == 0) return DisplayProbe::NotUnderstood;
  std::string name = display;
  std::string protocol;
  if (name[0] != '/') {
    if (const size_t slash = name.find('/'); slash != std::string::npos) {
      protocol = name.substr(0, slash);
      name = name.substr(slash + 1);
    }
  }
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos) return DisplayProbe::NotUnderstood;
  std::string host = name.substr(0, colon);
  if (!host.empty() && host.back() == ':') return DisplayProbe::NotUnderstood;  // DECnet
  const std::string rest = name.substr(colon + 1);
  char* end = nullptr;
  const long number = std::strtol(rest.c_str(), &end, 10);
  if (end == rest.c_str() || (*end != 0 && *end != '.') || number < 0 || number > 59535)
    return DisplayProbe::NotUnderstood;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);  // an IPv6 address

  const int64_t deadline = NowMs() + timeoutMs;
  if (display[0] == '/') return Verdict(Local(host, false, deadline));
  if (protocol.empty() || protocol == "unix") {
    if (host.empty() || host == "unix" || protocol == "unix") {
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      Reached reached = Local(path, true, deadline);
      if (reached == Reached::NoConnection) reached = Local(path, false, deadline);
      if (reached != Reached::NoConnection || protocol == "unix" || host == "unix")
        return Verdict(reached);
      return Verdict(Tcp("localhost", 6000 + static_cast<int>(number), NowMs() + timeoutMs));
    }
  } else if (protocol != "tcp" && protocol != "inet" && protocol != "inet6") {
    return DisplayProbe::NotUnderstood;
  }
  return Verdict(Tcp(host, 6000 + static_cast<int>(number), deadline));
}

}  // namespace tarnwick::cups
