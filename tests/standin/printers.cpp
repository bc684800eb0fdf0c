// The stand-in's printers and documents: printer DCs with the resolution and
// printable size of a configured printer (or of a DEVMODEW that asks for
// another resolution), whose pages are rasters, allocated white at StartPage
// and written by EndPage as PNG files named after the job and page numbers
// only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "tests/standin/win32/hooks.h"
#include "tests/standin/win32/text.h"
#include "tests/standin/png.h"
#include "tests/standin/state.h"

namespace tarnwick::standin::detail {
namespace {

// Plain pointer, constant-initialised: the state must exist before any static
// initialiser of the shared object and after all its destructors.
State* theState = nullptr;

// The resolution a DEVMODEW asks for on one axis: a positive dpi value within
// range, else the printer's own.
int32_t RequestedDpi(const DEVMODEW* dm, size_t offset, DWORD flag, SHORT value, int32_t own) {
  if (dm == nullptr || !DevModeHas(*dm, offset, sizeof(SHORT), flag)) return own;
  return value > 0 && value <= kMaxPrinterDpi ? value : own;
}

int32_t Scaled(int32_t pixels, int32_t dpi, int32_t ownDpi) {
  return static_cast<int32_t>(static_cast<int64_t>(pixels) * dpi / ownDpi);
}

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// Driver and port names match regardless of the case of their ASCII letters;
// any other character must be the same. The configured name is UTF-8, the
// caller's UTF-16, so the comparison is made on UTF-16 units.
bool SameName(std::u16string_view given, const std::string& configured) {
  std::optional<std::u16string> wide = StrictUtf8ToUtf16(configured);
  if (!wide || wide->size() != given.size()) return false;
  for (size_t i = 0; i < given.size(); ++i) {
    if (FoldAscii(given[i]) != FoldAscii((*wide)[i])) return false;
  }
  return true;
}

bool Usable(const Printer& p) {
  auto inRange = [](int32_t v, int32_t high) { return v >= 1 && v <= high; };
  return StrictUtf8ToUtf16(p.device) && StrictUtf8ToUtf16(p.driver) && StrictUtf8ToUtf16(p.port) &&
         inRange(p.dpiX, kMaxPrinterDpi) && inRange(p.dpiY, kMaxPrinterDpi) &&
         inRange(p.widthPx, kMaxPagePixels) && inRange(p.heightPx, kMaxPagePixels) &&
         int64_t{p.widthPx} * p.heightPx <= kMaxPageArea;
}

// A printer the model cannot hold is left out, and said so: the rest of the
// model may then rely on every printer being well-formed.
Config Sanitised(Config config) {
  std::vector<Printer> usable;
  for (const Printer& p : config.printers) {
    if (Usable(p)) {
      usable.push_back(p);
    } else {
      std::fprintf(stderr, "tarnwick stand-in: leaving out unusable printer \"%s\"\n",
                   p.device.c_str());
    }
  }
  if (usable.size() != config.printers.size()) config.defaultPrinter.reset();
  config.printers = std::move(usable);
  if (config.defaultPrinter &&
      (*config.defaultPrinter < 0 ||
       *config.defaultPrinter >= static_cast<int32_t>(config.printers.size()))) {
    config.defaultPrinter.reset();
  }
  return config;
}

std::string PagePath(const std::string& outputDirectory, int32_t job, int32_t page) {
  namespace fs = std::filesystem;
  char name[64];
  std::snprintf(name, sizeof name, "job-%04d-page-%03d.png", job, page);
  std::error_code ignored;
  fs::path directory = fs::absolute(outputDirectory, ignored);
  fs::create_directories(directory, ignored);
  return (directory / name).string();
}

// The next job's number: after this process's last job and after the highest
// job whose pages are already in the output folder, so that a new process does
// not write over the pages of an earlier one.
int32_t NextJob(const std::string& outputDirectory, int32_t lastJob) {
  namespace fs = std::filesystem;
  int32_t highest = lastJob;
  std::error_code error;
  for (fs::directory_iterator it(outputDirectory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    int job = 0, page = 0, length = 0;
    // Only names as PagePath makes them: job-NNNN-page-NNN.png, wider numbers too.
    if (std::sscanf(name.c_str(), "job-%9d-page-%9d.png%n", &job, &page, &length) == 2 &&
        static_cast<size_t>(length) == name.size() && job > highest) {
      highest = job;
    }
  }
  return highest < INT32_MAX ? highest + 1 : highest;
}

// A document whose pages are rasters of the DC's printable size.
class PngDocument : public Document {
 public:
  PngDocument(const Dc& dc, int32_t job, std::u16string name)
      : geometry_(dc.page), job_(job), name_(std::move(name)) {}

  int32_t Job() const override { return job_; }

  bool StartPage() override {
    try {
      page_.width = geometry_.width;
      page_.height = geometry_.height;
      page_.bgr.assign(
          static_cast<size_t>(geometry_.width) * static_cast<size_t>(geometry_.height) * 3, 0xFF);
      return true;
    } catch (const std::bad_alloc&) {
      DiscardPage();
      return false;
    }
  }

  void Draw(const Bitmap& source, const BlitSpan& span) override {
    std::vector<int64_t> columns;
    columns.reserve(static_cast<size_t>(span.x1 - span.x0));
    for (int64_t dx = span.x0; dx < span.x1; ++dx) columns.push_back(span.SourceColumn(dx));
    for (int32_t dy = span.y0; dy < span.y1; ++dy) {
      const auto row = static_cast<int32_t>(span.SourceRow(dy));
      auto* out = const_cast<uint8_t*>(page_.Pixel(span.x0, dy));
      for (int64_t column : columns) {
        std::memcpy(out, source.Pixel(static_cast<int32_t>(column), row), 3);
        out += 3;
      }
    }
  }

  // Writes the page; the path, or empty when the file could not be written.
  bool EndPage(std::string* file) override {
    State& state = TheState();
    ++pagesEnded_;
    std::string path = PagePath(state.config.outputDirectory, job_, pagesEnded_);
    std::string error;
    if (!WritePagePng(path, page_, geometry_.dpiX, geometry_.dpiY, name_, &error)) {
      std::fprintf(stderr, "tarnwick stand-in: EndPage: %s\n", error.c_str());
      path.clear();
    }
    state.pages.push_back({path, job_, pagesEnded_, page_.width, page_.height, geometry_.dpiX,
                           geometry_.dpiY, Utf16ToUtf8(name_)});
    state.lastPage = std::make_unique<Raster>(std::move(page_));
    DiscardPage();
    *file = path;
    return !path.empty();
  }

  void DiscardPage() override { page_ = Raster{}; }
  bool Finish() override { return true; }

  const Raster& Page() const { return page_; }

 private:
  PageGeometry geometry_;
  int32_t job_;
  std::u16string name_;
  int32_t pagesEnded_ = 0;
  Raster page_;
};

}  // namespace

State& TheState() {
  if (theState == nullptr) {
    theState = new State;
    theState->config = Sanitised(DefaultConfig());
  }
  return *theState;
}

int32_t FindPrinter(const std::u16string& device) {
  const auto& printers = TheState().config.printers;
  for (size_t i = 0; i < printers.size(); ++i) {
    if (StrictUtf8ToUtf16(printers[i].device) == device) return static_cast<int32_t>(i);
  }
  return -1;
}

HDC MakePrinterDc(int32_t printerIndex, const DEVMODEW* devMode) {
  const Printer& printer = TheState().config.printers[static_cast<size_t>(printerIndex)];
  Dc dc;
  dc.printerIndex = printerIndex;
  PageGeometry& g = dc.page;
  g.dpiX = RequestedDpi(devMode, offsetof(DEVMODEW, dmPrintQuality), DM_PRINTQUALITY,
                        devMode ? devMode->dmPrintQuality : 0, printer.dpiX);
  g.dpiY = RequestedDpi(devMode, offsetof(DEVMODEW, dmYResolution), DM_YRESOLUTION,
                        devMode ? devMode->dmYResolution : 0, printer.dpiY);
  g.width = Scaled(printer.widthPx, g.dpiX, printer.dpiX);
  g.height = Scaled(printer.heightPx, g.dpiY, printer.dpiY);
  if (g.width < 1 || g.height < 1 || g.width > kMaxPagePixels || g.height > kMaxPagePixels ||
      int64_t{g.width} * g.height > kMaxPageArea) {
    g.dpiX = printer.dpiX;
    g.dpiY = printer.dpiY;
    g.width = printer.widthPx;
    g.height = printer.heightPx;
  }
  // The stand-in's printers print on the whole paper.
  g.physicalWidth = g.width;
  g.physicalHeight = g.height;
  return AddPrinterDc(std::move(dc));
}

}  // namespace tarnwick::standin::detail

namespace tarnwick::platform {

using standin::detail::TheState;

// The device name finds the printer. The driver may be left out or be the
// spooler's generic name; the port may be left out. A driver or port that
// names another than the printer's means the caller read the wrong
// names, and gets no DC.
HDC CreatePrinterDc(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* devMode) {
  using standin::detail::SameName;
  if (device == nullptr) return nullptr;
  int32_t index = standin::detail::FindPrinter(device);
  if (index < 0) return nullptr;
  const standin::Printer& printer = TheState().config.printers[static_cast<size_t>(index)];
  if (driver != nullptr && !SameName(driver, "winspool") && !SameName(driver, printer.driver)) {
    return nullptr;
  }
  if (port != nullptr && !SameName(port, printer.port)) return nullptr;
  return standin::detail::MakePrinterDc(index, devMode);
}

std::unique_ptr<Document> StartDocument(Dc& dc, const std::u16string& name) {
  standin::detail::State& state = TheState();
  state.lastJob = standin::detail::NextJob(state.config.outputDirectory, state.lastJob);
  return std::make_unique<standin::detail::PngDocument>(dc, state.lastJob, name);
}

void ShowMessageBox(HWND, const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "[message box] %s: %s\n", caption.c_str(), text.c_str());
}

std::string PlatformReport() {
  std::string out;
  for (const standin::FinishedPage& page : TheState().pages) {
    if (!page.path.empty()) out += "page=" + page.path + "\n";
  }
  return out;
}

void ReleasePlatform() {
  delete standin::detail::theState;
  standin::detail::theState = nullptr;
}

}  // namespace tarnwick::platform

namespace tarnwick::standin {

using detail::TheState;

void Configure(const Config& config) {
  Reset(ModelSettings{config.failures, config.traceFile, config.reportFile});
  detail::State& state = TheState();
  state = detail::State{};
  state.config = detail::Sanitised(config);
  state.dialog = config.dialog;
}

const Config& CurrentConfig() { return TheState().config; }

void ScriptDialog(std::vector<DialogAnswer> answers) {
  detail::State& state = TheState();
  state.dialog = std::move(answers);
  state.nextAnswer = 0;
}

const std::vector<FinishedPage>& FinishedPages() { return TheState().pages; }
const Raster* LastPageRaster() { return TheState().lastPage.get(); }

const Raster* OpenPageRaster(HDC printerDc) {
  auto& dcs = platform::TheModel().dcs;
  auto it = dcs.find(reinterpret_cast<uintptr_t>(printerDc));
  if (it == dcs.end() || !it->second.printer || !it->second.pageOpen) return nullptr;
  const auto* document = dynamic_cast<const detail::PngDocument*>(it->second.document.get());
  return document == nullptr ? nullptr : &document->Page();
}

}  // namespace tarnwick::standin
