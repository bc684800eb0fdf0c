// The shared model's state: handle tables, accounting, call counting and
// failure injection, the trace, the records and the report.
#include "tests/standin/win32/model.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <sstream>

#include "tests/standin/win32/hooks.h"
#include "tests/standin/win32/text.h"

namespace tarnwick::platform {

void FreeDeleter::operator()(void* p) const { std::free(p); }

// Row y counts from the top of the image. In a bottom-up bitmap of height 3, row 0 is the last one
// in memory, 3 - 1 - 0 = 2.
const uint8_t* Bitmap::Row(int32_t y) const {
  int32_t memoryRow = bottomUp ? height - 1 - y : y;
  return bits.get() + static_cast<size_t>(memoryRow) * static_cast<size_t>(stride);
}

// The stock bitmap owns no pixel memory, so it must not reach Row. It reads as black at any
// position.
const uint8_t* Bitmap::Pixel(int32_t x, int32_t y) const {
  static const uint8_t kBlack[3] = {0, 0, 0};
  return stock ? kBlack : Row(y) + static_cast<size_t>(x) * 3;
}

namespace {
// Plain pointers, constant-initialised: the model must exist before any
// static initialiser of the shared object and after all its destructors.
Model* theModel = nullptr;
// Memory set aside by Retire. It is freed in Release and not before, so its addresses are not
// handed out again in the meantime.
std::vector<Memory>* graveyard = nullptr;
}  // namespace

Model& TheModel() {
  if (theModel == nullptr) {
    // The pointer is set before Reset runs, because Reset calls TheModel itself and would
    // otherwise recurse without end.
    theModel = new Model;
    Reset(ModelSettings{});
  }
  return *theModel;
}

void Retire(Memory memory) {
  if (graveyard == nullptr) graveyard = new std::vector<Memory>;
  if (memory) graveyard->push_back(std::move(memory));
}

void Release() {
  // The platform goes first, while the model still exists. A call to TheModel after the deletion
  // below would build a new one.
  ReleasePlatform();
  if (theModel != nullptr && theModel->trace != nullptr) std::fclose(theModel->trace);
  delete theModel;
  theModel = nullptr;
  delete graveyard;
  graveyard = nullptr;
}

namespace {
// Constant-initialised, without a destructor: usable before and after every
// other static of the object.
pthread_mutex_t modelMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Written once by EndOtherThreads and read by EnterModel, partly without the mutex, hence atomic.
std::atomic<uintptr_t> endedBy{0};  // the thread that ended all others, or 0

uintptr_t ThisThread() { return static_cast<uintptr_t>(pthread_self()); }

bool EndedForThisThread() {
  const uintptr_t ender = endedBy.load();
  return ender != 0 && ender != ThisThread();
}

[[noreturn]] void Stop() {
  // pause returns after a signal handler has run, so the thread has to go back to waiting each
  // time.
  for (;;) pause();
}
}  // namespace

// The first check spares an ended thread the wait for the mutex. The second catches a thread that
// was already waiting when the others were ended, and it must give the mutex back before it stops,
// or the remaining thread would block forever. The mutex is recursive, so a thread may enter again
// while inside, with one LeaveModel for each entry.
void EnterModel() {
  if (EndedForThisThread()) Stop();
  pthread_mutex_lock(&modelMutex);
  if (EndedForThisThread()) {
    pthread_mutex_unlock(&modelMutex);
    Stop();
  }
}

void LeaveModel() { pthread_mutex_unlock(&modelMutex); }

uintptr_t Model::NewHandle() {
  ++handleCounter;
  // Counter 1 gives 0x10018 and counter 2 gives 0x10028. The last hex digit is always 8, so a
  // handle cannot equal a 16-byte aligned malloc address, which matters because fixed global
  // blocks are keyed by their address in the same table as moveable ones.
  return ((0x1000 + handleCounter) << 4) | 0x8;
}

// Records the misuse and returns; failing the call is left to the caller. The count and the log
// are kept even when no trace is open.
void Model::Invalid(const char* function, const char* what, const void* handle) {
  ++invalid;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s: %s %p", function, what, handle);
  invalidLog.emplace_back(buf);
  if (trace != nullptr) {
    std::fprintf(trace, "Invalid function=%s handle=%p what=%s\n", function, handle,
                 Quote(what).c_str());
    // Flushed at once so that the line survives if the program crashes on the bad handle.
    std::fflush(trace);
  }
}

// Every lookup of an unknown handle counts one invalid use, so a function should look up each
// handle once. A null handle is not counted.
Dc* Model::FindDc(const char* function, HDC hdc) {
  if (hdc == nullptr) return nullptr;
  auto it = dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == dcs.end()) {
    Invalid(function, "unknown or deleted DC", hdc);
    return nullptr;
  }
  return &it->second;
}

