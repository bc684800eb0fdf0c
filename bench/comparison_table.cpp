// The benchmark's main: runs every row (with --benchmark_repetitions the
// console shows the aggregates) and then prints one table of the medians:
// ours, the SSE2-only and the plain kernels, memcpy and each peer with its
// ratio to ours, the targets and the scaler's peak memory.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_cases.h"

namespace tarnwick::bench {

namespace {

struct Row {
  double ms = -1;
  std::map<std::string, double> counters;
  bool median = false;
};

class TableReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the output is mostly read from logs.
  TableReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !isMedian) continue;
      const std::string name = run.run_name.function_name;
      Row& row = rows_[name];
      if (row.median && !isMedian) continue;  // a median, once there, wins
      row.ms = run.GetAdjustedRealTime();
      row.median = isMedian;
      for (const auto& [key, counter] : run.counters) row.counters[key] = counter.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nMedian milliseconds per image, one thread; (xN) = that time / ours;\n"
        "peak = the scaler's largest allocation total in bytes, the band not included.\n");
    std::printf("%-31s %8s %8s %8s %8s %6s %15s %15s %15s %10s %-34s %10s %11s %8s\n", "case",
                "ours", "sse2", "plain", "memcpy", "/mcpy", "swscale", "pixman", "stb", "best/ours",
                "targets", "peak", "plain_peak", "band");
    for (const Case& c : Cases()) {
      const double ours = Ms("ours", c);
      const double memcpyMs = Ms("memcpy", c);
      double best = -1;
      std::string peers;
      for (const char* peer : {"swscale", "pixman", "stb"}) {
        const double t = Ms(peer, c);
        if (t > 0 && (best < 0 || t < best)) best = t;
        peers += Cell(t, ours);
      }
      std::printf("%-31s %8.2f %8.2f %8.2f %8.2f %6.2f %s %10.2f %-34s %10.0f %11.0f %8.0f\n",
                  c.name, ours, Ms("sse2", c), Ms("plain", c), memcpyMs,
                  memcpyMs > 0 ? ours / memcpyMs : 0, peers.c_str(), ours > 0 ? best / ours : 0,
                  Targets(c, ours, best, memcpyMs).c_str(), Counter("ours", c, "peak_bytes"),
                  Counter("plain", c, "peak_bytes"), Counter("ours", c, "band_bytes"));
    }
  }

 private:
  double Ms(const char* family, const Case& c) const {
    auto it = rows_.find(std::string(family) + "/" + c.name);
    return it == rows_.end() ? -1 : it->second.ms;
  }
  double Counter(const char* family, const Case& c, const char* key) const {
    auto it = rows_.find(std::string(family) + "/" + c.name);
    if (it == rows_.end()) return 0;
    auto k = it->second.counters.find(key);
    return k == it->second.counters.end() ? 0 : k->second;
  }
  static std::string Cell(double t, double ours) {
    char text[32];
    if (t < 0) {
      std::snprintf(text, sizeof text, " %15s", "-");
    } else {
      std::snprintf(text, sizeof text, " %7.2f (x%5.2f)", t, ours > 0 ? t / ours : 0);
    }
    return text;
  }
  static std::string Targets(const Case& c, double ours, double best, double memcpyMs) {
    if (ours < 0 || best < 0 || memcpyMs < 0) return "-";
    std::string s = ours < best ? "peer:met" : "peer:MISSED";
    if (c.halfOfFastestPeer) s += ours <= best / 2 ? " half:met" : " half:MISSED";
    if (c.within3xMemcpy) s += ours <= 3 * memcpyMs ? " 3xmcpy:met" : " 3xmcpy:MISSED";
    return s;
  }

  std::map<std::string, Row> rows_;
};

}  // namespace

}  // namespace tarnwick::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tarnwick::bench::RegisterScalerBenchmarks();
  tarnwick::bench::RegisterPeerBenchmarks();
  tarnwick::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
