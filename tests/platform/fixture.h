// Shared set-up of the stand-in's tests: two small printers, so that pages
// are a few dozen pixels, and an output directory of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/standin/standin.h"
#include "platform/win32.h"

namespace tarnwick::standin::testing {

inline std::string TestOutputDirectory() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return (std::filesystem::path(::testing::TempDir()) / "tarnwick-platform" / name).string();
}

// "Small": 100 x 50 dpi, 40 x 30 pixels, the default. "Second": 300 dpi, 60 x 80.
inline Config SmallConfig() {
  Config config;
  config.printers = {{"Small", "small-drv", "LPT1:", 100, 50, 40, 30},
                     {"Second", "second-drv", "FILE:", 300, 300, 60, 80}};
  config.defaultPrinter = 0;
  config.outputDirectory = TestOutputDirectory();
  return config;
}

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(TestOutputDirectory());
    Configure(SmallConfig());
  }

  static HDC SmallDc() { return CreateDCW(nullptr, u"Small", nullptr, nullptr); }
};

}  // namespace tarnwick::standin::testing
