// Documents and pages: results, the document info handed to the spooler, and
// the page object's life.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "session_fixture.h"

namespace tarnwick::testing {
namespace {

class DocumentTest : public SessionTest {};

const uint16_t kReport[] = {'R', 'e', 'p', 'o', 'r', 't'};

TEST_F(DocumentTest, StartDocNeedsADcThatItDoesNotMake) {
  EXPECT_FALSE(StartDoc(kReport, 6));
  EXPECT_EQ(standin::CallCount("StartDocW"), 0);
  EXPECT_EQ(standin::CallCount("PrintDlgW"), 0) << "startDoc makes no printer";
  EXPECT_FALSE(StartPage()) << "no DC: StartPage fails";
  EXPECT_NE(S().currentPage, nullptr) << "the page object exists all the same";
  EXPECT_FALSE(EndPage());
  EXPECT_EQ(S().currentPage, nullptr);
  EXPECT_FALSE(EndDoc());
  EXPECT_EQ(standin::LiveHandles().heap, 0);
}

TEST_F(DocumentTest, StartDocHandsTheNameToTheSpooler) {
  ASSERT_NE(QueryPageMetrics(), nullptr);
  EXPECT_TRUE(StartDoc(kReport, 6));
  const auto& docs = standin::StartDocCalls();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].hdc, W().printDlg.hDC);
  EXPECT_EQ(docs[0].cbSize, int(sizeof(void*) == 8 ? 40 : 20));
  EXPECT_EQ(docs[0].docName, u"Report");
  EXPECT_FALSE(docs[0].output.has_value());
  EXPECT_FALSE(docs[0].datatype.has_value());
  EXPECT_EQ(docs[0].fwType, 0u);
  EXPECT_TRUE(EndDoc());

  EXPECT_TRUE(StartDoc(kReport, 0));
  EXPECT_EQ(standin::StartDocCalls().back().docName, u"");
  EXPECT_TRUE(EndDoc());
}

// Each lifecycle call reports what its platform call gave; every one makes
// that call, but startPage over a page the printer has started, and startDoc
// without a DC.
TEST_F(DocumentTest, LifecycleResults) {
  struct Step {
    const char* call;
    const char* failing;  // platform function made to fail, or null
    bool expected;
    bool platformCalled = true;
  };
  const std::vector<Step> steps = {
      {"noDc", nullptr, true},
      {"endDoc", nullptr, false},
      {"startPage", nullptr, false},
      {"endPage", nullptr, false},
      {"startDoc", nullptr, false, false},
      {"makeDc", nullptr, true},
      {"endDoc", nullptr, false},   // no document
      {"endPage", nullptr, false},  // no page
      {"startPage", nullptr, false},
      {"endPage", nullptr, false},
      {"startDoc", "StartDocW", false},
      {"startDoc", nullptr, true},
      {"startDoc", nullptr, false},  // already in a document
      {"startPage", "StartPage", false},
      {"endPage", nullptr, false},
      {"startPage", nullptr, true},
      {"endPage", "EndPage", false},
      {"startPage", nullptr, true},
      {"startPage", nullptr, false, false},  // a page started: refused, the page stays
      {"endPage", nullptr, true},
      {"endPage", nullptr, false},  // no page: EndPage all the same
      {"endDoc", "EndDoc", false},  // the job is lost with it
      {"endDoc", nullptr, false},
      {"startDoc", nullptr, true},
      {"endDoc", nullptr, true},
      {"startDocAnsweredZero", nullptr, true},  // only SP_ERROR fails
      {"startPage", nullptr, true},
      {"endPage", nullptr, true},
      {"endDoc", nullptr, true},
  };
  FreshLoad(SessionConfig());
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(::testing::Message() << "step " << i << ": " << step.call);
    if (step.failing) standin::FailCall(step.failing, 1);
    const std::string call = step.call;
    if (call == "startDocAnsweredZero") standin::AnswerStartDocWith(0);
    const char* platform = call.rfind("startDoc", 0) == 0 ? "StartDocW"
                           : call == "endDoc"             ? "EndDoc"
                           : call == "startPage"          ? "StartPage"
                                                          : "EndPage";
    const int32_t callsBefore = standin::CallCount(platform);
    bool result = false;
    if (call == "noDc") result = W().printDlg.hDC == nullptr;
    if (call == "makeDc") result = QueryPageMetrics() != nullptr;
    if (call.rfind("startDoc", 0) == 0) result = StartDoc(kReport, 6);
    standin::AnswerStartDocWith(std::nullopt);
    if (call == "endDoc") result = EndDoc();
    if (call == "startPage") result = StartPage();
    if (call == "endPage") result = EndPage();
    EXPECT_EQ(result, step.expected);
    if (call != "noDc" && call != "makeDc") {
      EXPECT_EQ(standin::CallCount(platform) - callsBefore, step.platformCalled ? 1 : 0);
    }
    if (call == "startPage") {
      EXPECT_NE(S().currentPage, nullptr);
    }
    if (call == "endPage") {
      EXPECT_EQ(S().currentPage, nullptr);
    }
  }
  EXPECT_EQ(standin::LiveHandles().heap, 0);
}

