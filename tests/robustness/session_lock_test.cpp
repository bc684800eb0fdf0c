// The session lock: every export holds it for its whole call, a caller on
// another thread waits for it, and the detach handler never waits for it nor
// pulls the printer DC from under a thread that is still inside.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "native/print_session.h"
#include "platform/win32/win32_backend.h"
#include "tests/robustness/java_side.h"
#include "tests/standin/small_printer.h"

namespace tarnwick::robustness {
namespace {

standin::Config LockConfig() {
  return standin::SmallPrinterConfig(::testing::TempDir() + "tarnwick-lock-pages");
}

class SessionLockTest : public ::testing::Test {
 protected:
  // Each test starts from a newly loaded library, so the call counts and handles it checks are its
  // own.
  void SetUp() override { FreshProcess(LockConfig()); }
  void TearDown() override {
    EXPECT_EQ(standin::CriticalSectionCounts().heldElsewhere, 0);
    EXPECT_EQ(standin::InvalidHandleUses(), 0)
        << ::testing::PrintToString(standin::InvalidUseLog());
  }
};

// Holds the session lock on a thread of its own until released.
class InsideTheLibrary {
 public:
  // Returns only once the thread owns the lock, so code after the declaration can rely on it being
  // held elsewhere.
  InsideTheLibrary()
      : thread_([this] {
          // The lock lives as long as this named object, to the end of the lambda and so past the
          // wait for release.
          const SessionLock lock;
          inside_ = true;
          while (!release_) std::this_thread::yield();
        }) {
    while (!inside_) std::this_thread::yield();
  }
  ~InsideTheLibrary() {
    // Must precede the join, since the thread leaves its loop only when it sees this flag.
    release_ = true;
    thread_.join();
  }

 private:
  // Declared before the thread because members are initialised in this order, and the thread reads
  // both flags as soon as it starts.
  std::atomic<bool> inside_{false}, release_{false};
  std::thread thread_;
};

TEST_F(SessionLockTest, EveryExportEntersOnceAndWaitsForAnotherCaller) {
  JavaSide java;
  // One row of four 3-byte pixels, matching the 4 x 1 image in the prepareDrawing and drawBytes
  // cases.
  std::vector<uint8_t> row(3 * 4, 0x80);
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // The cases share one session and run as a job would, from document to page to image and back
  // out, so that nothing is open at the final Leftovers check.
  const Case cases[] = {
      {"getPageWidth", [&] { java.PageWidth(); }},
      {"getPageHeight", [&] { java.PageHeight(); }},
      {"getPageCrossFeedResolution", [&] { java.CrossFeedResolution(); }},
      {"getPageFeedResolution", [&] { java.FeedResolution(); }},
      {"getPrinterName", [&] { java.PrinterName(); }},
      {"pageSetupDialog", [&] { java.PageSetupDialog(); }},
      {"printDialog", [&] { java.PrintDialog(3); }},
      {"startDoc", [&] { java.StartDoc("lock"); }},
      {"startPage", [&] { java.StartPage(); }},
      {"prepareDrawing", [&] { java.PrepareDrawing(4, 1, 0, 0, 4, 1); }},
      {"drawBytes", [&] { java.DrawBytes(row.data(), int64_t(row.size()), 4, 1); }},
      {"endPage", [&] { java.EndPage(); }},
      {"endDoc", [&] { java.EndDoc(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before this thread locks, so its own entry is in the difference: one here plus one in
    // the export makes 2.
    const standin::LockCounts before = standin::CriticalSectionCounts();
    std::atomic<bool> returned{false};
    // Declared outside the block because the join has to come after the lock is released; joining
    // inside would deadlock with the waiting export.
    std::thread caller;
    {
      const SessionLock held;
      caller = std::thread([&] {
        c.call();
        returned = true;
      });
      while (standin::CriticalSectionCounts().waited == before.waited) std::this_thread::yield();
      EXPECT_FALSE(returned) << "the call ran while another thread held the lock";
    }
    caller.join();
    const standin::LockCounts after = standin::CriticalSectionCounts();
    EXPECT_EQ(after.entered - before.entered, 2) << "this thread's entry and the export's";
    EXPECT_EQ(after.waited - before.waited, 1);
  }
  EXPECT_TRUE(java.jni().Misuses().empty()) << ::testing::PrintToString(java.jni().Misuses());
  EXPECT_EQ(Leftovers(), "");
}

TEST_F(SessionLockTest, DetachLeavesTheDcOfAThreadStillInside) {
  JavaSide java;
  // Asking for a metric makes the session create its printer DC, which the detach could then
  // delete.
  ASSERT_EQ(java.PageWidth(), 400);
  int processEnding = 1;
  for (void* reserved : {static_cast<void*>(nullptr), static_cast<void*>(&processEnding)}) {
    SCOPED_TRACE(reserved ? "process ending" : "library unloaded");
    // Built anew for each reason and released at the end of the round. The detach runs on this
    // thread meanwhile, so a handler that waited for the lock would never return.
    const InsideTheLibrary other;
    DllMain(nullptr, DLL_PROCESS_DETACH, reserved);
    EXPECT_EQ(standin::LiveHandles().printerDc, 1);
    EXPECT_EQ(standin::CallCount("DeleteDC"), 0);
  }
}

TEST_F(SessionLockTest, AtTheEndOfTheProcessNoCallBeginsAfterTheDetach) {
  JavaSide java;
  ASSERT_EQ(java.PageWidth(), 400);
  int processEnding = 1;
  DllMain(nullptr, DLL_PROCESS_DETACH, &processEnding);
  EXPECT_EQ(standin::LiveHandles().printerDc, 0);
  bool entered = true;
  // The attempt needs another thread: a critical section lets its owner enter again, so trying
  // from here would succeed.
  std::thread([&] {
    entered = TryEnterCriticalSection(&win32::SessionCriticalSection()) != FALSE;
  }).join();
  EXPECT_FALSE(entered) << "the detach handler keeps the lock";
  // What the end of the process would take with it.
  LeaveCriticalSection(&win32::SessionCriticalSection());
  DeleteCriticalSection(&win32::SessionCriticalSection());
  InitializeCriticalSection(&win32::SessionCriticalSection());
  // The DC is already deleted; clearing the handle keeps the next FreshProcess, which detaches
  // again, from meeting it.
  win32::Printer().printDlg.hDC = nullptr;
}

}  // namespace
}  // namespace tarnwick::robustness
