// The stand-in's state: configuration, handle tables, accounting, call
// counting and failure injection, the trace, the records and the report.
#include "platform/standin/model.h"

#include <cinttypes>
#include <cstdlib>
#include <sstream>

#include "platform/standin/text.h"

namespace tarnwick::standin {
namespace detail {

// Holds the state of the modelled platform in one heap object, made with the default configuration
// when it is first asked for. A platform function opens a Call, which counts it, settles whether
// an injected failure applies and gathers a trace line that its destructor writes. Configure
// throws the whole state away and builds it anew, but block memory still owned by live handles
// moves to a separate list that outlives the reset. The query functions read the same object, and
// the report must be written before ReleaseModel, since a later query would start a fresh model.
void FreeDeleter::operator()(void* p) const { std::free(p); }

// The caller keeps y within 0 to height - 1; nothing here checks it. With height 4 and bottomUp
// set, y = 0 reads memory row 3 and y = 3 reads row 0.
const uint8_t* Bitmap::Row(int32_t y) const {
  int32_t memoryRow = bottomUp ? height - 1 - y : y;
  return bits.get() + static_cast<size_t>(memoryRow) * static_cast<size_t>(stride);
}

namespace {
// Plain pointers, constant-initialised: the model must exist before any
// static initialiser of the shared object and after all its destructors.
Model* theModel = nullptr;
// Kept outside Model so that assigning a new Model in Configure does not free it.
std::vector<Memory>* graveyard = nullptr;
}  // namespace

Model& TheModel() {
  if (theModel == nullptr) {
    theModel = new Model;
    // Configure calls TheModel itself, so theModel must be set before this line or the two would
    // recurse without end.
    Configure(DefaultConfig());
  }
  return *theModel;
}

// Takes ownership. Null memory, such as that of the stock bitmap, is dropped.
void Retire(Memory memory) {
  if (graveyard == nullptr) graveyard = new std::vector<Memory>;
  if (memory) graveyard->push_back(std::move(memory));
}

void Release() {
  // Model holds a plain FILE pointer, so deleting it would not close the trace.
  if (theModel != nullptr && theModel->trace != nullptr) std::fclose(theModel->trace);
  delete theModel;
  // With both pointers null again, a second Release does nothing and a later TheModel starts
  // afresh.
  theModel = nullptr;
  delete graveyard;
  graveyard = nullptr;
}

uintptr_t Model::NewHandle() {
  ++handleCounter;
  // The counter is raised first, so the first handle is (0x1001 << 4) | 8 = 0x10018 and the next
  // 0x10028. The low digit 8 is what rules out 16-byte alignment.
  return ((0x1000 + handleCounter) << 4) | 0x8;
}

// Only records the misuse; the calling function still chooses what to return. The log entry is cut
// at 255 characters, while the trace line is not.
void Model::Invalid(const char* function, const char* what, const void* handle) {
  ++invalid;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s: %s %p", function, what, handle);
  invalidLog.emplace_back(buf);
  if (trace != nullptr) {
    std::fprintf(trace, "Invalid function=%s handle=%p what=%s\n", function, handle,
                 Quote(what).c_str());
    std::fflush(trace);
  }
}

// The pointer leads into the map and holds until that DC is erased or the model is reset; adding
// other DCs does not move it.
Dc* Model::FindDc(const char* function, HDC hdc) {
  if (hdc == nullptr) return nullptr;
  auto it = dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == dcs.end()) {
    Invalid(function, "unknown or deleted DC", hdc);
    return nullptr;
  }
  return &it->second;
}

// Unlike FindDc, a miss is not recorded, so a caller that regards it as misuse has to call Invalid
// itself.
Bitmap* Model::FindBitmap(uintptr_t handle) {
  auto it = bitmaps.find(handle);
  return it == bitmaps.end() ? nullptr : &it->second;
}

Call::Call(const char* function) {
  Model& m = TheModel();
  // Counted before the rules are checked, so a call that is made to fail counts too.
  int32_t count = ++m.calls[function];
  for (const ActiveFailure& f : m.failures) {
    // With baseline 2 and nth 1, the call that brings the count to 3 fails. The count has then
    // passed the rule, so it does not match again.
    if (f.function == function && (f.nth == 0 || count - f.baseline == f.nth)) failing_ = true;
  }
  // Without a trace line_ stays empty, which is how the methods below know to add nothing.
  if (m.trace != nullptr) line_ = function;
}

Call::~Call() {
  Model& m = TheModel();
  if (m.trace == nullptr || line_.empty()) return;
  if (failing_) line_ += " injected=1";
  line_ += '\n';
  std::fputs(line_.c_str(), m.trace);
  // Flushed line by line, so the trace is complete up to the last finished call even if the
  // process dies.
  std::fflush(m.trace);
}

Call& Call::Num(const char* key, int64_t value) {
  if (!line_.empty()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64,
                  value);  // not std::to_string: see Number() in environment.cpp
    line_ += " " + std::string(key) + "=" + buf;
  }
  return *this;
}

