// Fuzz target for the Java boundary: each input is a sequence of calls of
// the thirteen exported methods with their arguments (sizes at and around
// every limit, null and short arrays, null, heap and short buffers, calls in
// any order), made through the fake JNI environment against the stand-in,
// with platform failures switched on at any step. After the sequence it
// closes the page and the document as the Java side would, and aborts when
// anything is left: a handle or global block beyond the session's own
// printer DC, DEVMODEW and DEVNAMES, an invalid handle use, characters not
// handed back, or a JNI misuse. The sanitizers catch the rest.
//
// Every input starts from a fresh simulated process, so each one replays
// alike. Built as a libFuzzer target; the same entry point also replays the
// regression corpus in the ordinary test runs (tests/robustness).
#include <jni.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "native/print_session.h"
#include "platform/win32/win32_backend.h"
#include "tests/standin/standin.h"
#include "tests/robustness/java_side.h"

namespace {

using tarnwick::robustness::JavaSide;
namespace standin = tarnwick::standin;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr size_t kMaxCalls = 96;

// Reads the input front to back; past its end every value is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  // A value in [0, n).
  uint32_t Below(uint32_t n) { return n <= 256 ? Byte() % n : U32() % n; }
  bool Flag() { return Byte() & 1; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Sizes and edges where the library's arithmetic changes: the scaler's and
// the band's limits, the 32-bit edges, small and negative values.
int32_t Interesting(Input& in) {
  static const int32_t kValues[] = {
      0,         1,         2,         3,         4,         5,         7,
      8,         15,        16,        31,        32,        33,        47,
      48,        64,        100,       255,       256,       1000,      4095,
      65535,     65536,     116508,    116509,    174762,    174763,    349525,
      349526,    16777215,  16777216,  33554429,  134217726, 134217727, 536870910,
      536870911, 715827882, 715827883, kMax / 2,  kMax - 1,  kMax,      -1,
      -2,        -3,        -100,      -16777216, kMin / 2,  kMin + 1,  kMin};
  switch (in.Below(4)) {
    case 0: return kValues[in.Below(sizeof(kValues) / sizeof(kValues[0]))];
    case 1: return int32_t(in.U32());
    default: return int32_t(in.Below(80)) - 8;
  }
}

// The fuzz printers are tiny, so that every page is cheap to write.
standin::Config FuzzConfig(Input& in, const std::string& output) {
  standin::Config config;
  standin::Printer a{"Fuzz Printer A", "fuzz-a", "LPT1:", 72, 72, 48, 32};
  standin::Printer b{"Fuzz Printer B", "fuzz-b", "COM1:", 150, 300, 40, 56};
  config.printers = {a, b};
  switch (in.Below(3)) {
    case 0: config.defaultPrinter = 0; break;
    case 1: config.defaultPrinter = 1; break;
    default: config.defaultPrinter.reset(); break;
  }
  config.outputDirectory = output;
  return config;
}

std::vector<standin::DialogAnswer> DialogAnswers(Input& in) {
  std::vector<standin::DialogAnswer> answers(in.Below(4));
  for (standin::DialogAnswer& answer : answers) {
    const uint8_t kind = in.Byte();
    if (kind % 4 == 1) {
      answer.kind = standin::DialogAnswer::Kind::Cancel;
    } else if (kind % 4 == 2) {
      answer.kind = standin::DialogAnswer::Kind::Fail;
      answer.error = 0x1000 + in.Below(16);
    } else {
      if (in.Flag()) answer.printer = int32_t(in.Below(3));  // 2 is no printer at all
      if (in.Flag()) {
        answer.from = uint16_t(in.U32());
        answer.to = uint16_t(in.U32());
      }
      if (kind % 4 == 3) answer.error = in.Below(3);
    }
  }
  return answers;
}

std::u16string Text(Input& in) {
  std::u16string text(in.Below(12), u'x');
  for (char16_t& c : text) {
    // Plain letters, NUL, and lone surrogates.
    switch (in.Below(4)) {
      case 0: c = 0; break;
      case 1: c = char16_t(0xD800 + in.Below(0x800)); break;
      default: c = char16_t(u'a' + in.Below(26)); break;
    }
  }
  return text;
}

const char* const kFunctions[] = {
    "PrintDlgW", "CreateDCW",        "StartDocW",          "StartPage",   "EndPage",
    "EndDoc",    "CreateDIBSection", "CreateCompatibleDC", "GlobalAlloc", "HeapAlloc"};

// Keeps accepted images small: geometry whose scaler buffers or band would
// be large is not called (the boundary tests print those), while everything
// the library refuses outright still goes through.
bool Affordable(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH) {
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return true;
  const auto magnify = static_cast<int32_t>(double(dstW) / double(srcW));
  const int64_t scaledW = magnify > 0 ? dstW / magnify : dstW;
  const int64_t scaledH = magnify > 0 ? dstH / magnify : dstH;
  return scaledW <= 4096 && scaledH <= 65536;
}

// A byte buffer exactly as large as the direct buffer that wraps it says,
// so that a read past its capacity is an AddressSanitizer report.
struct Buffers {
  std::vector<std::vector<uint8_t>> memory;
  std::vector<uint8_t>& Make(size_t bytes, uint8_t fill) {
    memory.emplace_back(bytes == 0 ? 1 : bytes, fill);
    return memory.back();
  }
};

// A buffer argument, and the bytes native code may read from it (-1 when
// it has no direct address at all).
struct BufferArg {
  jobject object;
  int64_t capacity;
};

BufferArg Buffer(Input& in, JavaSide& java, Buffers& buffers) {
  tarnwick::testing::FakeJni& jni = java.jni();
  switch (in.Below(8)) {
    case 0: return {nullptr, -1};
    case 1: return {jni.MakeHeapBuffer(in.Below(4096)), -1};
    case 2: return {jni.MakeObject(), -1};
    case 3: return {jni.MakeDirectBuffer(nullptr, in.Below(4096)), -1};
    default: {
      const size_t bytes = in.Below(6) == 0 ? in.Below(4) : in.Below(3 * 1024);
      std::vector<uint8_t>& memory = buffers.Make(bytes, in.Byte());
      for (size_t i = 0; i < memory.size() && i < 64; ++i) memory[i] = in.Byte();
      return {jni.MakeDirectBuffer(memory.data(), jlong(bytes)), int64_t(bytes)};
    }
  }
}

jintArray Range(Input& in, JavaSide& java) {
  switch (in.Below(4)) {
    case 0: return nullptr;
    case 1: return java.jni().MakeIntArray(jsize(in.Below(2)), -7);  // too short
    case 2: return java.jni().MakeIntArray(5, -7);
    default: return java.jni().MakeIntArray(2, -7);
  }
}

// What the inputs reached, said at exit when TARNWICK_JNI_FUZZ_STATS is set:
// a check that the fuzzer gets past the refusals into printing.
struct Reached {
  long inputs = 0, calls = 0, imagesReady = 0, chunksFed = 0, blitsDrawn = 0, pages = 0,
       failures = 0;
  ~Reached() {
    if (!std::getenv("TARNWICK_JNI_FUZZ_STATS")) return;
    std::fprintf(stderr,
                 "jni_boundary_fuzz: %ld inputs, %ld calls, %ld images ready, %ld chunks fed, %ld "
                 "blits drawn, "
                 "%ld pages, %ld failure rules\n",
                 inputs, calls, imagesReady, chunksFed, blitsDrawn, pages, failures);
  }
};
Reached reached;

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "jni_boundary_fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The last image placed, so that chunks can be made to fit it, and whether
// the library reported it ready for rows.
struct LastImage {
  int32_t width = 0, height = 0;
  bool ready = false;
};

// The limits within which prepareDrawing places an image, stated on their
// own: positive sizes, sources within 16,777,215 per axis, edges within 32
// bits, and a scaled size of at least one row and within the scaler's limits.
bool WithinLimits(int32_t srcW, int32_t srcH, int32_t left, int32_t top, int32_t dstW,
                  int32_t dstH) {
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return false;
  if (srcW > 16777215 || srcH > 16777215) return false;
  if (int64_t(left) + dstW > kMax || int64_t(top) + dstH > kMax) return false;
  const auto magnify = static_cast<int64_t>(double(dstW) / double(srcW));
  const int64_t scaledW = magnify > 0 ? dstW / magnify : dstW;
  const int64_t scaledH = magnify > 0 ? dstH / magnify : dstH;
  return scaledH >= 1 && scaledW <= 134217726 && scaledH <= 536870910;
}

// prepareDrawing, held to its documented results: 1 only on a page and
// within the limits, and a refusal holds nothing of the image.
void Prepare(JavaSide& java, LastImage& image, int32_t srcW, int32_t srcH, int32_t left,
             int32_t top, int32_t dstW, int32_t dstH) {
  const bool page = tarnwick::Session().currentPage != nullptr;
  const int32_t result = java.PrepareDrawing(srcW, srcH, left, top, dstW, dstH);
  const std::string what = "prepareDrawing(" + std::to_string(srcW) + ", " + std::to_string(srcH) +
                           ", " + std::to_string(left) + ", " + std::to_string(top) + ", " +
                           std::to_string(dstW) + ", " + std::to_string(dstH) +
                           ") = " + std::to_string(result);
  if (result != 0 && result != 1) Finding(what + ": neither 0 nor 1");
  if (result == 1 && !page) Finding(what + " without a page");
  if (result == 1 && !WithinLimits(srcW, srcH, left, top, dstW, dstH))
    Finding(what + " outside the limits");
  if (result == 0 && !tarnwick::robustness::ImageHeld().empty()) {
    Finding(what + " still holds " + tarnwick::robustness::ImageHeld());
  }
  reached.imagesReady += result;
  image = LastImage{srcW, srcH, result == 1};
}

// drawBytes, held to its documented results: true exactly when an image is
// ready, the session has a printer DC, and the buffer, pitch and row count
// describe rows that lie inside the buffer.
bool Draw(JavaSide& java, const LastImage& image, const BufferArg& buffer, int32_t pitch,
          int32_t rows) {
  const bool dc = tarnwick::win32::Printer().printDlg.hDC != nullptr;
  const bool fed = java.DrawBytes(buffer.object, pitch, rows);
  // Only a ready image has a width to hold the pitch against.
  const bool pitchValid = image.ready && pitch >= image.width && pitch <= kMax / 3;
  // Within 64 bits: fewer than 2^31 rows of at most 2^31 bytes each.
  const int64_t need =
      rows <= 0 || !pitchValid ? 0 : (int64_t(rows) - 1) * pitch * 3 + int64_t(image.width) * 3;
  const bool valid = image.ready && dc && buffer.capacity >= 0 && rows >= 0 && pitchValid &&
                     buffer.capacity >= need;
  if (fed != valid) {
    Finding("drawBytes(capacity " + std::to_string(buffer.capacity) + ", pitch " +
            std::to_string(pitch) + ", rows " + std::to_string(rows) +
            ") = " + std::to_string(fed) + " for an image of width " + std::to_string(image.width) +
            (image.ready ? " (ready)" : " (not ready)") + (dc ? "" : " without a DC"));
  }
  reached.chunksFed += fed && rows > 0;
  return fed;
}

// A metric getter: -1 exactly when the session is left without a printer DC.
void Metric(int32_t value, const char* name) {
  const bool dc = tarnwick::win32::Printer().printDlg.hDC != nullptr;
  if ((value == -1) == dc) {
    Finding(std::string(name) + " = " + std::to_string(value) + (dc ? " with" : " without") +
            " a DC");
  }
}

// A chunk for the last image: its width as the pitch (or a little more), a
// few rows, and a buffer of exactly the bytes they need or one byte less.
void DrawFitting(Input& in, JavaSide& java, Buffers& buffers, const LastImage& image) {
  const int64_t width = image.width > 0 ? image.width : 1;
  const int64_t pitch = width + in.Below(3);
  int64_t rows = in.Below(uint32_t(std::clamp<int64_t>(image.height, 0, 64) + 2));
  const int64_t budget = 1 << 20;
  if (rows > 1 && (rows - 1) * pitch * 3 + width * 3 > budget) rows = 1;
  if (width * 3 > budget || pitch > kMax) return;
  int64_t bytes = rows == 0 ? 0 : (rows - 1) * pitch * 3 + width * 3;
  if (in.Below(8) == 0 && bytes > 0) --bytes;  // one byte short: refused
  std::vector<uint8_t>& memory = buffers.Make(size_t(bytes), in.Byte());
  for (size_t i = 0; i < memory.size() && i < 48; ++i) memory[i] = in.Byte();
  Draw(java, image, {java.jni().MakeDirectBuffer(memory.data(), jlong(bytes)), bytes},
       int32_t(pitch), int32_t(rows));
}

void Call(Input& in, JavaSide& java, Buffers& buffers, LastImage& image) {
  ++reached.calls;
  const uint32_t choice = in.Below(18);
  switch (choice) {
    case 0:
    case 1: {
      // A confirmed dialog makes the DC of its choice; the image placed on
      // the previous printer's page is released with that page.
      const int32_t made = standin::CallCount("CreateDCW");
      if (choice == 0) {
        java.PageSetupDialog();
      } else {
        java.PrintDialog(Interesting(in), Range(in, java));
      }
      if (standin::CallCount("CreateDCW") != made) image.ready = false;
      break;
    }
    case 2: Metric(java.PageWidth(), "getPageWidth"); break;
    case 3: Metric(java.PageHeight(), "getPageHeight"); break;
    case 4: Metric(java.CrossFeedResolution(), "getPageCrossFeedResolution"); break;
    case 5: Metric(java.FeedResolution(), "getPageFeedResolution"); break;
    case 6:
      // Null exactly when no printer was ever chosen.
      if (java.PrinterName().has_value() !=
          (tarnwick::win32::Printer().printDlg.hDevNames != nullptr)) {
        Finding("getPrinterName disagrees with the DEVNAMES block");
      }
      break;
    case 7: java.StartDoc(in.Flag() ? nullptr : java.jni().MakeString(Text(in))); break;
    case 8: java.EndDoc(); break;
    case 9:
    case 10: {
      // Over a page the printer has started nothing changes; otherwise a new
      // page object has no image.
      const bool started = tarnwick::Session().pageStarted;
      if (java.StartPage() && started) Finding("startPage over a started page said true");
      if (!started) image.ready = false;
      break;
    }
    case 11:
      java.EndPage();
      image.ready = false;
      break;
    case 12:
    case 13: {
      const int32_t srcW = Interesting(in), srcH = Interesting(in);
      const int32_t left = Interesting(in), top = Interesting(in);
      const int32_t dstW = Interesting(in), dstH = Interesting(in);
      if (Affordable(srcW, srcH, dstW, dstH))
        Prepare(java, image, srcW, srcH, left, top, dstW, dstH);
      break;
    }
    case 14: DrawFitting(in, java, buffers, image); break;
    case 15: {
      const BufferArg buffer = Buffer(in, java, buffers);
      const int32_t pitch = Interesting(in), rows = Interesting(in);
      Draw(java, image, buffer, pitch, rows);
      break;
    }
    case 16: {
      // A whole small image, placed mostly on the tiny page, and fed to its
      // last row in chunks, so that bands reach the page under whatever
      // state and failures the calls before left.
      auto near = [&in] { return in.Below(4) == 0 ? Interesting(in) : int32_t(in.Below(72)) - 8; };
      const int32_t srcW = 1 + int32_t(in.Below(24)), srcH = 1 + int32_t(in.Below(24));
      const int32_t left = near(), top = near();
      const int32_t dstW = near(), dstH = near();
      if (!Affordable(srcW, srcH, dstW, dstH)) break;
      Prepare(java, image, srcW, srcH, left, top, dstW, dstH);
      for (int32_t row = 0; row < srcH;) {
        const int32_t rows = std::min<int32_t>(srcH - row, 1 + int32_t(in.Below(uint32_t(srcH))));
        std::vector<uint8_t>& memory = buffers.Make(size_t(rows) * size_t(srcW) * 3, in.Byte());
        for (size_t i = 0; i < memory.size() && i < 24; ++i) memory[i] = in.Byte();
        Draw(java, image,
             {java.jni().MakeDirectBuffer(memory.data(), jlong(memory.size())),
              int64_t(memory.size())},
             srcW, rows);
        row += rows;
      }
      break;
    }
    default: {
      const char* function = kFunctions[in.Below(sizeof(kFunctions) / sizeof(kFunctions[0]))];
      const uint8_t when = in.Byte();
      ++reached.failures;
      if (when % 8 == 0) {
        standin::FailAlways(function);
      } else {
        standin::FailCall(function, 1 + when % 5);
      }
      break;
    }
  }
  // The Java side sees a pending exception thrown at the call's return and
  // catches it before its next call.
  java.jni().ClearException();
}

void CheckNothingLeft(JavaSide& java) {
  const std::string left = tarnwick::robustness::Leftovers();
  if (!left.empty()) Finding("left over after closing: " + left);
  tarnwick::testing::FakeJni& jni = java.jni();
  if (jni.OutstandingStringChars() != 0) Finding("string characters not handed back");
  if (!jni.Misuses().empty()) {
    std::string all;
    for (const std::string& misuse : jni.Misuses()) all += " [" + misuse + "]";
    Finding("JNI misuse:" + all);
  }
}

std::string& OutputDirectory() {
  static std::string directory = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-jni-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Finding("no temporary directory for the pages");
    return pattern;
  }();
  static const bool removedAtExit = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(OutputDirectory(), ignored);
    });
    return true;
  }();
  (void)removedAtExit;
  return directory;
}

void DiscardPages() {
  std::error_code ignored;
  for (const standin::BlitRecord& blit : standin::BlitCalls()) reached.blitsDrawn += blit.drawn;
  reached.pages += long(standin::FinishedPages().size());
  for (const standin::FinishedPage& page : standin::FinishedPages()) {
    if (!page.path.empty()) std::filesystem::remove(page.path, ignored);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  ++reached.inputs;
  tarnwick::robustness::FreshProcess(FuzzConfig(in, OutputDirectory()));
  standin::ScriptDialog(DialogAnswers(in));
  {
    JavaSide java;
    Buffers buffers;
    LastImage image;
    for (size_t i = 0; i < kMaxCalls && !in.empty(); ++i) Call(in, java, buffers, image);
    // Closing as the Java side's finally blocks do; the failures injected
    // above may still apply, and closing must hold up under them too.
    java.EndPage();
    java.EndDoc();
    CheckNothingLeft(java);
  }
  DiscardPages();
  return 0;
}
