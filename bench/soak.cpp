// Soak: 2,000 pages of three images each through the exported native
// methods, called in-process through the fake JNI environment against the
// stand-in, as the Java side calls them. It reports resident memory (VmRSS)
// and the platform handles alive at the start, after every 500 pages and at
// the end; both must stay flat. Page files are deleted as they appear.
//
// A benchmark target, run by hand (one iteration; it takes a while):
//   build/bench/bench/soak [--benchmark_counters_tabular=true]
// TARNWICK_SOAK_PAGES overrides the number of pages.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/standin/standin.h"
#include "tests/robustness/java_side.h"

namespace {

using tarnwick::robustness::DrawPicture;
using tarnwick::robustness::JavaSide;
using tarnwick::robustness::Pattern;
using tarnwick::robustness::Picture;
using tarnwick::robustness::Placement;
namespace standin = tarnwick::standin;

constexpr int32_t kPagesPerDocument = 10;
constexpr int32_t kCheckpointEvery = 500;

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

struct Checkpoint {
  int32_t pages;
  int64_t rssKiB;
  standin::HandleCounts handles;
};

void Print(const Checkpoint& c) {
  std::printf(
      "soak: pages %5d  VmRSS %7lld KiB  "
      "handles: printer DC %d, memory DC %d, bitmaps %d, global %d, heap %d\n",
      c.pages, static_cast<long long>(c.rssKiB), c.handles.printerDc, c.handles.memoryDc,
      c.handles.bitmap, c.handles.global, c.handles.heap);
  std::fflush(stdout);
}

// Three images that take the library's main roads: a magnified blit, an
// enlargement by the scaler and the blit, a reduction in two bands.
std::vector<Placement> PageImages() {
  return {
      {Pattern(60, 40, 1), 20, 20, 180, 120, {16}},
      {Pattern(300, 200, 2), 220, 20, 700, 500, {64, 7}},
      {Pattern(1600, 400, 3), -100, 560, 1500, 380, {100}},
  };
}

int32_t SoakPages() {
  const char* text = std::getenv("TARNWICK_SOAK_PAGES");
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : 2000;
}

void Soak(benchmark::State& state) {
  const std::filesystem::path output =
      std::filesystem::temp_directory_path() / "tarnwick-soak-pages";
  standin::Config config;
  config.printers = {standin::Printer{"Soak Printer", "soak-driver", "LPT1:", 100, 100, 850, 1100}};
  config.defaultPrinter = 0;
  config.outputDirectory = output.string();
  const std::vector<Placement> images = PageImages();
  const int32_t pages = SoakPages();

  for (auto _ : state) {
    tarnwick::robustness::FreshProcess(config);
    std::vector<Checkpoint> checkpoints;
    bool allTrue = true;
    {
      JavaSide first;
      allTrue = first.PageWidth() == 850 && allTrue;
    }
    checkpoints.push_back({0, ResidentKiB(), standin::LiveHandles()});
    Print(checkpoints.back());
    size_t pagesSeen = 0;
    for (int32_t page = 0; page < pages;) {
      // A fresh environment per document, as each Java call gets its own
      // local references; the strings and buffers of a document go with it.
      JavaSide java;
      allTrue = java.StartDoc("soak") && allTrue;
      for (int32_t i = 0; i < kPagesPerDocument && page < pages; ++i, ++page) {
        allTrue = java.StartPage() && allTrue;
        for (const Placement& im : images) {
          allTrue =
              DrawPicture(java, im.picture, im.left, im.top, im.width, im.height, im.chunks) &&
              allTrue;
        }
        allTrue = java.EndPage() && allTrue;
        const auto& finished = standin::FinishedPages();
        for (; pagesSeen < finished.size(); ++pagesSeen) {
          std::error_code ignored;
          std::filesystem::remove(finished[pagesSeen].path, ignored);
        }
        // After the first page too: what the first page allocates (its
        // raster, the band, the scaler's buffers) stays with the allocator.
        if (page == 0 || (page + 1) % kCheckpointEvery == 0 || page + 1 == pages) {
          checkpoints.push_back({page + 1, ResidentKiB(), standin::LiveHandles()});
          Print(checkpoints.back());
        }
      }
      allTrue = java.EndDoc() && allTrue;
    }
    std::error_code ignored;
    std::filesystem::remove_all(output, ignored);

    const Checkpoint& start = checkpoints.front();
    const Checkpoint& end = checkpoints.back();
    // Flat means: no growth after the first checkpoint of 500 pages.
    const Checkpoint& warm = checkpoints.size() > 3 ? checkpoints[2] : start;
    bool handlesFlat = true;
    for (const Checkpoint& c : checkpoints) handlesFlat = handlesFlat && c.handles == start.handles;
    std::printf(
        "soak: %d pages, %zu finished; every call true: %s; handles flat: %s; "
        "VmRSS %+lld KiB from the start, %+lld KiB from page %d to the end; "
        "the stand-in keeps %zu blit records\n",
        pages, standin::FinishedPages().size(), allTrue ? "yes" : "NO", handlesFlat ? "yes" : "NO",
        static_cast<long long>(end.rssKiB - start.rssKiB),
        static_cast<long long>(end.rssKiB - warm.rssKiB), warm.pages, standin::BlitCalls().size());
    for (const Checkpoint& c : checkpoints) {
      state.counters["rss_kib_" + std::to_string(c.pages)] = double(c.rssKiB);
      state.counters["handles_" + std::to_string(c.pages)] =
          double(c.handles.Dc() + c.handles.bitmap + c.handles.global + c.handles.heap);
    }
    state.counters["pages"] = pages;
    if (!allTrue) state.SkipWithError("a call of the print job failed");
    if (!handlesFlat) state.SkipWithError("platform handles grew");
    if (!tarnwick::robustness::Leftovers().empty())
      state.SkipWithError("handles left over at the end");
  }
}

BENCHMARK(Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
