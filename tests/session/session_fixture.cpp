#include "session_fixture.h"

#include "platform/win32/win32_backend.h"

namespace tarnwick::testing {

standin::Config SessionConfig() {
  return standin::SmallPrinterConfig(::testing::TempDir() + "tarnwick-session-pages");
}

void FreshLoad(const standin::Config& config) {
  PrintSession& s = Session();
  delete s.currentPage;
  s.currentPage = nullptr;
  DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
  s = PrintSession{};
  win32::Printer() = win32::Win32Printer{};
  standin::Configure(config);
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

void SessionTest::TearDown() {
  EXPECT_EQ(standin::InvalidHandleUses(), 0) << ::testing::PrintToString(standin::InvalidUseLog());
}

int32_t SessionTest::PageWidth() {
  const PageMetrics* m = QueryPageMetrics();
  return m ? m->horzRes : -1;
}

Image PatternImage(int32_t width, int32_t height, uint32_t seed) {
  Image image{width, height, width, std::vector<uint8_t>(size_t(width) * height * 3)};
  uint32_t state = seed;
  for (auto& b : image.bytes) {
    // The sum wraps modulo 2^32, and the low bits of such a generator repeat quickly, so the top
    // byte is used.
    state = state * 1664525u + 1013904223u;
    b = uint8_t(state >> 24);
  }
  return image;
}

// `chunks` must not be empty and needs a positive entry; 10 rows with {3, 4} go as 3, 4, 3.
bool Feed(const Image& image, const std::vector<int32_t>& chunks) {
  int32_t row = 0;
  bool all = true;
  for (size_t i = 0; row < image.height; ++i) {
    const int32_t n = std::min(chunks[i % chunks.size()], image.height - row);
    const uint8_t* first = image.bytes.data() + size_t(row) * image.pitch * 3;
    const int64_t capacity = int64_t(image.bytes.size()) - (first - image.bytes.data());
    // DrawBytes stands left of `&&` so that later chunks are still drawn after a failure.
    all = DrawBytes(first, capacity, image.pitch, n) && all;
    row += n;
  }
  return all;
}

void OpenPage() {
  ASSERT_NE(QueryPageMetrics(), nullptr);
  static const uint16_t kName[] = {'t', 'e', 's', 't'};
  ASSERT_TRUE(StartDoc(kName, 4));
  ASSERT_TRUE(StartPage());
}

}  // namespace tarnwick::testing
