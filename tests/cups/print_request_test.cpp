// One Print-Job request a document, on the tests' own cupsd (CUPS_SERVER) and
// its queue that throws documents away: the server makes a job of a whole
// request only, and of nothing that was cut off, whatever was written before
// (an empty write among them); and a queue that does not exist is no request.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "platform/cups/print_request.h"
#include "platform/cups/settings.h"

namespace tarnwick::cups {
namespace {

constexpr const char* kQueue = "TwkCupsDiscard";

// The queue's jobs, done or not.
int JobsOnQueue() {
  http_t* http = ConnectToServer();
  if (http == nullptr) return -1;
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(http, &jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
  cupsFreeJobs(count, jobs);
  httpClose(http);
  return count;
}

// Requests still arriving at the server: files of its spool folder named by
// eight hex digits (TARNWICK_TEST_CUPS_SPOOL).
int RequestsSpooled() {
  const char* spool = std::getenv("TARNWICK_TEST_CUPS_SPOOL");
  if (spool == nullptr) return 0;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(spool))
    if (std::regex_match(entry.path().filename().string(), std::regex("[0-9a-f]{8}"))) ++count;
  return count;
}

PrintTicket Ticket(const std::string& queue) {
  PrintTicket ticket;
  ticket.queue = queue;
  ticket.title = "twk print request test";
  ticket.format = "application/pdf";
  return ticket;
}

class PrintRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("CUPS_SERVER") == nullptr) GTEST_SKIP() << "no test server (CUPS_SERVER)";
    before_ = JobsOnQueue();
    ASSERT_GE(before_, 0) << "the test server does not answer";
  }
  // The jobs made since SetUp, once the server has dealt with what it got.
  int JobsMade() {
    for (int i = 0; i < 50 && RequestsSpooled() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, RequestsSpooled()) << "a request is left spooled";
    return JobsOnQueue() - before_;
  }
  int before_ = 0;
};

TEST_F(PrintRequestTest, OnlyAWholeRequestMakesAJob) {
  const std::string bytes(256 * 1024, 'x');
  struct Case {
    const char* what;
    bool emptyWrite;  // an empty write between two of the bytes
    enum class End { Finish, Cut, Drop } end;
    int jobs;
  };
  const Case cases[] = {
      {"finished", false, Case::End::Finish, 1},
      {"finished, an empty write among the bytes", true, Case::End::Finish, 1},
      {"cut", false, Case::End::Cut, 0},
      {"cut after an empty write", true, Case::End::Cut, 0},
      {"dropped unfinished", true, Case::End::Drop, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    before_ = JobsOnQueue();
    std::unique_ptr<PrintRequest> request = PrintRequest::Open(Ticket(kQueue));
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->Write(bytes.data(), bytes.size()));
    if (c.emptyWrite) {
      EXPECT_TRUE(request->Write(bytes.data(), 0));
    }
    EXPECT_TRUE(request->Write(bytes.data(), bytes.size()));
    switch (c.end) {
      case Case::End::Finish:
        EXPECT_TRUE(request->Finish());
        EXPECT_GT(request->JobId(), 0);
        break;
      case Case::End::Cut:
        request->Cut();
        EXPECT_FALSE(request->Write(bytes.data(), 1)) << "a cut request takes nothing more";
        EXPECT_FALSE(request->Finish());
        break;
      case Case::End::Drop: break;
    }
    request.reset();
    EXPECT_EQ(c.jobs, JobsMade());
  }
}

TEST_F(PrintRequestTest, AQueueThatDoesNotExistIsNoRequest) {
  EXPECT_EQ(PrintRequest::Open(Ticket("TwkCupsNoSuchQueue")), nullptr);
  EXPECT_EQ(0, JobsMade());
}

}  // namespace
}  // namespace tarnwick::cups
