// Name lookups within a bound: names that the resolver gives, and a name
// server that takes the questions and never answers (SilentResolver, run by
// silent_resolver_test.sh in a mount namespace whose resolv.conf names
// TARNWICK_TEST_SILENT_RESOLVER): the lookup, a connection to the server and
// the printer's own attributes all give up within their wait.
#include "platform/cups/host_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/cups/connection.h"
#include "platform/cups/document_format.h"
#include "platform/cups/settings.h"

namespace tarnwick::cups {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsOf(const std::function<void()>& call) {
  const auto start = Clock::now();
  call();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(HostLookup, GivesTheResolversAddresses) {
  struct Case {
    const char* host;
    int family;  // of the first address
  } const cases[] = {{"127.0.0.1", AF_INET}, {"::1", AF_INET6}, {"localhost", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    addrinfo* found = nullptr;
    ASSERT_EQ(LookUpHost(c.host, "631", 5000, &found), Lookup::kFound);
    ASSERT_NE(found, nullptr);
    if (c.family != 0) {
      EXPECT_EQ(found->ai_family, c.family);
    }
    EXPECT_EQ(found->ai_socktype, SOCK_STREAM);
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_port), 631);
    freeaddrinfo(found);
  }
  addrinfo* found = nullptr;
  EXPECT_EQ(LookUpHost("no such host", "631", 5000, &found), Lookup::kNotFound);
  EXPECT_EQ(found, nullptr);
}

TEST(HostLookup, ConnectsToAnAddressThatTakesTheConnection) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  http_t* http = ConnectWithin("localhost", ntohs(address.sin_port), HTTP_ENCRYPTION_NEVER, 5);
  ASSERT_NE(http, nullptr);
  char host[256] = "";
  EXPECT_STREQ(httpGetHostname(http, host, sizeof host), "localhost");
  httpClose(http);
  close(listener);
}

class SilentResolver : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("TARNWICK_TEST_SILENT_RESOLVER");
    if (server == nullptr) GTEST_SKIP() << "no silent name server (silent_resolver_test.sh)";
    // Bound and never read: the questions wait in its queue, and nothing
    // tells the resolver that no one listens.
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    ASSERT_EQ(inet_pton(AF_INET, server, &address.sin_addr), 1);
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    if (socket_ >= 0) close(socket_);
  }
  int socket_ = -1;
};

TEST_F(SilentResolver, EveryWaitEndsWithinItsBound) {
  // The resolver itself would wait 30 s (the namespace's resolv.conf).
  for (int round = 0; round < 3; ++round) {
    addrinfo* found = nullptr;
    Lookup lookup = Lookup::kFound;
    const double lookupSeconds =
        SecondsOf([&] { lookup = LookUpHost("printserver.example", "631", 1000, &found); });
    EXPECT_EQ(lookup, Lookup::kNoAnswer);
    EXPECT_EQ(found, nullptr);
    EXPECT_LT(lookupSeconds, 5.0);
  }

  setenv("CUPS_SERVER", "printserver.example", 1);
  http_t* http = reinterpret_cast<http_t*>(1);
  EXPECT_LT(SecondsOf([&] { http = ConnectToServer(2); }), 6.0);
  EXPECT_EQ(http, nullptr);

  PrinterRaster printer;
  printer.read = true;
  EXPECT_LT(SecondsOf([&] { printer = ReadPrinterRaster("ipp://printer.example/ipp/print", 2); }),
            6.0);
  EXPECT_FALSE(printer.read);
}

TEST_F(SilentResolver, AnAddressNeedsNoResolver) {
  // Lookups given up on keep the resolver's threads (at most 20) until its
  // own timeout; an address written out still needs none of them.
  for (int i = 0; i < 24; ++i) {
    addrinfo* found = nullptr;
    const std::string host = "busy" + std::to_string(i) + ".example";
    EXPECT_EQ(LookUpHost(host.c_str(), "631", 50, &found), Lookup::kNoAnswer);
  }
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    addrinfo* found = nullptr;
    ASSERT_EQ(LookUpHost(host, "631", 1000, &found), Lookup::kFound);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_port), 631);
    freeaddrinfo(found);
  }
}

}  // namespace
}  // namespace tarnwick::cups
