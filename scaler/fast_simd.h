// Which instruction sets the fast kernels are built with, and the entry
// points of the AVX2 kernels (fast_kernels_avx2.cpp). Each AVX2 kernel runs
// the leading pixels of a row and returns how many it did; the caller's
// SSE2 and portable loops do the rest. Without AVX2 support in the build
// they do nothing.
#pragma once

#include <cstdint>

#include "scaler/fast_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define TARNWICK_FAST_SSE2 1
#else
#define TARNWICK_FAST_SSE2 0
#endif

// AVX2 code is compiled for its functions only (a target attribute) and runs
// only after the processor has reported AVX2.
#if TARNWICK_FAST_SSE2 && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define TARNWICK_FAST_AVX2 1
#else
#define TARNWICK_FAST_AVX2 0
#endif

namespace tarnwick::fast::avx2 {

#if TARNWICK_FAST_AVX2
bool ProcessorHasAvx2();
int32_t InterpolateCompact(const Plan& plan, const uint8_t* src, uint8_t* out);
int32_t AverageCompact(const Plan& plan, const uint8_t* src, uint8_t* out);
int32_t AverageSlots(const Plan& plan, const uint8_t* src, int32_t* target, bool weight0,
                     bool first);
int32_t AverageSplit(const Plan& plan, const uint8_t* src, int32_t* acc, int32_t* work,
                     int32_t part, int32_t carry);
int32_t AverageNarrow(const Plan& plan, const uint8_t* src, uint16_t* acc, bool first);
int32_t AverageNarrowSplit(const Plan& plan, const uint8_t* src, uint16_t* acc, uint16_t* work,
                           int32_t part, int32_t carry);
// Returns the bytes done: all of them or none.
int32_t BlendCompact(const uint8_t* a, const uint8_t* b, int32_t weight, int32_t bytes,
                     uint8_t* out);
int32_t DivideSlots(const int32_t* sums, int32_t width, const Reciprocal& r, uint8_t* out);
int32_t DivideNarrow(const uint16_t* sums, int32_t width, int32_t divisor, const Reciprocal& r,
                     uint8_t* out);
#else
inline bool ProcessorHasAvx2() { return false; }
inline int32_t InterpolateCompact(const Plan&, const uint8_t*, uint8_t*) { return 0; }
inline int32_t AverageCompact(const Plan&, const uint8_t*, uint8_t*) { return 0; }
inline int32_t AverageSlots(const Plan&, const uint8_t*, int32_t*, bool, bool) { return 0; }
inline int32_t AverageSplit(const Plan&, const uint8_t*, int32_t*, int32_t*, int32_t, int32_t) {
  return 0;
}
inline int32_t AverageNarrow(const Plan&, const uint8_t*, uint16_t*, bool) { return 0; }
inline int32_t AverageNarrowSplit(const Plan&, const uint8_t*, uint16_t*, uint16_t*, int32_t,
                                  int32_t) {
  return 0;
}
inline int32_t BlendCompact(const uint8_t*, const uint8_t*, int32_t, int32_t, uint8_t*) {
  return 0;
}
inline int32_t DivideSlots(const int32_t*, int32_t, const Reciprocal&, uint8_t*) { return 0; }
inline int32_t DivideNarrow(const uint16_t*, int32_t, int32_t, const Reciprocal&, uint8_t*) {
  return 0;
}
#endif

}  // namespace tarnwick::fast::avx2
