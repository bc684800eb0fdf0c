// Connections to a CUPS server or a printer whose every wait is bounded,
// the name lookup included (host_lookup.h).
#pragma once

#include <cups/http.h>

#include <cstdint>

namespace tarnwick::cups {

// httpConnect2 to host and port with encryption: looking the name up and
// connecting give up after `seconds` together (the connection gets at least
// one second of them), every later wait on the connection after `seconds`.
// A local socket's path is connected to as it is. Null when the host cannot
// be reached in that time.
http_t* ConnectWithin(const char* host, int port, http_encryption_t encryption, int32_t seconds);

}  // namespace tarnwick::cups
