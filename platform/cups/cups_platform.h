// Inside the platform over CUPS: what its files share. Not for use outside
// platform/cups/.
#pragma once

#include <cstdint>

#include "platform/common/model.h"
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

// Jobs created and neither finished nor cancelled, for the unload report.
int32_t LiveJobs();

}  // namespace tarnwick::cups
