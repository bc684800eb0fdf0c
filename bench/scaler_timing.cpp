// The scaler's timing program for the builds that ship: the benchmark's
// cases through the fast kernels, as the page path runs them, timed with the
// standard clock. The Windows cross builds compile it with the DLL's flags
// (Google Benchmark is not part of those toolchains) and
// bench/run-comparison.sh runs it under Wine, so that the comparison table
// shows what users of the DLLs get beside the Linux build.
//
// Usage: scaler_timing [repetitions [seconds per repetition [case]]]   (7, 0.1)
// where case, if given, picks the cases whose names contain it.
// Prints a line "# build ..." and then per case "<case> <median ms> <min ms>
// <max ms>"; each repetition runs whole images until its time is up and counts
// the mean of its images.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_cases.h"
#include "scaler/uscale.h"

namespace tarnwick::bench {

namespace {

// Milliseconds per image of one repetition; a negative value when Setup fails.
double TimeRepetition(const Case& c, Band& band, double seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int64_t images = 0;
  double elapsed = 0;
  do {
    UScale scaler;
    if (!ScaleImage(scaler, c, band)) return -1;
    ++images;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return elapsed * 1e3 / double(images);
}

int Run(int repetitions, double seconds, const char* only) {
  const char* arch = sizeof(void*) == 8 ? "64-bit" : "32-bit";
#if defined(__VERSION__)
  std::printf("# build %s, compiler %s\n", arch, __VERSION__);
#else
  std::printf("# build %s\n", arch);
#endif
  for (const Case& c : Cases()) {
    if (only && !std::strstr(c.name, only)) continue;
    Band band(c);
    SourceImage(c);
    // One image untimed: page faults of the band and the scaler's first blocks.
    if (TimeRepetition(c, band, 0) < 0) {
      std::fprintf(stderr, "scaler_timing: Setup failed for %s\n", c.name);
      return 1;
    }
    std::vector<double> ms;
    for (int r = 0; r < repetitions; ++r) ms.push_back(TimeRepetition(c, band, seconds));
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    std::printf("%s %.4f %.4f %.4f\n", c.name, median, ms.front(), ms.back());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

}  // namespace tarnwick::bench

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 7;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 0.1;
  if (repetitions < 1 || !(seconds >= 0)) {
    std::fprintf(stderr, "usage: scaler_timing [repetitions [seconds per repetition [case]]]\n");
    return 2;
  }
  return tarnwick::bench::Run(repetitions, seconds, argc > 3 ? argv[3] : nullptr);
}
