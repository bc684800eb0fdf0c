// How long the library waits for the CUPS server, and how it compresses.
//
// Every wait on the server is bounded: connecting, each request and its
// answer, and each write of a document's data (a server that stops reading
// would otherwise hold the writer for ever). The bound is
// TARNWICK_CUPS_TIMEOUT seconds (1 to 3600), read once; 30 by default.
#pragma once

#include <cstdint>

typedef struct _http_s http_t;

namespace tarnwick::cups {

int32_t TimeoutSeconds();
int32_t TimeoutMilliseconds();
// Makes every later wait on the connection give up after TimeoutSeconds().
void BoundWaits(http_t* http);

// The PDF writer's compression: worker threads and zlib's level.
int CompressionThreads();
int CompressionLevel();

}  // namespace tarnwick::cups
