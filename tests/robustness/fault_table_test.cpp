// Platform failures during a whole print job, one at a time: for every
// platform function that can fail and every one of its calls in the job, the
// call fails and the job runs on. The method that made the call gives its
// documented result, nothing is left behind, and the next job on the same
// session prints exactly what a job on an untroubled session prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/robustness/java_side.h"
#include "tests/standin/small_printer.h"

namespace tarnwick::robustness {
namespace {

// What a step of the job is, and so what it returns when its platform call fails.
enum class Kind { Dialog, Metric, Name, StartDoc, EndDoc, StartPage, EndPage, Prepare, Draw };

int64_t FailureResult(Kind kind) {
  switch (kind) {
    case Kind::Metric: return -1;
    case Kind::Name: return -1;  // null
    default: return 0;           // false, or 0 from prepareDrawing
  }
}

struct Step {
  std::string name;
  Kind kind;
  int image;  // the image a Prepare or Draw step belongs to; -1 otherwise
  std::function<int64_t(JavaSide&)> run;
};

// Images that between them take every road: a stretched blit, an enlargement
// in three bands, a reduction in two bands, a reduction of the height only,
// and a same-size copy; several of them reach past the page's left edge.
std::vector<Placement> Images() {
  return {
      {Pattern(40, 30, 1), 10, 10, 120, 90, {7, 11}},            // magnify 3, one band
      {Pattern(2600, 50, 2), -2300, 100, 5000, 200, {16}},       // 5000 x 200: bands of 69, 69, 62
      {Pattern(30, 200, 3), 300, 0, 90, 290, {33, 1, 50}},       // magnify 3, height 200 -> 96
      {Pattern(6000, 300, 4), -4200, 20, 4500, 150, {64, 100}},  // reduce: bands of 77, 73
      {Pattern(100, 80, 5), 250, 150, 100, 80, {80}},            // same size
  };
}

// pageSetupDialog, printDialog, the metrics and the name, one document of two
// pages with three and two images.
std::vector<Step> JobSteps(const std::vector<Placement>& images) {
  std::vector<Step> steps = {
      {"pageSetupDialog", Kind::Dialog, -1,
       [](JavaSide& j) { return int64_t(j.PageSetupDialog()); }},
      {"printDialog", Kind::Dialog, -1, [](JavaSide& j) { return int64_t(j.PrintDialog(2)); }},
      {"getPageWidth", Kind::Metric, -1, [](JavaSide& j) { return int64_t(j.PageWidth()); }},
      {"getPageHeight", Kind::Metric, -1, [](JavaSide& j) { return int64_t(j.PageHeight()); }},
      {"getPageCrossFeedResolution", Kind::Metric, -1,
       [](JavaSide& j) { return int64_t(j.CrossFeedResolution()); }},
      {"getPageFeedResolution", Kind::Metric, -1,
       [](JavaSide& j) { return int64_t(j.FeedResolution()); }},
      {"getPrinterName", Kind::Name, -1,
       [](JavaSide& j) {
         return j.PrinterName() == std::u16string(u"Fault Printer") ? int64_t(1) : int64_t(-1);
       }},
      {"startDoc", Kind::StartDoc, -1,
       [](JavaSide& j) { return int64_t(j.StartDoc("fault table")); }},
  };
  const std::vector<std::vector<int>> pages = {{0, 1, 2}, {3, 4}};
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::string page = "page " + std::to_string(p + 1);
    steps.push_back({"startPage (" + page + ")", Kind::StartPage, -1,
                     [](JavaSide& j) { return int64_t(j.StartPage()); }});
    for (int i : pages[p]) {
      const Placement& im = images[size_t(i)];
      const std::string image = "image " + std::to_string(i + 1);
      steps.push_back({"prepareDrawing (" + image + ")", Kind::Prepare, i, [&im](JavaSide& j) {
                         return int64_t(j.PrepareDrawing(im.picture.width, im.picture.height,
                                                         im.left, im.top, im.width, im.height));
                       }});
      // Every chunk is a step of its own.
      int32_t row = 0;
      for (size_t c = 0; row < im.picture.height; ++c) {
        const int32_t rows = std::min(im.chunks[c % im.chunks.size()], im.picture.height - row);
        const size_t offset = size_t(row) * size_t(im.picture.pitch) * 3;
        steps.push_back({"drawBytes (" + image + ", row " + std::to_string(row) + ")", Kind::Draw,
                         i, [&im, offset, rows](JavaSide& j) {
                           return int64_t(j.DrawBytes(im.picture.bytes.data() + offset,
                                                      int64_t(im.picture.bytes.size() - offset),
                                                      im.picture.pitch, rows));
                         }});
        row += rows;
      }
    }
    steps.push_back({"endPage (" + page + ")", Kind::EndPage, -1,
                     [](JavaSide& j) { return int64_t(j.EndPage()); }});
  }
  steps.push_back({"endDoc", Kind::EndDoc, -1, [](JavaSide& j) { return int64_t(j.EndDoc()); }});
  return steps;
}

struct JobRun {
  std::vector<int64_t> results;
  std::vector<int32_t> callsBefore;  // calls of the watched function before each step
  std::vector<standin::Raster> pages;
  std::string heldAfterRefusal;  // what a refused prepareDrawing kept
};

JobRun RunJob(const std::vector<Step>& steps, const std::string& watched) {
  JavaSide java;
  JobRun run;
  for (const Step& step : steps) {
    run.callsBefore.push_back(watched.empty() ? 0 : standin::CallCount(watched));
    const size_t pagesBefore = standin::FinishedPages().size();
    run.results.push_back(step.run(java));
    if (step.kind == Kind::Prepare && run.results.back() == 0) {
      const std::string held = ImageHeld();
      if (!held.empty()) run.heldAfterRefusal += step.name + ": " + held;
    }
    if (standin::FinishedPages().size() > pagesBefore && standin::LastPageRaster()) {
      run.pages.push_back(*standin::LastPageRaster());
    }
  }
  return run;
}

standin::Config FaultPrinterConfig() {
  return standin::SmallPrinterConfig(::testing::TempDir() + "tarnwick-fault-table-pages",
                                     "Fault Printer");
}

const char* const kFunctions[] = {
    "PrintDlgW", "CreateDCW",        "StartDocW",          "StartPage",   "EndPage",
    "EndDoc",    "CreateDIBSection", "CreateCompatibleDC", "GlobalAlloc", "HeapAlloc"};

// Index of the step during which the watched function's nth call was made.
size_t StepOfCall(const JobRun& run, int32_t nth) {
  size_t step = 0;
  while (step + 1 < run.callsBefore.size() && run.callsBefore[step + 1] < nth) ++step;
  return step;
}

bool SamePixels(const standin::Raster& a, const standin::Raster& b) {
  return a.width == b.width && a.height == b.height && a.bgr == b.bgr;
}

class FaultTable : public ::testing::Test {
 protected:
  void SetUp() override {
    steps_ = JobSteps(images_);
    FreshProcess(FaultPrinterConfig());
    referenceA_ = RunJob(steps_, "");
    ASSERT_EQ(Leftovers(), "");
    for (const char* function : kFunctions) callsPerJob_[function] = standin::CallCount(function);
    referenceB_ = RunJob(steps_, "");
    ASSERT_EQ(Leftovers(), "");
  }

