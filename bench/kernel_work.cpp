// One row kernel of one table run `reps` times over one row, for counting the
// instructions it executes under an emulator (bench/kernel-work.sh): the
// count of a run with no repetition is the program's own, and the difference
// divided by reps times the row's destination pixels is the kernel's work per
// pixel. No timing: the processor the count comes from is an emulated one.
//
//   kernel_work portable|fast KERNEL REPS
//
// fast is the table that Setup chooses on this processor.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scaler/fast_kernels.h"
#include "scaler/uscale.h"

namespace tarnwick::fast {
namespace {

// A plan for one row width pair, from the step table that Setup makes.
class PlanFor {
 public:
  PlanFor(int32_t srcWidth, int32_t dstWidth, bool compactRows, int32_t rowSpan) {
    scaler_.SetKernels(UScale::Kernels::kPlain);
    if (scaler_.Setup(Rect{0, 0, srcWidth, 2}, Rect{0, 0, dstWidth, 1}) != 0) std::abort();
    const Geometry g{
        srcWidth, dstWidth, scaler_.State().hStepTable, compactRows, true, rowSpan, rowSpan, 2, 1};
    PlanShape shape;
    block_.resize(PlanBytes(g, &shape) / 8 + 1);
    plan_ = BuildPlan(block_.data(), g, shape);
  }
  const Plan& plan() const { return *plan_; }

