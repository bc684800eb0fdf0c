// Which instruction sets the fast kernels are built with, and what their
// files share: the processor check and the portable kernels of the box sums
// (fast_kernels_reduce.cpp), which every table ends in.
#pragma once

#include <cstdint>
#include <type_traits>

#include "scaler/fast_kernels.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#define TARNWICK_FAST_SSE2 1
#else
#define TARNWICK_FAST_SSE2 0
#endif

// NEON is part of every ARMv8 processor: its kernels need no check.
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define TARNWICK_FAST_NEON 1
#else
#define TARNWICK_FAST_NEON 0
#endif

// AVX2 code is compiled for its functions only (a target attribute) and runs
// only after the processor has reported AVX2.
#if TARNWICK_FAST_SSE2 && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define TARNWICK_FAST_AVX2 1
#else
#define TARNWICK_FAST_AVX2 0
#endif

namespace tarnwick::fast {

#if TARNWICK_FAST_SSE2
// A source row is read once, from memory, and the kernels' loads come too
// close together for the processor to fetch it in time on its own: they ask
// for the bytes this far ahead of the ones they read (measured on the
// benchmark's reductions; 1 KiB already gains, 4 KiB and 8 KiB gain alike).
constexpr uintptr_t kPrefetchBytes = 4096;
// As an address: the bytes ahead may lie past the row, where no pointer goes.
inline void PrefetchAhead(const uint8_t* p) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + kPrefetchBytes),
               _MM_HINT_T0);
}
#elif TARNWICK_FAST_NEON
// The distance above was measured on x86 processors; on ARM there is no
// measurement yet, and the kernels leave the fetching to the processor.
inline void PrefetchAhead(const uint8_t*) {}
#endif

// False in a build without AVX2 kernels.
bool ProcessorHasAvx2();

namespace portable {
void BoxAddRow(const BoxReduction& box, const uint8_t* src, uint16_t* sums, bool first,
               int32_t from);
void BoxDivide(const BoxReduction& box, const uint16_t* sums, uint8_t* out, int32_t from);
// The tap sums divided one byte at a time, for a divisor without a 16-bit
// reciprocal.
void TapsDivide(const Plan& plan, const uint16_t* sums, int32_t divisor, uint8_t* out);
// A destination row of whole and edge sums (KernelTable::edgeRow).
void EdgeRowOf(const Plan& plan, const EdgeRow& row, const uint16_t* whole, uint16_t* edge,
               uint8_t* out, int32_t from);
}  // namespace portable

// kernel(std::integral_constant<int32_t, v>()) for the first v of kValues
// that equals n, else for the last one: a kernel's loops compiled for each
// value that its tables take (tap pairs, box taps).
template <int32_t kValue, int32_t... kOthers, typename Kernel>
decltype(auto) ForEachValue(int32_t n, Kernel&& kernel) {
  if constexpr (sizeof...(kOthers) == 0) {
    return kernel(std::integral_constant<int32_t, kValue>());
  } else {
    if (n == kValue) return kernel(std::integral_constant<int32_t, kValue>());
    return ForEachValue<kOthers...>(n, kernel);
  }
}

// For the plan's tap pairs (1 to kMaxPairs) and for the box's n (a power of
// two up to 128).
template <typename Kernel>
decltype(auto) ByPairs(const Plan& plan, Kernel&& kernel) {
  return ForEachValue<1, 2, 3, 4>(plan.pairs, kernel);
}
template <typename Kernel>
void ByBoxTaps(const BoxReduction& box, Kernel&& kernel) {
  ForEachValue<1, 2, 4, 8, 16, 32, 64, 128>(box.taps, kernel);
}

}  // namespace tarnwick::fast
