// The wide windows' tables (fast_kernels_wide.h), built from the area plan.
#include <algorithm>

#include "scaler/fast_kernels.h"

namespace tarnwick::fast {

void BuildWideWindows(Plan& plan, const int32_t* steps, AreaWindows* windows, WideSpans* spans) {
  const int32_t shorter = *std::min_element(steps, steps + plan.width);
  const int32_t longer = *std::max_element(steps, steps + plan.width);
  for (int32_t code = 0; code < kSpanCombinations; ++code) {
    for (int32_t k = 0; k < kGroupPixels; ++k) {
      const int32_t span = (code >> k) & 1 ? longer : shorter;
      // The spare lane too: its taps weigh nothing, so its value is 128 * 128.
      for (int32_t c = 0; c < 4; ++c) {
        spans[code].multiplier[4 * k + c] = WideMultiplier(span);
        spans[code].span[4 * k + c] = uint16_t(span);
      }
    }
  }
  // Window B, six bytes after window A, holds taps 2 and 3.
  constexpr int32_t kSecond = 6;
  const int32_t count = plan.width / kGroupPixels;
  int32_t group = 0;
  for (; group < count; ++group) {
    AreaWindows& t = windows[group];
    t = AreaWindows{};
    bool fits = true;
    for (int32_t k = 0; k < kGroupPixels; ++k) {
      const int32_t pixel = kGroupPixels * group + k;
      const int32_t window = k / kWindowPixels;
      if (k % kWindowPixels == 0) {
        t.start[window] = plan.offsets[pixel];
        if (t.start[window] + kSecond + 16 > plan.srcBytes) fits = false;
      }
      const int32_t at = plan.offsets[pixel] - t.start[window];
      if (steps[pixel] == longer && longer != shorter) t.spans |= 1 << k;
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t lane = 4 * k + c;
        for (int32_t tap = 0; tap < 4; ++tap) {
          const int32_t word = *plan.Weights(tap / 2, pixel);
          const int32_t weight = tap % 2 ? word >> 16 : word & 0xFFFF;
          // Taps 2 and 3 lie at the same place in window B as taps 0 and 1
          // in window A.
          const int32_t byte = at + c + 3 * (tap % 2);
          // A tap of weight 0 may name any byte; the shuffle reads the low
          // four bits of an index whose top bit is clear.
          if (weight != 0 && byte > 15) fits = false;
          if (tap < 2) t.gather[2 * lane + tap] = uint8_t(byte & 15);
          t.weights[tap / 2][2 * lane + tap % 2] = uint8_t(weight);
        }
      }
    }
    if (!fits) break;
  }
  plan.wideGroups = group;
  plan.wideWindows = windows;
  plan.wideSpans = spans;
}

}  // namespace tarnwick::fast
