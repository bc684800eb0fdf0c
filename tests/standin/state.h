// Inside the stand-in: its printers, its dialog user and its finished pages,
// beside the shared model of tests/standin/win32/. Not for use outside
// tests/standin/.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/standin/win32/model.h"
#include "tests/standin/standin.h"

namespace tarnwick::standin::detail {

struct State {
  Config config;  // printers sanitised
  std::vector<DialogAnswer> dialog;
  size_t nextAnswer = 0;
  int32_t lastJob = 0;
  std::vector<FinishedPage> pages;
  std::unique_ptr<Raster> lastPage;
};

State& TheState();

// The printer that a device name names, or -1.
int32_t FindPrinter(const std::u16string& device);
// A printer DC for printer `printerIndex`, at the resolution a DEVMODEW asks for.
HDC MakePrinterDc(int32_t printerIndex, const DEVMODEW* devMode);

}  // namespace tarnwick::standin::detail
