// Looking a host's name up within a bound. The system's resolver waits as it
// likes (a name server that does not answer: 5 s a try, twice, for each one
// listed; mDNS for .local names), and a connection's own timeout only starts
// once the name is an address; so every name the library connects to is
// looked up here first, by glibc's asynchronous lookup, and given up after
// the wait.
#pragma once

#include <cstdint>

struct addrinfo;

namespace tarnwick::cups {

enum class Lookup { kFound, kNotFound, kNoAnswer };

// host's addresses for service (a port number) as getaddrinfo gives them,
// SOCK_STREAM, in *found (to be freed with freeaddrinfo); kNoAnswer when the
// resolver has not answered within milliseconds. A numeric address is read at
// once, without the resolver. A lookup given up on goes on in the resolver's
// thread; what it leaves is freed by a later lookup.
Lookup LookUpHost(const char* host, const char* service, int32_t milliseconds, addrinfo** found);

}  // namespace tarnwick::cups