// startPage over a page object: one that the printer has started stays, with
// its image, and the answer is false without asking the printer; one left by
// a StartPage that failed is replaced.
TEST_F(DocumentTest, StartPageOverAPageObject) {
  for (const bool started : {true, false}) {
    SCOPED_TRACE(started ? "page started" : "StartPage had failed");
    FreshLoad(SessionConfig());
    ASSERT_NE(QueryPageMetrics(), nullptr);
    ASSERT_TRUE(StartDoc(kReport, 6));
    if (!started) standin::FailCall("StartPage", 1);
    ASSERT_EQ(StartPage(), started);
    ASSERT_EQ(PrepareDrawing(10, 10, 0, 0, 10, 10), 1);
    const ScalePrint* page = S().currentPage;
    EXPECT_EQ(StartPage(), !started);
    EXPECT_EQ(standin::CallCount("StartPage"), started ? 1 : 2);
    const standin::HandleCounts after = standin::LiveHandles();
    EXPECT_EQ(after.heap, 1);
    EXPECT_EQ(after.bitmap, started ? 1 : 0);
    EXPECT_EQ(after.memoryDc, started ? 1 : 0);
    if (started) {
      EXPECT_EQ(S().currentPage, page) << "the started page keeps its object";
      const Image image = PatternImage(10, 10);
      EXPECT_TRUE(DrawBytes(image.bytes.data(), image.bytes.size(), 10, 10));
    }
    EXPECT_TRUE(EndPage());
    EXPECT_TRUE(EndDoc());
    EXPECT_EQ(standin::FinishedPages().size(), 1u);
    EXPECT_EQ(standin::BlitCalls().size(), started ? 1u : 0u) << "the image reached its page";
  }
}

TEST_F(DocumentTest, StartPageWithoutMemoryForThePageStartsNoPage) {
  OpenPage();
  EXPECT_TRUE(EndPage());
  standin::FailCall("HeapAlloc", 1);
  EXPECT_FALSE(StartPage());
  EXPECT_EQ(S().currentPage, nullptr);
  EXPECT_EQ(standin::CallCount("StartPage"), 1);
  EXPECT_TRUE(StartPage()) << "the session stays usable";
  EXPECT_TRUE(EndPage());
  EXPECT_TRUE(EndDoc());
}

