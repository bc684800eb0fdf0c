// Control of the Linux stand-in for Win32, for tests and for the load hooks.
//
// The stand-in is a small model of the part of Windows that tarnwick uses:
// printers with a resolution and a printable size, the print dialogs answered
// by a scripted user, printer device contexts with a real document and page
// state whose finished pages are written as PNG files, DIB sections and memory
// DCs with real pixels, global and heap memory. Everything it hands out is
// accounted for, every call is counted, the arguments that matter are
// recorded, and any step can be made to fail.
//
// Configure() resets the whole model, accounting included; the model is
// deterministic: the same configuration and the same calls give the same
// handles' behaviour, job numbers, files and records. It is not thread-safe;
// its callers make one call at a time.
//
// The trace file gets one line per platform call: the function's name, then
// key=value pairs, mostly named after the Win32 parameters, the result last
// (`PrintDlgW lStructSize=120 Flags=0x14044c ... result=1 error=0x0`).
// Numbers are decimal, flags and handles 0x-hex, null pointers `null`,
// strings double-quoted with backslash escapes; EndPage ends with
// `result=1 file=<absolute path>`, unquoted. A call hit by an injected failure
// ends with `injected=1`; each invalid handle use adds a line
// `Invalid function=<name> handle=<value> what="<reason>"`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace tarnwick::standin {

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

// Makes a function fail: its nth call (1-based), or every call when nth is 0.
struct FailRule {
  std::string function;
  int32_t nth = 0;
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

// Handles alive now, by kind.
struct HandleCounts {
  int32_t printerDc = 0;
  int32_t memoryDc = 0;
  int32_t bitmap = 0;  // DIB sections; the stock bitmap does not count
  int32_t global = 0;  // GlobalAlloc blocks, the dialog's own included
  int32_t heap = 0;    // HeapAlloc blocks
  int32_t Dc() const { return printerDc + memoryDc; }
  bool operator==(const HandleCounts& other) const;
};
HandleCounts LiveHandles();
// Global blocks whose lock count is not 0.
int32_t LockedGlobals();

// Calls that handed over a handle that the call cannot take: unknown or
// already deleted, of the wrong kind, a bitmap still selected into a DC,
// unbalanced unlocks. Null handles do not count. InvalidUseLog() says what
// each one was.
int32_t InvalidHandleUses();
const std::vector<std::string>& InvalidUseLog();

int32_t CallCount(std::string_view function);
const std::map<std::string, int32_t, std::less<>>& CallCounts();

// Functions that can be made to fail: PrintDlgW, CreateDCW, StartDocW,
// StartPage, EndPage, EndDoc, CreateDIBSection, CreateCompatibleDC,
// GlobalAlloc, HeapAlloc. The nth call is counted from this call on.
bool IsInjectable(std::string_view function);
void FailCall(std::string_view function, int32_t nth);
void FailAlways(std::string_view function);

void SetForegroundWindowForTest(HWND window);
// Replaces the dialog answers that have not been used yet.
void ScriptDialog(std::vector<DialogAnswer> answers);

// What the library handed over.
struct PrintDlgRecord {
  DWORD lStructSize = 0;
  DWORD flags = 0;
  HWND hwndOwner = nullptr;
  HGLOBAL hDevMode = nullptr;                                                // on entry
  HGLOBAL hDevNames = nullptr;                                               // on entry
  HDC hDC = nullptr;                                                         // on entry
  WORD nFromPage = 0, nToPage = 0, nMinPage = 0, nMaxPage = 0, nCopies = 0;  // on entry
  BOOL result = FALSE;
  DWORD extendedError = 0;
};
struct StartDocRecord {
  HDC hdc = nullptr;
  int cbSize = 0;
  bool hasDocInfo = false;
  std::optional<std::u16string> docName, output, datatype;
  DWORD fwType = 0;
  int result = 0;
};
struct BlitRecord {
  bool stretch = false;  // StretchBlt, else BitBlt
  HDC dest = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;  // destination rectangle
  HDC source = nullptr;
  int32_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
  DWORD rop = 0;
  BOOL result = FALSE;
  bool drawn = false;  // pixels reached an open page
};
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::optional<std::u16string> text, caption;
  UINT style = 0;
};
const std::vector<PrintDlgRecord>& PrintDlgCalls();
const std::vector<StartDocRecord>& StartDocCalls();
const std::vector<BlitRecord>& BlitCalls();
const std::vector<MessageBoxRecord>& MessageBoxCalls();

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

// The unload report (live.*, invalid, calls.*, page= lines) and its writing
// to the configured report file.
std::string ReportText();
void WriteReportFile();

// Frees the whole model, retired memory included; the load hooks call it
// last at unload. A later call into the platform starts a fresh default model.
void ReleaseModel();

}  // namespace tarnwick::standin