Call& Call::Hex(const char* key, uint64_t value) {
  if (!line_.empty()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%" PRIx64, value);
    line_ += " " + std::string(key) + "=" + buf;
  }
  return *this;
}

Call& Call::Handle(const char* key, const void* handle) {
  if (line_.empty()) return *this;
  // A null handle is written as the word null, not as 0x0.
  if (handle == nullptr) {
    line_ += " " + std::string(key) + "=null";
    return *this;
  }
  return Hex(key, reinterpret_cast<uintptr_t>(handle));
}

Call& Call::Text(const char* key, const WCHAR* text) {
  if (line_.empty()) return *this;
  if (text == nullptr) {
    line_ += " " + std::string(key) + "=null";
    return *this;
  }
  return Utf8(key, Utf16ToUtf8(text));
}

Call& Call::Utf8(const char* key, const std::string& text) {
  if (!line_.empty()) line_ += " " + std::string(key) + "=" + Quote(text);
  return *this;
}

Call& Call::Last(const char* key, const std::string& text) {
  if (line_.empty()) return *this;
  std::string quoted = Quote(text);
  // Takes off the first and last characters, the quotes that Quote puts around the text.
  line_ += " " + std::string(key) + "=" + quoted.substr(1, quoted.size() - 2);
  return *this;
}

// The match is exact, including case, and the first of several equal names wins. The result
// indexes config.printers as left after unusable entries were dropped.
int32_t FindPrinter(const std::u16string& device) {
  const auto& printers = TheModel().config.printers;
  for (size_t i = 0; i < printers.size(); ++i) {
    if (Utf8ToUtf16(printers[i].device) == device) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace detail

using detail::Model;
using detail::TheModel;

namespace {

const char* const kInjectable[] = {
    "PrintDlgW", "CreateDCW",        "StartDocW",          "StartPage",   "EndPage",
    "EndDoc",    "CreateDIBSection", "CreateCompatibleDC", "GlobalAlloc", "HeapAlloc"};

// Names that cannot be injected and negative counts are ignored without a message. nth counts from
// the moment the rule is added: after 5 calls, nth 2 hits the 7th.
void AddFailure(Model& m, std::string_view function, int32_t nth) {
  if (!IsInjectable(function) || nth < 0) return;
  auto it = m.calls.find(function);
  int32_t baseline = it == m.calls.end() ? 0 : it->second;
  m.failures.push_back({std::string(function), nth, baseline});
}

// Limits are inclusive. The area is multiplied in 64 bits, as two sides that are each in range
// need not have a product that fits 32.
bool Usable(const Printer& p) {
  auto inRange = [](int32_t v, int32_t high) { return v >= 1 && v <= high; };
  return Utf8ToUtf16(p.device) && Utf8ToUtf16(p.driver) && Utf8ToUtf16(p.port) &&
         !p.device.empty() && inRange(p.dpiX, kMaxPrinterDpi) && inRange(p.dpiY, kMaxPrinterDpi) &&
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
  // With printers A, B, C and default 1, losing A would put C at index 1, so the default is
  // cleared instead of pointing at another printer.
  if (usable.size() != config.printers.size()) config.defaultPrinter.reset();
  config.printers = std::move(usable);
  // Compares with the list just stored, and so also catches a bad index when no printer was left
  // out.
  if (config.defaultPrinter &&
      (*config.defaultPrinter < 0 ||
       *config.defaultPrinter >= static_cast<int32_t>(config.printers.size()))) {
    config.defaultPrinter.reset();
  }
  return config;
}

// Keeps the memory of handles still alive out of reach of the allocator.
void RetireAll(Model& m) {
  // The entries stay in the maps with null memory, so the maps have to be cleared straight after,
  // as Configure does.
  for (auto& entry : m.bitmaps) detail::Retire(std::move(entry.second.bits));
  for (auto& entry : m.globals) detail::Retire(std::move(entry.second.data));
  for (auto& entry : m.heap) detail::Retire(std::move(entry.second));
}

}  // namespace

bool IsInjectable(std::string_view function) {
  for (const char* name : kInjectable) {
    if (function == name) return true;
  }
  return false;
}

// Resets the model. An unusable printer (a name that is not UTF-8, an empty
// device name, a resolution or size out of range) is left out, and then the
// default printer too, since its index may no longer mean what was meant.
void Configure(const Config& config) {
  Model& m = TheModel();
  RetireAll(m);
  // The reset below overwrites this pointer, so the old file has to be closed first.
  if (m.trace != nullptr) std::fclose(m.trace);
  m = Model{};
  m.config = Sanitised(config);
  m.dialog = config.dialog;
  m.foreground = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x000A0028));
  m.stockBitmap = m.NewHandle();
  detail::Bitmap stock;
  // The flag keeps this bitmap out of the live count. It has a size but no bits.
  stock.stock = true;
  stock.width = stock.height = 1;
  m.bitmaps.emplace(m.stockBitmap, std::move(stock));
  // The call counts are empty after the reset, so nth here counts from the first call under the
  // new configuration.
  for (const FailRule& rule : config.failures) AddFailure(m, rule.function, rule.nth);
  if (!config.traceFile.empty()) {
    // Appending keeps lines written before a reconfiguration to the same file. If opening fails,
    // the model runs on without a trace.
    m.trace = std::fopen(config.traceFile.c_str(), "a");
    if (m.trace == nullptr) {
      std::fprintf(stderr, "tarnwick stand-in: cannot open trace file %s\n",
                   config.traceFile.c_str());
    }
  }
}

