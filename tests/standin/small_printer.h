// The tests' small printer: 100 x 100 dpi and 400 x 300 pixels, so that every
// page stays small and quick to check. The Java tests print on the same one
// (TARNWICK_TEST_PRINTER in java/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "tests/standin/standin.h"

namespace tarnwick::standin {

constexpr int32_t kSmallPageWidth = 400, kSmallPageHeight = 300;

inline Printer SmallPrinter(std::string device = "Test Printer") {
  Printer printer;
  printer.device = std::move(device);
  printer.driver = "test-driver";
  printer.port = "LPT1:";
  printer.dpiX = printer.dpiY = 100;
  printer.widthPx = kSmallPageWidth;
  printer.heightPx = kSmallPageHeight;
  return printer;
}

// The small printer alone, and the default, writing its pages into `pageFolder`.
inline Config SmallPrinterConfig(std::string pageFolder, std::string device = "Test Printer") {
  Config config;
  config.printers = {SmallPrinter(std::move(device))};
  config.defaultPrinter = 0;
  config.outputDirectory = std::move(pageFolder);
  return config;
}

}  // namespace tarnwick::standin