// Destroying a page releases everything its images took, with or without an
// image, and puts no unfinished band on the page.
// The page object, its band and its scaler buffers are gone before EndPage
// asks the printer to finish the page.
TEST_F(DocumentTest, EndPageReleasesThePageAndDropsAnUnfinishedBand) {
  for (const int32_t rowsFed : {-1, 0, 5}) {
    SCOPED_TRACE(rowsFed);
    standin::Config config = SessionConfig();
    config.traceFile = ::testing::TempDir() + "end-page-order.trace";
    std::remove(config.traceFile.c_str());
    FreshLoad(config);
    OpenPage();
    const standin::HandleCounts before = standin::LiveHandles();
    if (rowsFed >= 0) {
      ASSERT_EQ(PrepareDrawing(20, 10, 0, 0, 20, 10), 1);
      const Image image = PatternImage(20, 10);
      if (rowsFed > 0) {
        ASSERT_TRUE(DrawBytes(image.bytes.data(), image.bytes.size(), 20, rowsFed));
      }
    }
    EXPECT_TRUE(EndPage());
    EXPECT_TRUE(standin::BlitCalls().empty());
    const standin::HandleCounts after = standin::LiveHandles();
    EXPECT_EQ(after.heap, before.heap - 1);
    EXPECT_EQ(after.bitmap, 0);
    EXPECT_EQ(after.memoryDc, 0);
    EXPECT_EQ(after.global, 2) << "only the chosen printer's blocks remain";
    EXPECT_TRUE(EndDoc());
    FreshLoad(SessionConfig());  // closes the trace

    // From the last StartPage on: every release comes before EndPage.
    std::vector<std::string> calls;
    std::ifstream trace(config.traceFile);
    for (std::string line; std::getline(trace, line);) {
      const std::string name = line.substr(0, line.find(' '));
      if (name == "StartPage") calls.clear();
      calls.push_back(name);
    }
    const auto endPage = std::find(calls.begin(), calls.end(), "EndPage");
    ASSERT_NE(endPage, calls.end());
    EXPECT_EQ(std::count(calls.begin(), endPage, "HeapFree"), 1) << "the page object";
    const bool band = rowsFed >= 0;
    EXPECT_EQ(std::count(calls.begin(), endPage, "DeleteDC"), band ? 1 : 0) << "the band's DC";
    EXPECT_EQ(std::count(calls.begin(), endPage, "DeleteObject"), band ? 1 : 0) << "its bitmap";
    const auto endDoc = std::find(endPage, calls.end(), "EndDoc");
    for (const char* release : {"HeapFree", "DeleteDC", "DeleteObject", "GlobalFree"}) {
      EXPECT_EQ(std::count(endPage, endDoc, release), 0) << release << " after EndPage";
    }
  }
}

// A dialog confirmed while a page holds a placed image replaces the printer:
// the image goes with the page it was placed on, so no row of it is taken
// and nothing is blitted onto the new printer's DC, which has no page; the
// page and the document then end as failed, and the next job prints. A
// cancelled dialog changes nothing.
TEST_F(DocumentTest, DialogOverAPlacedImage) {
  struct Case {
    const char* name;
    bool printDialog;
    bool confirmed;
  };
  const Case cases[] = {
      {"print dialog confirmed", true, true},
      {"page setup confirmed", false, true},
      {"print dialog cancelled", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLoad(SessionConfig());
    OpenPage();
    ASSERT_EQ(PrepareDrawing(10, 10, 0, 0, 30, 30), 1);
    standin::DialogAnswer answer;
    answer.kind =
        c.confirmed ? standin::DialogAnswer::Kind::Ok : standin::DialogAnswer::Kind::Cancel;
    standin::ScriptDialog({answer});
    int32_t range[2];
    EXPECT_EQ(c.printDialog ? PrintDialog(1, range) : PageSetupDialog(), c.confirmed);
    EXPECT_EQ(ImageAwaitsRows(), !c.confirmed);

    const Image image = PatternImage(10, 10);
    EXPECT_EQ(DrawBytes(image.bytes.data(), image.bytes.size(), 10, 10), !c.confirmed);
    for (const standin::BlitRecord& blit : standin::BlitCalls()) {
      EXPECT_TRUE(blit.drawn) << "a blit onto a DC without a page";
    }
    if (c.confirmed) {
      EXPECT_EQ(standin::LiveHandles().bitmap, 0) << "the band went with the image";
      EXPECT_EQ(standin::LiveHandles().memoryDc, 0);
    }
    EXPECT_EQ(EndPage(), !c.confirmed);
    EXPECT_EQ(EndDoc(), !c.confirmed);
    EXPECT_EQ(standin::FinishedPages().size(), c.confirmed ? 0u : 1u);

    OpenPage();
    ASSERT_EQ(PrepareDrawing(10, 10, 0, 0, 10, 10), 1);
    EXPECT_TRUE(DrawBytes(image.bytes.data(), image.bytes.size(), 10, 10));
    EXPECT_TRUE(EndPage());
    EXPECT_TRUE(EndDoc());
    EXPECT_EQ(standin::FinishedPages().size(), c.confirmed ? 1u : 2u) << "the next job prints";
  }
}

}  // namespace
}  // namespace tarnwick::testing
