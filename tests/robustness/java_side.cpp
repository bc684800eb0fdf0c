// The simulated process lifetime and the fake-JNI calls of the thirteen
// exported methods. See java_side.h.
#include "tests/robustness/java_side.h"

#include <algorithm>
#include <sstream>

#include "native/print_session.h"
#include "platform/win32/win32_backend.h"
#include "tests/robustness/export_declarations.h"

namespace tarnwick::robustness {

namespace {

// The loader runs DllMain with these reasons; the Linux shared object does it
// from its load hooks, which a statically linked test does not have.
void Attach() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
// The null last argument is how Windows marks an unload by FreeLibrary; a process that is ending
// passes a non-null one, which session_lock_test.cpp does by hand.
void Detach() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

}  // namespace

// Tests call this first, and again for each simulated process. The order matters: open objects are
// freed while the session still points to them, then the state is overwritten, and the load comes
// last.
void FreshProcess(const standin::Config& config) {
  PrintSession& s = Session();
  // The end of the process takes the page object and the session's blocks,
  // which the library itself never frees; freeing them here keeps the
  // stand-in from retiring them at every simulated process.
  delete s.currentPage;
  s.currentPage = nullptr;
  Detach();
  // The blocks must go before the assignments below, which overwrite the handles held here.
  if (win32::Printer().printDlg.hDevMode) GlobalFree(win32::Printer().printDlg.hDevMode);
  if (win32::Printer().printDlg.hDevNames) GlobalFree(win32::Printer().printDlg.hDevNames);
  // The session is one long-lived object, so a new process is imitated by assigning default values
  // to it; references to it stay valid.
  s = PrintSession{};
  win32::Printer() = win32::Win32Printer{};
  standin::Configure(config);
  Attach();
}

// The comparison works both ways: it reports a handle nobody owns, and also one the session still
// records although the platform has dropped it. With a DC and both blocks recorded, the platform
// must hold exactly 1 printer DC and 2 global blocks, and no memory DC, bitmap or heap block.
std::string Leftovers() {
  const PrintSession& s = Session();
  standin::HandleCounts own;
  own.printerDc = win32::Printer().printDlg.hDC ? 1 : 0;
  own.global =
      (win32::Printer().printDlg.hDevMode ? 1 : 0) + (win32::Printer().printDlg.hDevNames ? 1 : 0);
  const standin::HandleCounts live = standin::LiveHandles();
  std::ostringstream out;
  if (!(live == own)) {
    out << "live handles beyond the session's own: printer DCs " << live.printerDc << " (own "
        << own.printerDc << "), memory DCs " << live.memoryDc << ", bitmaps " << live.bitmap
        << ", global blocks " << live.global << " (own " << own.global << "), heap blocks "
        << live.heap << "; ";
  }
  if (s.currentPage) out << "a page object is still open; ";
  if (standin::LockedGlobals() != 0)
    out << standin::LockedGlobals() << " global blocks still locked; ";
  if (standin::InvalidHandleUses() != 0) {
    out << standin::InvalidHandleUses() << " invalid handle uses:";
    for (const std::string& use : standin::InvalidUseLog()) out << " [" << use << "]";
  }
  return out.str();
}

// Can be asked in the middle of a job, where Leftovers would report the open page. It looks at
// bitmaps, memory DCs and global blocks, and leaves out the page object and the printer DC.
std::string ImageHeld() {
  const standin::HandleCounts live = standin::LiveHandles();
  const int32_t ownGlobals =
      (win32::Printer().printDlg.hDevMode ? 1 : 0) + (win32::Printer().printDlg.hDevNames ? 1 : 0);
  std::string held;
  if (live.bitmap != 0) held += "band bitmap; ";
  if (live.memoryDc != 0) held += "memory DC; ";
  // The session's 0 to 2 blocks are allowed for, since a finished dialog may leave them allocated
  // during the image.
  if (live.global != ownGlobals) held += "scaler buffers; ";
  return held;
}

// Pastes the method name onto the exported symbol's prefix, so endDoc becomes
// Java_calvorne_core_print_NativePrinterJob_endDoc.
#define TARNWICK_NATIVE(name) Java_calvorne_core_print_NativePrinterJob_##name

// A jboolean is a byte, so this and the other boolean wrappers compare with JNI_FALSE, and every
// non-zero value counts as true.
bool JavaSide::PageSetupDialog() {
  return TARNWICK_NATIVE(pageSetupDialog)(jni_.env(), jni_.self()) != JNI_FALSE;
}
bool JavaSide::PrintDialog(int32_t pageCount, jintArray range) {
  return TARNWICK_NATIVE(printDialog)(jni_.env(), jni_.self(), pageCount, range) != JNI_FALSE;
}
// The array is not handed back, so a test that wants to read the range must pass its own to the
// other overload.
bool JavaSide::PrintDialog(int32_t pageCount) {
  return PrintDialog(pageCount, jni_.MakeIntArray(2));
}
int32_t JavaSide::PageWidth() { return TARNWICK_NATIVE(getPageWidth)(jni_.env(), jni_.self()); }
int32_t JavaSide::PageHeight() { return TARNWICK_NATIVE(getPageHeight)(jni_.env(), jni_.self()); }
int32_t JavaSide::CrossFeedResolution() {
  return TARNWICK_NATIVE(getPageCrossFeedResolution)(jni_.env(), jni_.self());
}
int32_t JavaSide::FeedResolution() {
  return TARNWICK_NATIVE(getPageFeedResolution)(jni_.env(), jni_.self());
}

std::optional<std::u16string> JavaSide::PrinterName() {
  const jstring name = TARNWICK_NATIVE(getPrinterName)(jni_.env(), jni_.self());
  // Keeps a null result apart from an empty name, which comes back as an empty string.
  if (!name) return std::nullopt;
  return jni_.StringText(name);
}

bool JavaSide::StartDoc(jstring name) {
  return TARNWICK_NATIVE(startDoc)(jni_.env(), jni_.self(), name) != JNI_FALSE;
}
bool JavaSide::StartDoc(const char* name) { return StartDoc(jni_.MakeString(name)); }
bool JavaSide::EndDoc() { return TARNWICK_NATIVE(endDoc)(jni_.env(), jni_.self()) != JNI_FALSE; }
bool JavaSide::StartPage() {
  return TARNWICK_NATIVE(startPage)(jni_.env(), jni_.self()) != JNI_FALSE;
}
bool JavaSide::EndPage() { return TARNWICK_NATIVE(endPage)(jni_.env(), jni_.self()) != JNI_FALSE; }

// The result is passed on unchanged; callers treat 0 as a refusal.
int32_t JavaSide::PrepareDrawing(int32_t srcWidth, int32_t srcHeight, int32_t left, int32_t top,
                                 int32_t width, int32_t height) {
  return TARNWICK_NATIVE(prepareDrawing)(jni_.env(), jni_.self(), srcWidth, srcHeight, left, top,
                                         width, height);
}

bool JavaSide::DrawBytes(jobject buffer, int32_t rowPitch, int32_t rows) {
  return TARNWICK_NATIVE(drawBytes)(jni_.env(), jni_.self(), buffer, rowPitch, rows) != JNI_FALSE;
}

bool JavaSide::DrawBytes(const uint8_t* address, int64_t capacity, int32_t rowPitch, int32_t rows) {
  // The library only reads the buffer; JNI's address type is not const.
  return DrawBytes(jni_.MakeDirectBuffer(const_cast<uint8_t*>(address), capacity), rowPitch, rows);
}

#undef TARNWICK_NATIVE

// Blue follows x, green follows y and red mixes both, each wrapping at 256. With seed 1, the pixel
// at x 5, y 3 is blue 36, green 18, red 29. Pitch equals width, so in a picture 40 wide that pixel
// starts at byte (3 * 40 + 5) * 3 = 375.
Picture Pattern(int32_t width, int32_t height, uint32_t seed) {
  Picture p{width, height, width, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* px = p.bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
      px[0] = uint8_t(x * 7 + seed);
      px[1] = uint8_t(y * 5 + seed * 3);
      px[2] = uint8_t((x ^ y) * 3 + seed * 11);
    }
  }
  return p;
}