// Unlike FindDc this counts nothing, because callers also use it where a miss is legitimate. They
// call Invalid themselves.
Bitmap* Model::FindBitmap(uintptr_t handle) {
  auto it = bitmaps.find(handle);
  return it == bitmaps.end() ? nullptr : &it->second;
}

Call::Call(const char* function) {
  Model& m = TheModel();
  // Counted before the failure rules are checked, so calls that are made to fail count as well.
  int32_t count = ++m.calls[function];
  for (const ActiveFailure& f : m.failures) {
    // The nth call is measured from the baseline, the count when the rule was added. With a
    // baseline of 3 and nth = 2 the fifth call fails. Zero makes every call fail.
    if (f.function == function && (f.nth == 0 || count - f.baseline == f.nth)) failing_ = true;
  }
  // The line stays empty without a trace, and every method that appends to it tests for that
  // before formatting anything.
  if (m.trace != nullptr) line_ = function;
}

// The line is written when the call ends, so it follows the Invalid lines that the call caused.
Call::~Call() {
  Model& m = TheModel();
  if (m.trace == nullptr || line_.empty()) return;
  if (failing_) line_ += " injected=1";
  line_ += '\n';
  std::fputs(line_.c_str(), m.trace);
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
  // Drops the first and last character of the quoted text. Without the quotes nothing marks where
  // the value ends, so this must be the last key on the line.
  line_ += " " + std::string(key) + "=" + quoted.substr(1, quoted.size() - 2);
  return *this;
}

HDC AddPrinterDc(Dc dc) {
  Model& m = TheModel();
  // Set here, so a platform's CreatePrinterDc need only fill in the rest of the DC.
  dc.printer = true;
  uintptr_t handle = m.NewHandle();
  m.dcs.emplace(handle, std::move(dc));
  return reinterpret_cast<HDC>(handle);
}

namespace {

const char* const kInjectable[] = {
    "PrintDlgW", "CreateDCW",        "StartDocW",          "StartPage",   "EndPage",
    "EndDoc",    "CreateDIBSection", "CreateCompatibleDC", "GlobalAlloc", "HeapAlloc"};

void AddFailure(Model& m, std::string_view function, int32_t nth) {
  // A name outside the list above is ignored without a message, so a misspelt rule simply never
  // fires.
  if (!IsInjectable(function) || nth < 0) return;
  auto it = m.calls.find(function);
  int32_t baseline = it == m.calls.end() ? 0 : it->second;
  m.failures.push_back({std::string(function), nth, baseline});
}

// Keeps the memory of handles still alive out of reach of the allocator.
void RetireAll(Model& m) {
  // After a Reset, freeing an old pointer is thus counted as an unknown block and cannot hit a new
  // block at the same address.
  for (auto& entry : m.bitmaps) Retire(std::move(entry.second.bits));
  for (auto& entry : m.globals) Retire(std::move(entry.second.data));
  for (auto& entry : m.heap) Retire(std::move(entry.second));
}

}  // namespace

bool IsInjectable(std::string_view function) {
  for (const char* name : kInjectable) {
    if (function == name) return true;
  }
  return false;
}

void Reset(const ModelSettings& settings) {
  Model& m = TheModel();
  RetireAll(m);
  if (m.trace != nullptr) std::fclose(m.trace);
  // Clears all tables, counts, records and failure rules at once. The pixel and block memory and
  // the trace file must be dealt with before this line, since the old values are lost here.
  m = Model{};
  m.settings = settings;
  m.foreground = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x000A0028));
  m.stockBitmap = m.NewHandle();
  Bitmap stock;
  stock.stock = true;
  // The single pixel gives each new memory DC something to have selected until the program selects
  // a bitmap of its own.
  stock.width = stock.height = 1;
  m.bitmaps.emplace(m.stockBitmap, std::move(stock));
  // The call counts were just cleared, so these rules have a baseline of 0 and nth counts from the
  // first call.
  for (const FailRule& rule : settings.failures) AddFailure(m, rule.function, rule.nth);
  if (!settings.traceFile.empty()) {
    // Opened for appending, so a reset keeps the lines already traced to the same file. If it
    // cannot be opened, the model runs on without a trace.
    m.trace = std::fopen(settings.traceFile.c_str(), "a");
    if (m.trace == nullptr) {
      std::fprintf(stderr, "tarnwick platform: cannot open trace file %s\n",
                   settings.traceFile.c_str());
    }
  }
}

