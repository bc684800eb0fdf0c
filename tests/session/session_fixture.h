// A fresh library load on a configured stand-in, for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/print_session.h"
#include "platform/win32/win32_backend.h"
#include "tests/standin/small_printer.h"
#include "tests/standin/standin.h"

namespace tarnwick::testing {

using standin::SmallPrinter;
// The small printer alone (tests/standin/small_printer.h), its pages in the
// session tests' folder.
standin::Config SessionConfig();

// Unloads what the previous test left, resets the stand-in to `config` and
// loads the library again, as a new process would.
void FreshLoad(const standin::Config& config);

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshLoad(SessionConfig()); }
  void TearDown() override;

  static PrintSession& S() { return Session(); }
  static win32::Win32Printer& W() { return win32::Printer(); }
  // Calls only what the export of a metric getter calls.
  static int32_t PageWidth();
};

// A source image of w x h pixels, 3 bytes each, rows of `pitch` pixels.
struct Image {
  int32_t width, height, pitch;
  std::vector<uint8_t> bytes;
  uint8_t* Pixel(int32_t x, int32_t y) { return bytes.data() + (size_t(y) * pitch + x) * 3; }
};
Image PatternImage(int32_t width, int32_t height, uint32_t seed = 1);

// Feeds the image's rows in chunks of the given sizes, cycling through them.
bool Feed(const Image& image, const std::vector<int32_t>& chunks);

// Starts a document and a page on the session's (made) printer DC.
void OpenPage();

}  // namespace tarnwick::testing
