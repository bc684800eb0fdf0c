// Inside the platform over CUPS: what its files share. Not for use outside
// platform/cups/.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/standin/win32/model.h"
#include "platform/cups/queues.h"

namespace tarnwick::cups {

// What a DEVMODEW asks for.
struct DevModeAsk {
  PaperRequest paper;
  Orientation orientation = Orientation::Portrait;
  int32_t copies = 1;
  bool collate = false;
};
DevModeAsk ReadDevMode(const DEVMODEW* dm);  // null: nothing asked
// A DEVMODEW for the queue's settings; copies and collation as chosen.
void FillDevMode(DEVMODEW& dm, const QueueSettings& queue, Orientation orientation,
                 int32_t copies = 1, bool collate = false);

// A printer DC for the queue's settings, or null when its printable area is empty.
HDC MakeQueueDc(const QueueSettings& queue, Orientation orientation, int32_t copies = 1,
                bool collate = false);

// A run of source pixels along one axis of a blit and the device pixels it
// covers.
struct Run {
  int64_t source, count;  // source pixels
  int64_t device, size;   // device pixels
};

// The visible device pixels [from, to) of one axis of a blit whose source
// pixels each cover `factor` device pixels, source pixel `firstSource` from
// device pixel `origin` on: at most three runs, the middle one of whole
// source pixels, the outer ones of one source pixel each that the edge of
// the printable area cuts. Each run is then an image at a whole-number scale,
// so it needs no clip: a clip in the PDF lands on device pixels only as
// exactly as the PDF's numbers are written, and a copy through PostScript
// rounds them.
std::vector<Run> Runs(int64_t origin, int64_t factor, int64_t firstSource, int64_t from,
                      int64_t to);

// Jobs created and neither finished nor cancelled, for the unload report.
int32_t LiveJobs();

}  // namespace tarnwick::cups
