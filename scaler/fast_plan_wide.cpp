// The wide windows' tables (fast_kernels_wide.h), built from the
// area plan.
#include <algorithm>

#include "scaler/fast_kernels.h"

namespace tarnwick::fast {

namespace {

// The tables of either kind: kLoads windows six bytes apart, two taps of a
// lane in each.
template <int32_t kLoads, typename Windows>
void BuildWindowsOf(Plan& plan, const int32_t* steps, Windows* windows, WideSpans* spans) {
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
  // Each window lies six bytes after the one before: two taps on.
  constexpr int32_t kStep = 6;
  const int32_t count = plan.width / kGroupPixels;
  int32_t group = 0;
  for (; group < count; ++group) {
    Windows& t = windows[group];
    t = Windows{};
    bool fits = true;
    for (int32_t k = 0; k < kGroupPixels; ++k) {
      const int32_t pixel = kGroupPixels * group + k;
      const int32_t window = k / kWindowPixels;
      if (k % kWindowPixels == 0) {
        t.start[window] = plan.offsets[pixel];
        if (t.start[window] + kStep * (kLoads - 1) + 16 > plan.srcBytes) fits = false;
      }
      const int32_t at = plan.offsets[pixel] - t.start[window];
      if (steps[pixel] == longer && longer != shorter) t.spans |= 1 << k;
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t lane = 4 * k + c;
        // A lane whose second tap would lie past window A starts on the
        // pixel before (a tap of weight 0), its pairs one tap early.
        const int32_t early = std::max(0, (at + c + 3 - 15 + 2) / 3);
        const int32_t first = at + c - 3 * early;
        t.gather[2 * lane] = uint8_t(first);
        t.gather[2 * lane + 1] = uint8_t(first + 3);
        for (int32_t tap = 0; tap < 2 * kMaxPairs; ++tap) {
          const int32_t word = tap / 2 < plan.pairs ? *plan.Weights(tap / 2, pixel) : 0;
          const int32_t weight = tap % 2 ? word >> 16 : word & 0xFFFF;
          if (weight == 0) continue;
          const int32_t slot = tap + early;
          if (first < 0 || slot >= 2 * kLoads) {
            fits = false;
            continue;
          }
          t.weights[slot / 2][2 * lane + slot % 2] = uint8_t(weight);
        }
      }
    }
    if (!fits) break;
  }
  plan.wideGroups = group;
  plan.wideSpans = spans;
}

}  // namespace

size_t WideWindowsBytes(int32_t loads) {
  switch (loads) {
    case 2: return sizeof(WideWindowsOf<2>);
    case 3: return sizeof(WideWindowsOf<3>);
    default: return sizeof(WideWindowsOf<4>);
  }
}

void BuildWideWindows(Plan& plan, const int32_t* steps, int32_t loads, void* windows,
                      WideSpans* spans) {
  switch (loads) {
    case 2: BuildWindowsOf<2>(plan, steps, static_cast<WideWindowsOf<2>*>(windows), spans); break;
    case 3: BuildWindowsOf<3>(plan, steps, static_cast<WideWindowsOf<3>*>(windows), spans); break;
    default: BuildWindowsOf<4>(plan, steps, static_cast<WideWindowsOf<4>*>(windows), spans); break;
  }
  plan.wideLoads = loads;
  plan.wideTables = windows;
}

}  // namespace tarnwick::fast
