// Control of the Linux stand-in for Win32, for tests and for the load hooks.
//
// The stand-in is a small model of the part of Windows that tarnwick uses:
// printers with a resolution and a printable size, the print dialogs answered
// by a scripted user, and printer device contexts whose finished pages are
// written as PNG files, over the Linux platforms' shared model of DCs, DIB
// sections and memory (tests/standin/win32/control.h: its accounting, records,
// failure injection and trace are reachable here under the same names).
//
// Configure() resets the whole model, accounting included; the model is
// deterministic: the same configuration and the same calls give the same
// handles' behaviour, job numbers, files and records. Any thread may call
// the platform (see control.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/standin/win32/control.h"
#include "platform/win32.h"

namespace tarnwick::standin {

// The shared model is part of this interface.
using namespace ::tarnwick::platform;

// Limits of a printer, and of a resolution that a DEVMODEW asks for, so that
// a page raster stays allocatable.
constexpr int32_t kMaxPrinterDpi = 4800;
constexpr int32_t kMaxPagePixels = 32767;           // per side
constexpr int64_t kMaxPageArea = int64_t{1} << 28;  // pixels: A4 at 1200 dpi fits

struct Printer {
  std::string device;       // UTF-8; the name that CreateDCW and DEVNAMES use
  std::string driver;       // UTF-8; CreateDCW takes it, "winspool" or none
  std::string port;         // UTF-8; CreateDCW takes it or none
  int32_t dpiX = 600;       // pixels per inch across the paper feed
  int32_t dpiY = 600;       // pixels per inch along the paper feed
  int32_t widthPx = 4960;   // printable width in device pixels, at dpiX
  int32_t heightPx = 7016;  // printable height in device pixels, at dpiY
};

// One answer of the user of the print dialogs.
struct DialogAnswer {
  enum class Kind { Ok, Cancel, Fail };
  Kind kind = Kind::Ok;
  std::optional<int32_t> printer;  // Ok: index of the printer chosen instead
  std::optional<uint16_t> from;    // Ok, print dialog: the page range entered
  std::optional<uint16_t> to;
  DWORD error = 0;  // Ok: extended error reported all the same; Fail: the code
};

struct Config {
  std::vector<Printer> printers;          // DefaultConfig(): the virtual A4 printer
  std::optional<int32_t> defaultPrinter;  // index into printers, or none
  std::string outputDirectory = "tarnwick-pages";
  std::vector<DialogAnswer> dialog;  // consumed in turn by dialogs
  std::vector<FailRule> failures;    // counted from Configure()
  std::string traceFile;             // empty: no trace
  std::string reportFile;            // empty: no report at unload
};

// One printer, "Tarnwick Virtual Printer" (driver "tarnwick-virtual", port
// "FILE:", 600 x 600 dpi, 4960 x 7016 pixels), which is the default.
Config DefaultConfig();

// The configuration that the TARNWICK_STANDIN_* variables describe, starting
// from DefaultConfig(). A variable with a bad value is ignored as a whole and
// named in `problems`.
struct EnvironmentReading {
  Config config;
  std::vector<std::string> problems;
};
EnvironmentReading ReadEnvironment(const std::function<const char*(const char* name)>& lookup);
// ReadEnvironment(getenv), each problem said once on standard error.
Config FromEnvironment();

// Resets the model to `config`: no handles, no counts, no records. Memory
// still held by earlier handles stays valid (it is never reused), so that a
// caller holding a stale pointer reads nothing freed; its handles become
// unknown ones.
void Configure(const Config& config);
const Config& CurrentConfig();

// Replaces the dialog answers that have not been used yet.
void ScriptDialog(std::vector<DialogAnswer> answers);

// A page raster: top-down rows of 3 bytes a pixel in DIB order (blue, green,
// red), no padding.
struct Raster {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgr;
  const uint8_t* Pixel(int32_t x, int32_t y) const {
    return bgr.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
};

struct FinishedPage {
  std::string path;  // absolute; empty when the file could not be written
  int32_t job = 0;
  int32_t page = 0;  // 1-based within the job
  int32_t width = 0, height = 0, dpiX = 0, dpiY = 0;
  std::string title;  // the document name, UTF-8
};
const std::vector<FinishedPage>& FinishedPages();
// Pixels of the most recent finished page, or null before the first.
const Raster* LastPageRaster();
// Pixels of the page open on a printer DC, or null.
const Raster* OpenPageRaster(HDC printerDc);

}  // namespace tarnwick::standin
