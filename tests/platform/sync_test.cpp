// Critical sections of the stand-in: recursive for their holder, exclusive
// for every other thread, counted; misuse is an invalid use, as a handle's is.
#include <atomic>
#include <thread>

#include "tests/platform/fixture.h"

namespace tarnwick::standin::testing {
namespace {

using PlatformSync = PlatformTest;

TEST_F(PlatformSync, HolderEntersAgainOthersWaitOrAreRefused) {
  CRITICAL_SECTION cs;
  // A local CRITICAL_SECTION starts with indeterminate contents, so Ready is cleared before
  // anything reads it.
  cs.Ready = 0;
  InitializeCriticalSection(&cs);
  const LockCounts before = CriticalSectionCounts();
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs)) << "the holder enters again";
  EXPECT_EQ(cs.RecursionCount, 2);

  bool refused = false;
  // The try needs its own thread, since the holder's would succeed. Joining before the check makes
  // the plain bool enough here.
  std::thread([&] { refused = !TryEnterCriticalSection(&cs); }).join();
  EXPECT_TRUE(refused) << "another thread cannot enter while it is held";

  std::atomic<bool> entered{false};
  // The main thread yields until the waited count rises, so this thread is already blocked at the
  // first Leave. Without that, entered could be false merely because the thread had not started.
  std::thread waiter([&] {
    EnterCriticalSection(&cs);
    entered = true;
    LeaveCriticalSection(&cs);
  });
  while (CriticalSectionCounts().waited == before.waited) std::this_thread::yield();
  // Takes the recursion count from 2 to 1; only the next Leave lets the waiter in.
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(entered) << "one Leave of two entries keeps it held";
  LeaveCriticalSection(&cs);
  waiter.join();
  EXPECT_TRUE(entered);

  const LockCounts after = CriticalSectionCounts();
  // The holder's Enter and TryEnter plus the waiter's Enter make 3; the refused try counts neither
  // as an entry nor as a wait.
  EXPECT_EQ(after.entered - before.entered, 3);
  EXPECT_EQ(after.waited - before.waited, 1);
  EXPECT_EQ(after.heldElsewhere, 0);
  DeleteCriticalSection(&cs);
  EXPECT_EQ(InvalidHandleUses(), 0) << ::testing::PrintToString(InvalidUseLog());
}

TEST_F(PlatformSync, MisuseIsAnInvalidUse) {
  struct Case {
    const char* what;
    void (*misuse)(CRITICAL_SECTION& cs);
  };
  // Each case commits exactly one misuse; the calls around it are valid and must add nothing to
  // the count.
  const Case cases[] = {
      {"entered before it was initialised",
       [](CRITICAL_SECTION& cs) { EnterCriticalSection(&cs); }},
      {"initialised twice",
       [](CRITICAL_SECTION& cs) {
         InitializeCriticalSection(&cs);
         InitializeCriticalSection(&cs);
         DeleteCriticalSection(&cs);
       }},
      {"left without being held",
       [](CRITICAL_SECTION& cs) {
         InitializeCriticalSection(&cs);
         LeaveCriticalSection(&cs);
         DeleteCriticalSection(&cs);
       }},
      {"left by another thread than its holder",
       [](CRITICAL_SECTION& cs) {
         InitializeCriticalSection(&cs);
         EnterCriticalSection(&cs);
         std::thread([&] { LeaveCriticalSection(&cs); }).join();
         // Still valid: the other thread's Leave must not have released the holder's entry, or
         // this would be a second misuse.
         LeaveCriticalSection(&cs);
         DeleteCriticalSection(&cs);
       }},
      {"deleted while held",
       [](CRITICAL_SECTION& cs) {
         InitializeCriticalSection(&cs);
         EnterCriticalSection(&cs);
         DeleteCriticalSection(&cs);
         // The refused delete must leave the section usable, so this Leave and the final Delete
         // count as valid.
         LeaveCriticalSection(&cs);
         DeleteCriticalSection(&cs);
       }},
      {"entered after it was deleted",
       [](CRITICAL_SECTION& cs) {
         InitializeCriticalSection(&cs);
         DeleteCriticalSection(&cs);
         EnterCriticalSection(&cs);
       }},
  };
  for (const Case& c : cases) {
    // Configuring per case restarts the count, which is why every case expects 1 and not a running
    // total.
    Configure(SmallConfig());
    CRITICAL_SECTION cs;
    cs.Ready = 0;
    c.misuse(cs);
    EXPECT_EQ(InvalidHandleUses(), 1)
        << c.what << ": " << ::testing::PrintToString(InvalidUseLog());
    EXPECT_EQ(CriticalSectionCounts().heldElsewhere, 0) << c.what;
  }
}

}  // namespace
}  // namespace tarnwick::standin::testing