 private:
  UScale scaler_;
  std::vector<uint64_t> block_;
  Plan* plan_ = nullptr;
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (uint8_t& b : v) {
    x = x * 1103515245 + 12345;
    b = uint8_t(x >> 24);
  }
  return v;
}

// The kernels and their rows: destination pixels per row, and the call.
struct Work {
  int32_t pixels;
  void (*run)(const KernelTable& t, int32_t reps);
};

constexpr int32_t kSmall = 1000;
constexpr int32_t kLarge = 2500;

void Interpolate(const KernelTable& t, int32_t reps) {
  PlanFor p(kSmall, kLarge, true, 0);
  const std::vector<uint8_t> src = Pattern(size_t(kSmall) * 3);
  std::vector<uint8_t> out(size_t(kLarge) * 3 + 64);
  for (int32_t r = 0; r < reps; ++r) t.interpolateCompact(p.plan(), src.data(), out.data(), 0);
}

// Reductions by 2.5 (up to four taps a pixel) and by 1.5 (spans of at most
// two source pixels).
constexpr int32_t kNear = 1500;

template <int32_t kSrc>
void AverageCompact(const KernelTable& t, int32_t reps) {
  PlanFor p(kSrc, kSmall, true, 0);
  const std::vector<uint8_t> src = Pattern(size_t(kSrc) * 3);
  std::vector<uint8_t> out(size_t(kSmall) * 3 + 64);
  for (int32_t r = 0; r < reps; ++r) t.averageCompact(p.plan(), src.data(), out.data(), 0);
}

void Blend(const KernelTable& t, int32_t reps) {
  const std::vector<uint8_t> a = Pattern(size_t(kLarge) * 3);
  const std::vector<uint8_t> b = Pattern(size_t(kLarge) * 3 + 7);
  std::vector<uint8_t> out(size_t(kLarge) * 3);
  for (int32_t r = 0; r < reps; ++r)
    t.blendCompact(a.data(), b.data(), 37, kLarge * 3, out.data(), 0);
}

void AverageSlots(const KernelTable& t, int32_t reps) {
  // Rows spanning more than 257 source rows keep 32-bit slots.
  PlanFor p(kLarge, kSmall, false, 300);
  const std::vector<uint8_t> src = Pattern(size_t(kLarge) * 3);
  std::vector<int32_t> acc(size_t(kSmall + 2) * 4);
  for (int32_t r = 0; r < reps; ++r)
    t.averageSlots(p.plan(), src.data(), acc.data(), true, false, 0);
}

template <int32_t kSrc>
void AverageNarrow(const KernelTable& t, int32_t reps) {
  PlanFor p(kSrc, kSmall, false, 160);
  const std::vector<uint8_t> src = Pattern(size_t(kSrc) * 3);
  std::vector<uint16_t> acc(size_t(kSmall + 2) * 4);
  for (int32_t r = 0; r < reps; ++r) t.averageNarrow(p.plan(), src.data(), acc.data(), false, 0);
}

template <int32_t kSrc>
void AverageNarrowSplitDivide(const KernelTable& t, int32_t reps) {
  PlanFor p(kSrc, kSmall, false, 160);
  const std::vector<uint8_t> src = Pattern(size_t(kSrc) * 3);
  std::vector<uint16_t> acc(size_t(kSmall + 2) * 4, 100);
  std::vector<uint16_t> work(size_t(kSmall + 2) * 4);
  std::vector<uint8_t> out(size_t(kSmall) * 3 + 64);
  for (int32_t r = 0; r < reps; ++r) {
    t.averageNarrowSplitDivide(p.plan(), src.data(), acc.data(), work.data(), 32, 96, 160,
                               out.data(), 0);
  }
}

void DivideSlots(const KernelTable& t, int32_t reps) {
  std::vector<int32_t> sums(size_t(kSmall + 2) * 4, 255 * 200);
  std::vector<uint8_t> out(size_t(kSmall) * 3 + 64);
  Reciprocal rec{};
  if (!MakeReciprocal(300, 255 * 300, ReciprocalShift(300), &rec)) std::abort();
  for (int32_t r = 0; r < reps; ++r) t.divideSlots(sums.data(), kSmall, 300, rec, out.data(), 0);
}

void DivideNarrow(const KernelTable& t, int32_t reps) {
  std::vector<uint16_t> sums(size_t(kSmall + 2) * 4, 255 * 100);
  std::vector<uint8_t> out(size_t(kSmall) * 3 + 64);
  for (int32_t r = 0; r < reps; ++r) t.divideNarrow(sums.data(), kSmall, 160, out.data(), 0);
}

void BoxAddRow(const KernelTable& t, int32_t reps) {
  BoxReduction box{};
  if (!MakeBoxReduction(4 * kSmall, 8, kSmall, 2, &box)) std::abort();
  const std::vector<uint8_t> src = Pattern(size_t(box.srcBytes));
  std::vector<uint16_t> sums(BoxSumsBytes(box) / 2);
  for (int32_t r = 0; r < reps; ++r) t.boxAddRow(box, src.data(), sums.data(), false, 0);
}

void BoxDivide(const KernelTable& t, int32_t reps) {
  BoxReduction box{};
  if (!MakeBoxReduction(4 * kSmall, 8, kSmall, 2, &box)) std::abort();
  const std::vector<uint16_t> sums(BoxSumsBytes(box) / 2, 100);
  std::vector<uint8_t> out(size_t(kSmall) * 3 + 64);
  for (int32_t r = 0; r < reps; ++r) t.boxDivide(box, sums.data(), out.data(), 0);
}

struct Named {
  const char* name;
  Work work;
};
const Named kKernels[] = {
    {"interpolateCompact", {kLarge, Interpolate}},
    {"averageCompact", {kSmall, AverageCompact<kLarge>}},
    {"averageCompact/1.5", {kSmall, AverageCompact<kNear>}},
    {"blendCompact", {kLarge, Blend}},
    {"averageSlots", {kSmall, AverageSlots}},
    {"averageNarrow", {kSmall, AverageNarrow<kLarge>}},
    {"averageNarrow/1.5", {kSmall, AverageNarrow<kNear>}},
    {"averageNarrowSplitDivide/1.5", {kSmall, AverageNarrowSplitDivide<kNear>}},
    {"divideSlots", {kSmall, DivideSlots}},
    {"divideNarrow", {kSmall, DivideNarrow}},
    {"boxAddRow", {kSmall, BoxAddRow}},
    {"boxDivide", {kSmall, BoxDivide}},
};

}  // namespace
}  // namespace tarnwick::fast

int main(int argc, char** argv) {
  using namespace tarnwick::fast;
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const Named& k : kKernels) std::printf("%s %d\n", k.name, k.work.pixels);
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: kernel_work portable|fast KERNEL REPS | --list\n");
    return 2;
  }
  const bool portable = std::strcmp(argv[1], "portable") == 0;
  const KernelTable& table = portable ? PortableKernels() : ChooseKernels(true);
  for (const Named& k : kKernels) {
    if (std::strcmp(k.name, argv[2]) == 0) {
      k.work.run(table, std::atoi(argv[3]));
      return 0;
    }
  }
  std::fprintf(stderr, "kernel_work: no kernel %s\n", argv[2]);
  return 2;
}