bool HandleCounts::operator==(const HandleCounts& other) const {
  return printerDc == other.printerDc && memoryDc == other.memoryDc && bitmap == other.bitmap &&
         global == other.global && heap == other.heap;
}

HandleCounts LiveHandles() {
  const Model& m = TheModel();
  HandleCounts counts;
  for (const auto& entry : m.dcs) ++(entry.second.printer ? counts.printerDc : counts.memoryDc);
  // The stock bitmap belongs to the model, so a fresh model reports no live bitmaps.
  for (const auto& entry : m.bitmaps) counts.bitmap += entry.second.stock ? 0 : 1;
  counts.global = static_cast<int32_t>(m.globals.size());
  counts.heap = static_cast<int32_t>(m.heap.size());
  return counts;
}

int32_t LockedGlobals() {
  int32_t locked = 0;
  for (const auto& entry : TheModel().globals) locked += entry.second.locks > 0 ? 1 : 0;
  return locked;
}

int32_t InvalidHandleUses() { return TheModel().invalid; }
const std::vector<std::string>& InvalidUseLog() { return TheModel().invalidLog; }

int32_t CallCount(std::string_view function) {
  const auto& calls = TheModel().calls;
  auto it = calls.find(function);
  return it == calls.end() ? 0 : it->second;
}

const std::map<std::string, int32_t, std::less<>>& CallCounts() { return TheModel().calls; }

void FailCall(std::string_view function, int32_t nth) {
  // Zero must not get through here, because AddFailure would take it as a rule for every call.
  // That meaning is left to FailAlways.
  if (nth >= 1) AddFailure(TheModel(), function, nth);
}

void FailAlways(std::string_view function) { AddFailure(TheModel(), function, 0); }

void SetForegroundWindowForTest(HWND window) { TheModel().foreground = window; }

// An empty optional lets StartDocW return the real job number again.
void AnswerStartDocWith(std::optional<int> answer) { TheModel().startDocAnswer = answer; }

const std::vector<PrintDlgRecord>& PrintDlgCalls() { return TheModel().printDlgCalls; }
const std::vector<StartDocRecord>& StartDocCalls() { return TheModel().startDocCalls; }
const std::vector<BlitRecord>& BlitCalls() { return TheModel().blitCalls; }
const std::vector<MessageBoxRecord>& MessageBoxCalls() { return TheModel().messageBoxCalls; }

std::string ReportText() {
  ModelScope scope;
  const Model& m = TheModel();
  HandleCounts live = LiveHandles();
  std::ostringstream out;
  out << "live.dc=" << live.Dc() << "\n";
  out << "live.bitmap=" << live.bitmap << "\n";
  out << "live.global=" << live.global << "\n";
  out << "live.heap=" << live.heap << "\n";
  out << "invalid=" << m.invalid << "\n";
  const LockCounts locks = CriticalSectionCounts();
  // These lines appear only when the program has initialised a critical section, so reports of
  // other programs do not have them.
  if (locks.initialised > 0) {
    out << "lock.entered=" << locks.entered << "\n";
    out << "lock.waited=" << locks.waited << "\n";
    out << "lock.busy=" << locks.heldElsewhere << "\n";
  }
  for (const auto& entry : m.calls) out << "calls." << entry.first << "=" << entry.second << "\n";
  out << PlatformReport();
  return out.str();
}

void ReleaseModel() { Release(); }

void EndOtherThreads() {
  ModelScope scope;
  // Stored inside the model's scope. From then on every other thread stops at its next EnterModel,
  // while the calling thread carries on.
  endedBy.store(ThisThread());
}

void UnloadPlatform() {
  EndOtherThreads();
  // The report reads the model, so it has to be written before the release below.
  WriteReportFile();
  // A thread still inside a critical section is inside the library, and may
  // be using memory of the model (a page's band, the scaler's buffers): that
  // memory stays for as long as the process does.
  if (CriticalSectionCounts().heldElsewhere == 0) ReleaseModel();
}

void WriteReportFile() {
  const std::string& path = TheModel().settings.reportFile;
  // Without a configured path no report is written, and that is not an error.
  if (path.empty()) return;
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "tarnwick platform: cannot write report file %s\n", path.c_str());
    return;
  }
  std::string text = ReportText();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace tarnwick::platform