Picture Solid(int32_t width, int32_t height, uint8_t blue, uint8_t green, uint8_t red) {
  Picture p{width, height, width, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
  for (size_t i = 0; i < p.bytes.size(); i += 3) {
    p.bytes[i] = blue;
    p.bytes[i + 1] = green;
    p.bytes[i + 2] = red;
  }
  return p;
}

// The chunk list must not be empty, because its size is a divisor, and needs a positive entry, or
// the row would never advance. A refused placement returns before any row is fed.
bool DrawPicture(JavaSide& java, const Picture& picture, int32_t left, int32_t top, int32_t width,
                 int32_t height, const std::vector<int32_t>& chunks) {
  if (java.PrepareDrawing(picture.width, picture.height, left, top, width, height) == 0)
    return false;
  bool all = true;
  int32_t row = 0;
  for (size_t i = 0; row < picture.height; ++i) {
    // The last chunk is cut to the rows that remain: 30 rows in chunks of 7 and 11 are fed as 7,
    // 11, 7, 5.
    const int32_t rows = std::min(chunks[i % chunks.size()], picture.height - row);
    const size_t offset = size_t(row) * size_t(picture.pitch) * 3;
    // The buffer ends where the picture ends: a read past it is a fault.
    all = java.DrawBytes(picture.bytes.data() + offset, int64_t(picture.bytes.size() - offset),
                         picture.pitch, rows) &&
          all;
    row += rows;
  }
  return all;
}

}  // namespace tarnwick::robustness
