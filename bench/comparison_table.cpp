// The benchmark's main: runs every row (with --benchmark_repetitions the
// console shows the aggregates) and then prints one table of the medians:
// ours, the SSE2-only and the plain kernels, the shipped Windows builds,
// memcpy and each peer with its ratio to ours, the targets and the scaler's
// peak memory.
//
// --shipped=NAME=FILE (repeatable) adds a column NAME from FILE, the output
// of scaler_timing as another build ran it (bench/run-comparison.sh runs the
// Windows builds under Wine, and optionally a baseline, just before this
// program).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_rows.h"

namespace tarnwick::bench {

namespace {

struct Row {
  double ms = -1;
  std::map<std::string, double> counters;
  bool median = false;
};

// A shipped build's medians by case name, in milliseconds.
struct Shipped {
  std::string name;
  std::string build;  // the program's "# build" line
  std::map<std::string, double> ms;
};

// Reads scaler_timing's lines "<case> <median ms> ...", of one run or of
// several appended (rounds), and keeps per case the median of the medians;
// lines starting with '#' name the build. A file that cannot be read gives
// an empty column.
Shipped ReadShipped(const std::string& name, const std::string& path) {
  Shipped shipped{name, "-", {}};
  std::map<std::string, std::vector<double>> rounds;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# build ", 0) == 0) shipped.build = line.substr(8);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string caseName;
    double median = -1;
    if (fields >> caseName >> median) rounds[caseName].push_back(median);
  }
  for (auto& [caseName, ms] : rounds) {
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    shipped.ms[caseName] = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  }
  return shipped;
}

class TableReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the output is mostly read from logs.
  explicit TableReporter(std::vector<Shipped> shipped)
      : ConsoleReporter(OO_Tabular), shipped_(std::move(shipped)) {}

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
        "peak = the scaler's largest allocation total in bytes, the band not included;\n"
        "/mcpy = ours / memcpy.\n");
    for (const Shipped& s : shipped_) {
      std::printf("%s = scaler_timing of that build, in rounds just before this program: %s\n",
                  s.name.c_str(), s.build.c_str());
    }
    std::printf("%-31s %8s %8s %8s", "case", "ours", "sse2", "plain");
    for (const Shipped& s : shipped_) std::printf(" %15s", s.name.c_str());
    std::printf(" %8s %6s %15s %15s %15s %10s %-34s %10s %11s %8s\n", "memcpy", "/mcpy", "swscale",
                "pixman", "stb", "best/ours", "targets", "peak", "plain_peak", "band");
    for (const Case& c : Cases()) {
      const double ours = Ms("ours", c);
      std::string shipped;
      for (const Shipped& s : shipped_) {
        auto it = s.ms.find(c.name);
        shipped += Cell(it == s.ms.end() ? -1 : it->second, ours);
      }
      const double memcpyMs = Ms("memcpy", c);
      double best = -1;
      std::string peers;
      for (const char* peer : {"swscale", "pixman", "stb"}) {
        const double t = Ms(peer, c);
        if (t > 0 && (best < 0 || t < best)) best = t;
        peers += Cell(t, ours);
      }
      std::printf("%-31s %8.2f %8.2f %8.2f%s %8.2f %6.2f %s %10.2f %-34s %10.0f %11.0f %8.0f\n",
                  c.name, ours, Ms("sse2", c), Ms("plain", c), shipped.c_str(), memcpyMs,
                  memcpyMs > 0 ? ours / memcpyMs : 0, peers.c_str(), ours > 0 ? best / ours : 0,
                  Targets(ours, best, memcpyMs).c_str(), Counter("ours", c, "peak_bytes"),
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
  static std::string Targets(double ours, double best, double memcpyMs) {
    if (ours < 0 || best < 0 || memcpyMs < 0) return "-";
    std::string s = ours < best ? "peer:met" : "peer:MISSED";
    s += ours <= best / 2 ? " half:met" : " half:MISSED";
    s += ours <= 2 * memcpyMs ? " 2xmcpy:met" : " 2xmcpy:MISSED";
    return s;
  }

  std::vector<Shipped> shipped_;
  std::map<std::string, Row> rows_;
};

}  // namespace

}  // namespace tarnwick::bench

int main(int argc, char** argv) {
  // Our own flags leave argv before Google Benchmark sees it.
  std::vector<tarnwick::bench::Shipped> shipped;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    constexpr char kShipped[] = "--shipped=";
    const char* arg = argv[i];
    const char* eq = std::strncmp(arg, kShipped, sizeof kShipped - 1) == 0
                         ? std::strchr(arg + sizeof kShipped - 1, '=')
                         : nullptr;
    if (eq) {
      const std::string name(arg + sizeof kShipped - 1, eq);
      shipped.push_back(tarnwick::bench::ReadShipped(name, eq + 1));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tarnwick::bench::RegisterScalerBenchmarks();
  tarnwick::bench::RegisterPeerBenchmarks();
  tarnwick::bench::TableReporter reporter(std::move(shipped));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
