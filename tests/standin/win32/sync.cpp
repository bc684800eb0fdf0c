// Critical sections of the Linux platforms: recursive pthread mutexes that keep
// their holder and depth, and count entries and waits. Misuse (a section not
// initialised, left by a thread that does not hold it, deleted while held)
// counts as an invalid use.
//
// An entry costs what a plain mutex costs: the counters are the section's
// own, the entries written by the holder alone, and the accounting finds the
// sections in a small table, from their initialisation to their deletion.
#include <atomic>
#include <mutex>

#include "tests/standin/win32/model.h"

namespace tarnwick::platform {
namespace {

constexpr LONG kReady = 0x43534543;
constexpr size_t kMaxSections = 64;

std::mutex tableMutex;
CRITICAL_SECTION* table[kMaxSections] = {};
size_t tableSize = 0;
int32_t initialised = 0;
int64_t retiredEntries = 0, retiredWaits = 0;  // of sections deleted since

uintptr_t ThisThread() { return static_cast<uintptr_t>(pthread_self()); }

void Misuse(const char* function, const char* what, const void* section) {
  ModelScope scope;
  TheModel().Invalid(function, what, section);
}

bool Usable(const char* function, CRITICAL_SECTION* cs) {
  if (cs != nullptr && cs->Ready == kReady) return true;
  Misuse(function, "critical section not initialised", cs);
  return false;
}

void Bump(std::atomic<int64_t>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void Acquired(CRITICAL_SECTION* cs) {
  if (cs->RecursionCount++ == 0) cs->OwningThread.store(ThisThread(), std::memory_order_relaxed);
  Bump(cs->EntryCount);
}

void Register(CRITICAL_SECTION* cs) {
  const std::lock_guard<std::mutex> guard(tableMutex);
  ++initialised;
  if (tableSize < kMaxSections) table[tableSize++] = cs;
}

void Unregister(CRITICAL_SECTION* cs) {
  const std::lock_guard<std::mutex> guard(tableMutex);
  retiredEntries += cs->EntryCount.load(std::memory_order_relaxed);
  retiredWaits += cs->WaitCount.load(std::memory_order_relaxed);
  for (size_t i = 0; i < tableSize; ++i) {
    if (table[i] == cs) {
      table[i] = table[--tableSize];
      return;
    }
  }
}

}  // namespace

LockCounts CriticalSectionCounts() {
  const std::lock_guard<std::mutex> guard(tableMutex);
  LockCounts counts;
  counts.initialised = initialised;
  counts.entered = retiredEntries;
  counts.waited = retiredWaits;
  for (size_t i = 0; i < tableSize; ++i) {
    const CRITICAL_SECTION& cs = *table[i];
    counts.entered += cs.EntryCount.load(std::memory_order_relaxed);
    counts.waited += cs.WaitCount.load(std::memory_order_relaxed);
    const uintptr_t owner = cs.OwningThread.load(std::memory_order_relaxed);
    if (owner != 0 && owner != ThisThread()) ++counts.heldElsewhere;
  }
  return counts;
}

}  // namespace tarnwick::platform

using namespace tarnwick::platform;

extern "C" void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs == nullptr) return Misuse("InitializeCriticalSection", "null critical section", cs);
  if (cs->Ready == kReady) {
    return Misuse("InitializeCriticalSection", "critical section initialised twice", cs);
  }
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->Mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  cs->RecursionCount = 0;
  cs->OwningThread.store(0);
  cs->EntryCount.store(0);
  cs->WaitCount.store(0);
  cs->Ready = kReady;
  Register(cs);
}

extern "C" void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (!Usable("EnterCriticalSection", cs)) return;
  if (pthread_mutex_trylock(&cs->Mutex) != 0) {
    // Counted before the wait, by the waiter: a wait shows while it lasts.
    cs->WaitCount.fetch_add(1);
    pthread_mutex_lock(&cs->Mutex);
  }
  Acquired(cs);
}

extern "C" BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (!Usable("TryEnterCriticalSection", cs)) return FALSE;
  if (pthread_mutex_trylock(&cs->Mutex) != 0) return FALSE;
  Acquired(cs);
  return TRUE;
}

extern "C" void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (!Usable("LeaveCriticalSection", cs)) return;
  if (cs->OwningThread.load(std::memory_order_relaxed) != ThisThread()) {
    return Misuse("LeaveCriticalSection", "critical section not held by this thread", cs);
  }
  if (--cs->RecursionCount == 0) cs->OwningThread.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&cs->Mutex);
}

extern "C" void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (!Usable("DeleteCriticalSection", cs)) return;
  if (cs->OwningThread.load() != 0) {
    return Misuse("DeleteCriticalSection", "critical section still held", cs);
  }
  Unregister(cs);
  pthread_mutex_destroy(&cs->Mutex);
  cs->Ready = 0;
}
