// Calls from several Win32 threads at once on the real DLL: a thread that
// ends the page every millisecond while another prints, and two threads that
// feed the halves of one image. The library takes one call at a time, so the
// process survives, every result is one that some serial order gives, and
// nothing is left behind. Each thread has its own JNI environment, as each
// Java thread has.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/windows/scenario_checks_win.h"

namespace tarnwick::host {
namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 20;

struct Shared {
  const NativeMethods* native = nullptr;
  volatile LONG done = 0;
  int intruderTrue = 0;
  int intruderCalls = 0;
  // Two feeders: the rows each feeds, and how many drawBytes calls it made
  // and how many returned true.
  int first = 0, last = 0;
  int drawn = 0, taken = 0;
};

std::vector<uint8_t> Row(int seed) { return std::vector<uint8_t>(kWidth * 3, uint8_t(seed)); }

DWORD WINAPI EndPageEveryMillisecond(LPVOID argument) {
  auto& shared = *static_cast<Shared*>(argument);
  testing::FakeJni jni;
  while (InterlockedCompareExchange(&shared.done, 0, 0) == 0) {
    if (shared.native->endPage(jni.env(), jni.self())) ++shared.intruderTrue;
    ++shared.intruderCalls;
    Sleep(1);
  }
  return 0;
}

DWORD WINAPI FeedRows(LPVOID argument) {
  auto& shared = *static_cast<Shared*>(argument);
  testing::FakeJni jni;
  for (int r = shared.first; r < shared.last; ++r) {
    std::vector<uint8_t> row = Row(r);
    jobject buffer = jni.MakeDirectBuffer(row.data(), jlong(row.size()));
    ++shared.drawn;
    if (shared.native->drawBytes(jni.env(), jni.self(), buffer, kWidth, 1)) ++shared.taken;
  }
  return 0;
}

HANDLE Start(LPTHREAD_START_ROUTINE routine, Shared& shared) {
  return CreateThread(nullptr, 0, routine, &shared, 0, nullptr);
}

void ThreadsScenario(ScenarioContext& c) {
  if (!InstallSpy(c)) return;
  JNIEnv* env = c.jni.env();
  jclass self = c.jni.self();
  ReadMetrics(c);
  c.report.Expect("startDoc", 1,
                  int(c.native.startDoc(env, self, c.jni.MakeString("tarnwick threads"))));

  // endPage every millisecond while this thread prints pages one row at a time.
  Shared intruder;
  intruder.native = &c.native;
  HANDLE second = Start(EndPageEveryMillisecond, intruder);
  const int pages = 200;
  int pagesWhole = 0;
  for (int p = 0; p < pages; ++p) {
    const bool started = c.native.startPage(env, self) != JNI_FALSE;
    const bool placed =
        c.native.prepareDrawing(env, self, kWidth, kHeight, 20, 20, kWidth, kHeight) == 1;
    int taken = 0;
    for (int r = 0; r < kHeight; ++r) {
      std::vector<uint8_t> row = Row(r);
      jobject buffer = c.jni.MakeDirectBuffer(row.data(), jlong(row.size()));
      if (c.native.drawBytes(env, self, buffer, kWidth, 1)) ++taken;
    }
    // Windows' EndPage succeeds with no page open too, so a true endPage
    // here does not tell whether the other thread ended the page first.
    const bool ended = c.native.endPage(env, self) != JNI_FALSE;
    if (started && placed && taken == kHeight && ended) ++pagesWhole;
    // Rows are taken only while this thread's page and image are there.
    if (taken != 0 && taken != kHeight && !(started && placed)) {
      c.report.Check("rows taken without a page and an image", false, "page " + std::to_string(p));
    }
  }
  InterlockedExchange(&intruder.done, 1);
  WaitForSingleObject(second, INFINITE);
  CloseHandle(second);
  c.native.endPage(env, self);  // whatever the other thread may have left
  c.report.Info("endPage thread: " + std::to_string(intruder.intruderTrue) + " of " +
                std::to_string(intruder.intruderCalls) + " true; pages printed whole " +
                std::to_string(pagesWhole) + " of " + std::to_string(pages));
  c.report.Check("the other thread ended pages meanwhile", intruder.intruderCalls > 0);

  // Two threads feed the halves of one image on every page.
  const int halvesPages = 10;
  int halvesWhole = 0;
  for (int p = 0; p < halvesPages; ++p) {
    const bool started = c.native.startPage(env, self) != JNI_FALSE;
    const bool placed =
        c.native.prepareDrawing(env, self, kWidth, kHeight, 20, 20, kWidth, kHeight) == 1;
    Shared top, bottom;
    top.native = bottom.native = &c.native;
    top.first = 0;
    top.last = bottom.first = kHeight / 2;
    bottom.last = kHeight;
    HANDLE feeders[2] = {Start(FeedRows, top), Start(FeedRows, bottom)};
    WaitForMultipleObjects(2, feeders, TRUE, INFINITE);
    CloseHandle(feeders[0]);
    CloseHandle(feeders[1]);
    const bool ended = c.native.endPage(env, self) != JNI_FALSE;
    if (started && placed && ended && top.taken == kHeight / 2 && bottom.taken == kHeight / 2) {
      ++halvesWhole;
    }
  }
  c.report.Expect("pages of two feeders with every call true", halvesPages, halvesWhole);
  c.report.Expect("endDoc", 1, int(c.native.endDoc(env, self)));
  c.report.Expect("no JNI misuse", std::string(),
                  c.jni.Misuses().empty() ? "" : c.jni.Misuses().front());
  ExpectNothingLeaked(c);
}

}  // namespace

void AddThreadsScenario(std::map<std::string, Scenario>& scenarios) {
  scenarios["threads"] = ThreadsScenario;
}

}  // namespace tarnwick::host