const Config& CurrentConfig() { return TheModel().config; }

bool HandleCounts::operator==(const HandleCounts& other) const {
  return printerDc == other.printerDc && memoryDc == other.memoryDc && bitmap == other.bitmap &&
         global == other.global && heap == other.heap;
}

HandleCounts LiveHandles() {
  const Model& m = TheModel();
  HandleCounts counts;
  // The conditional picks the counter itself, which is then incremented.
  for (const auto& entry : m.dcs) ++(entry.second.printer ? counts.printerDc : counts.memoryDc);
  for (const auto& entry : m.bitmaps) counts.bitmap += entry.second.stock ? 0 : 1;
  counts.global = static_cast<int32_t>(m.globals.size());
  counts.heap = static_cast<int32_t>(m.heap.size());
  return counts;
}

int32_t LockedGlobals() {
  int32_t locked = 0;
  // Counts blocks, not locks: a block locked three times adds one.
  for (const auto& entry : TheModel().globals) locked += entry.second.locks > 0 ? 1 : 0;
  return locked;
}

int32_t InvalidHandleUses() { return TheModel().invalid; }
const std::vector<std::string>& InvalidUseLog() { return TheModel().invalidLog; }

int32_t CallCount(std::string_view function) {
  const auto& calls = TheModel().calls;
  // find leaves the map unchanged, so asking about a function that was not called adds no line to
  // the report.
  auto it = calls.find(function);
  return it == calls.end() ? 0 : it->second;
}

const std::map<std::string, int32_t, std::less<>>& CallCounts() { return TheModel().calls; }

void FailCall(std::string_view function, int32_t nth) {
  // Zero is turned away because AddFailure would take it to mean every call.
  if (nth >= 1) AddFailure(TheModel(), function, nth);
}

void FailAlways(std::string_view function) { AddFailure(TheModel(), function, 0); }

void SetForegroundWindowForTest(HWND window) { TheModel().foreground = window; }

void ScriptDialog(std::vector<DialogAnswer> answers) {
  Model& m = TheModel();
  m.dialog = std::move(answers);
  // The index belongs to the old list; the new answers start from their first.
  m.nextAnswer = 0;
}

// These references show the live model: later calls add to them, Configure empties them, and they
// dangle after ReleaseModel.
const std::vector<PrintDlgRecord>& PrintDlgCalls() { return TheModel().printDlgCalls; }
const std::vector<StartDocRecord>& StartDocCalls() { return TheModel().startDocCalls; }
const std::vector<BlitRecord>& BlitCalls() { return TheModel().blitCalls; }
const std::vector<MessageBoxRecord>& MessageBoxCalls() { return TheModel().messageBoxCalls; }
const std::vector<FinishedPage>& FinishedPages() { return TheModel().pages; }
const Raster* LastPageRaster() { return TheModel().lastPage.get(); }

// Looks the DC up directly rather than through FindDc, so a query with a stale handle is not
// recorded as an invalid use.
const Raster* OpenPageRaster(HDC printerDc) {
  auto& dcs = TheModel().dcs;
  auto it = dcs.find(reinterpret_cast<uintptr_t>(printerDc));
  if (it == dcs.end() || !it->second.printer || !it->second.pageOpen) return nullptr;
  return &it->second.page;
}

std::string ReportText() {
  const Model& m = TheModel();
  HandleCounts live = LiveHandles();
  std::ostringstream out;
  out << "live.dc=" << live.Dc() << "\n";
  out << "live.bitmap=" << live.bitmap << "\n";
  out << "live.global=" << live.global << "\n";
  out << "live.heap=" << live.heap << "\n";
  out << "invalid=" << m.invalid << "\n";
  // The map is ordered, so these lines come sorted by function name, with functions called at
  // least once.
  for (const auto& entry : m.calls) out << "calls." << entry.first << "=" << entry.second << "\n";
  for (const FinishedPage& page : m.pages) {
    if (!page.path.empty()) out << "page=" << page.path << "\n";
  }
  return out.str();
}

void ReleaseModel() { detail::Release(); }

void WriteReportFile() {
  const std::string& path = TheModel().config.reportFile;
  if (path.empty()) return;
  // Replaces an earlier report at the same path.
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "tarnwick stand-in: cannot write report file %s\n", path.c_str());
    return;
  }
  std::string text = ReportText();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace tarnwick::standin
