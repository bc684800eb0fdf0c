// The Java side as the robustness tests, the JNI-boundary fuzz target and the
// soak see it: the thirteen exported methods called through a fake JNI
// environment, a simulated process lifetime (load, unload) around the one
// print session, and the check that the platform holds nothing beyond what
// the session owns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/standin/standin.h"
#include "tests/support/fake_jni.h"

namespace tarnwick::robustness {

// Ends the current simulated process (the library's detach, then what the
// process's end releases: the session's DEVMODEW and DEVNAMES blocks and any
// open page), resets the stand-in to `config` and loads the library again.
void FreshProcess(const standin::Config& config);

// What the stand-in holds beyond the session's own printer DC, DEVMODEW and
// DEVNAMES blocks, plus invalid handle uses and blocks left locked; "" when
// there is none. An open page counts as left over.
std::string Leftovers();

// What the stand-in holds of an image (band bitmap, memory DC, scaler
// buffers beyond the session's own blocks); "" when nothing.
std::string ImageHeld();

// Calls of the exported methods through one fake JNI environment.
class JavaSide {
 public:
  JavaSide() = default;

  testing::FakeJni& jni() { return jni_; }

  bool PageSetupDialog();
  // range may be null; a fresh two-element array when omitted.
  bool PrintDialog(int32_t pageCount, jintArray range);
  bool PrintDialog(int32_t pageCount);
  int32_t PageWidth();
  int32_t PageHeight();
  int32_t CrossFeedResolution();
  int32_t FeedResolution();
  // nullopt when the method returned null.
  std::optional<std::u16string> PrinterName();
  bool StartDoc(jstring name);
  bool StartDoc(const char* name);
  bool EndDoc();
  bool StartPage();
  bool EndPage();
  int32_t PrepareDrawing(int32_t srcWidth, int32_t srcHeight, int32_t left, int32_t top,
                         int32_t width, int32_t height);
  bool DrawBytes(jobject buffer, int32_t rowPitch, int32_t rows);
  // Wraps the memory in a direct buffer of the given capacity and draws from it.
  bool DrawBytes(const uint8_t* address, int64_t capacity, int32_t rowPitch, int32_t rows);

 private:
  testing::FakeJni jni_;
};

// Rows of 3-byte pixels (blue, green, red), `pitch` pixels apart.
struct Picture {
  int32_t width = 0, height = 0, pitch = 0;
  std::vector<uint8_t> bytes;
};
// A deterministic pattern that changes along both axes, so that a misplaced,
// dropped or repeated row or column shows.
Picture Pattern(int32_t width, int32_t height, uint32_t seed);
// One colour everywhere.
Picture Solid(int32_t width, int32_t height, uint8_t blue, uint8_t green, uint8_t red);

// A picture as a print places it: its place and size on the page, and the
// sizes of the row chunks it is fed in (cycled).
struct Placement {
  Picture picture;
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<int32_t> chunks;
};

// Places the picture and feeds its rows in chunks of the given sizes (cycled)
// through one direct buffer over the picture's memory. False when
// prepareDrawing returned 0 or any drawBytes returned false.
bool DrawPicture(JavaSide& java, const Picture& picture, int32_t left, int32_t top, int32_t width,
                 int32_t height, const std::vector<int32_t>& chunks);

}  // namespace tarnwick::robustness
