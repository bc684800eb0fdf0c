// Jobs cancelled, or kept until they can be (leftover_jobs.h).
#include "platform/cups/leftover_jobs.h"

#include <cups/cups.h>
#include <pthread.h>

#include <atomic>
#include <cstring>

#include "platform/cups/job_notes.h"
#include "platform/cups/settings.h"

namespace tarnwick::cups {
namespace {

struct Kept {
  char queue[128];
  int job;
};

constexpr int kMaxKept = 32;

// Trivially destructible, so that the end of the process can still use them.
pthread_mutex_t g_keptLock = PTHREAD_MUTEX_INITIALIZER;
Kept g_kept[kMaxKept];
int g_keptCount = 0;
std::atomic<bool> g_ending{false};
// Once a wait at the end of the process ran out, the server is not asked again.
std::atomic<bool> g_endGaveUp{false};

// Whether the server answered the cancellation (or the job is done).
bool Ask(const char* queue, int job) {
  const bool ending = g_ending.load();
  if (ending && g_endGaveUp.load()) return false;
  const int seconds = ending ? kEndWaitSeconds : TimeoutSeconds();
  http_t* http = ConnectToServer(seconds);
  bool done = false;
  if (http != nullptr) {
    done = CancelTook(cupsCancelJob2(http, queue, job, 0));
    httpClose(http);
  }
  if (!done && ending) g_endGaveUp.store(true);
  return done;
}

void Keep(const char* queue, int job) {
  if (std::strlen(queue) >= sizeof g_kept[0].queue) return;
  // At the end of the process another thread may hold the lock for ever.
  if ((g_ending.load() ? pthread_mutex_trylock(&g_keptLock) : pthread_mutex_lock(&g_keptLock)) != 0)
    return;
  if (g_keptCount == kMaxKept) {  // the oldest goes
    std::memmove(&g_kept[0], &g_kept[1], sizeof g_kept[0] * (kMaxKept - 1));
    --g_keptCount;
  }
  std::strcpy(g_kept[g_keptCount].queue, queue);
  g_kept[g_keptCount].job = job;
  ++g_keptCount;
  pthread_mutex_unlock(&g_keptLock);
}

}  // namespace

bool CancelJob(const char* queue, int job) {
  if (job <= 0) return true;
  if (Ask(queue, job)) {
    ForgetJob(job);
    return true;
  }
  Keep(queue, job);
  return false;
}

void CancelKeptJobs() {
  if (!g_ending.load()) CancelJobsOfEndedProcesses();
  if ((g_ending.load() ? pthread_mutex_trylock(&g_keptLock) : pthread_mutex_lock(&g_keptLock)) != 0)
    return;
  int i = 0;
  while (i < g_keptCount) {
    if (!Ask(g_kept[i].queue, g_kept[i].job)) break;  // the server does not answer: later
    std::memmove(&g_kept[i], &g_kept[i + 1], sizeof g_kept[0] * (g_keptCount - i - 1));
    --g_keptCount;
  }
  pthread_mutex_unlock(&g_keptLock);
}

void BeginProcessEnd() { g_ending.store(true); }

}  // namespace tarnwick::cups