  std::vector<Placement> images_ = Images();
  std::vector<Step> steps_;
  JobRun referenceA_, referenceB_;
  std::map<std::string, int32_t> callsPerJob_;
};

TEST_F(FaultTable, ReferenceJobPrintsBothPages) {
  const std::map<std::string, int64_t> metrics = {{"getPageWidth", 400},
                                                  {"getPageHeight", 300},
                                                  {"getPageCrossFeedResolution", 100},
                                                  {"getPageFeedResolution", 100}};
  for (size_t i = 0; i < steps_.size(); ++i) {
    const int64_t expected = steps_[i].kind == Kind::Metric ? metrics.at(steps_[i].name) : 1;
    EXPECT_EQ(referenceA_.results[i], expected) << steps_[i].name;
    EXPECT_EQ(referenceB_.results[i], expected) << steps_[i].name;
  }
  ASSERT_EQ(referenceA_.pages.size(), 2u);
  ASSERT_EQ(referenceB_.pages.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    EXPECT_TRUE(SamePixels(referenceA_.pages[p], referenceB_.pages[p])) << "page " << p + 1;
    // The images cover a good part of each page; a blank page would match too.
    const std::vector<uint8_t>& bgr = referenceA_.pages[p].bgr;
    const auto white = std::count(bgr.begin(), bgr.end(), uint8_t(0xFF));
    EXPECT_LT(white, std::ptrdiff_t(bgr.size() / 4 * 3)) << "page " << p + 1 << " is mostly blank";
  }
  // The job must reach every function of the table, the bands included.
  for (const char* function : kFunctions) EXPECT_GT(callsPerJob_[function], 0) << function;
  EXPECT_GE(callsPerJob_["GlobalAlloc"], 4 * int32_t(images_.size()));
  // Per job: the enlargement's three bands, the reduction's two (the first
  // stretched at factor 1), the same-size copy, and two magnified images.
  int bitBlts = 0;
  for (const standin::BlitRecord& blit : standin::BlitCalls()) bitBlts += blit.stretch ? 0 : 1;
  EXPECT_EQ(standin::BlitCalls().size(), 2u * 8u);
  EXPECT_EQ(bitBlts, 2 * 5);
}

TEST_F(FaultTable, EveryCallFailingInTurn) {
  int faults = 0;
  for (const char* function : kFunctions) {
    const int32_t calls = callsPerJob_[function];
    for (int32_t nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(::testing::Message() << function << " call " << nth << " of " << calls);
      FreshProcess(FaultPrinterConfig());
      standin::FailCall(function, nth);
      const JobRun faulty = RunJob(steps_, function);
      ++faults;
      // A failure may spare later calls (a failed default-printer query
      // shows no dialog), but the failing call itself must have been made.
      ASSERT_GE(standin::CallCount(function), nth) << "the failing call was never made";
      const size_t hit = StepOfCall(faulty, nth);
      const Step& step = steps_[hit];
      SCOPED_TRACE("failing in " + step.name);

      EXPECT_EQ(faulty.results[hit], FailureResult(step.kind)) << "the failing call's method";
      const bool imageFault = step.kind == Kind::Prepare;
      // Only the default-printer query (the first PrintDlgW) leaves the
      // session without a printer; other dialog faults stay in the dialog.
      const bool defaultQuery = std::string(function) == "PrintDlgW" && nth == 1;
      const bool localFault = imageFault || (step.kind == Kind::Dialog && !defaultQuery);
      for (size_t i = hit + 1; i < steps_.size(); ++i) {
        const Step& later = steps_[i];
        if (imageFault && later.image == step.image) {
          EXPECT_EQ(faulty.results[i], 0)
              << later.name << ": nothing may be fed into a failed image";
        } else if (localFault) {
          EXPECT_EQ(faulty.results[i], referenceA_.results[i]) << later.name;
        } else {
          // A failed document, page or printer makes later steps fail too,
          // each with its own documented result.
          EXPECT_TRUE(faulty.results[i] == referenceA_.results[i] ||
                      faulty.results[i] == FailureResult(later.kind))
              << later.name << " gave " << faulty.results[i];
        }
      }
      EXPECT_EQ(faulty.heldAfterRefusal, "") << "a refused image holds nothing";
      EXPECT_EQ(Leftovers(), "") << "after the failing job";

      const JobRun next = RunJob(steps_, "");
      EXPECT_EQ(next.results, referenceB_.results) << "the next job on the same session";
      ASSERT_EQ(next.pages.size(), referenceB_.pages.size());
      for (size_t p = 0; p < next.pages.size(); ++p) {
        EXPECT_TRUE(SamePixels(next.pages[p], referenceB_.pages[p]))
            << "page " << p + 1 << " of the next job";
      }
      EXPECT_EQ(Leftovers(), "") << "after the next job";
    }
  }
  for (const char* function : kFunctions)
    std::printf("[ faults   ] %-18s %d\n", function, callsPerJob_[function]);
  std::printf("[ faults   ] %d platform calls failed in turn, one per job\n", faults);
  ::testing::Test::RecordProperty("faults_injected", faults);
  EXPECT_GT(faults, 40);
}

// A function that fails at every call: every method that needs it gives its
// documented result, the others carry on, and nothing is held.
TEST_F(FaultTable, FunctionFailingAlways) {
  const std::map<std::string, std::vector<Kind>> failing = {
      {"PrintDlgW",
       {Kind::Dialog, Kind::Metric, Kind::Name, Kind::StartDoc, Kind::StartPage, Kind::Draw,
        Kind::EndPage, Kind::EndDoc}},
      {"CreateDCW",
       {Kind::Dialog, Kind::Metric, Kind::StartDoc, Kind::StartPage, Kind::Draw, Kind::EndPage,
        Kind::EndDoc}},
      {"StartDocW", {Kind::StartDoc, Kind::StartPage, Kind::EndPage, Kind::EndDoc}},
      {"StartPage", {Kind::StartPage, Kind::EndPage}},
      {"EndPage", {Kind::EndPage}},
      {"EndDoc", {Kind::EndDoc}},
      {"CreateDIBSection", {Kind::Prepare, Kind::Draw}},
      {"CreateCompatibleDC", {Kind::Prepare, Kind::Draw}},
      {"GlobalAlloc", {Kind::Prepare, Kind::Draw}},
      {"HeapAlloc", {Kind::StartPage, Kind::Prepare, Kind::Draw, Kind::EndPage}},
  };
  for (const auto& [function, kinds] : failing) {
    SCOPED_TRACE(function);
    FreshProcess(FaultPrinterConfig());
    standin::FailAlways(function);
    const JobRun faulty = RunJob(steps_, "");
    for (size_t i = 0; i < steps_.size(); ++i) {
      const bool fails = std::find(kinds.begin(), kinds.end(), steps_[i].kind) != kinds.end();
      EXPECT_EQ(faulty.results[i], fails ? FailureResult(steps_[i].kind) : referenceA_.results[i])
          << steps_[i].name;
    }
    EXPECT_TRUE(faulty.pages.empty() || std::string(function) == "CreateDIBSection" ||
                std::string(function) == "CreateCompatibleDC" ||
                std::string(function) == "GlobalAlloc" || std::string(function) == "EndDoc")
        << faulty.pages.size() << " pages printed";
    EXPECT_EQ(faulty.heldAfterRefusal, "") << "a refused image holds nothing";
    EXPECT_EQ(Leftovers(), "");
  }
}

}  // namespace
}  // namespace tarnwick::robustness
