// How long the library waits for the CUPS server, and how it compresses.
//
// Every wait on the server is bounded: the name lookup and connecting, each
// request and its answer, and each write of a document's data (a server that
// stops reading would otherwise hold the writer for ever). The bound is
// TARNWICK_CUPS_TIMEOUT seconds (1 to 3600), read once; 30 by default.
#pragma once

#include <cstdint>

typedef struct _http_s http_t;

namespace tarnwick::cups {

int32_t TimeoutSeconds();

// A connection of our own to the server that CUPS_SERVER or the client
// configuration names (not the one a queue's URI names, which for "localhost"
// is the machine's own even when another server on it is meant), on which
// connecting and every later wait give up after `seconds`; null when the
// server cannot be reached in that time. A server that asks for a password
// gets none from the library (nothing is read from the terminal): the
// request is refused, with the reason on standard error.
http_t* ConnectToServer(int32_t seconds = TimeoutSeconds());

// The same to another host (a printer), encrypted or as the host asks.
http_t* ConnectToHost(const char* host, int port, bool encrypted,
                      int32_t seconds = TimeoutSeconds());

// Whether the connection is to a server of this machine (its local socket
// or a loopback address).
bool ServerIsLocal(http_t* http);

// The PDF writer's compression: worker threads and zlib's level.
int CompressionThreads();
int CompressionLevel();

}  // namespace tarnwick::cups
