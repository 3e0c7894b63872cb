// The choice of kernel set: what the processor reports, read at each call
// (the compiler's runtime has read it once at load), unless a test has
// chosen a set.
#include "detail/kernel_set.hpp"

#include <atomic>

namespace vek::detail {

namespace {

// A test's choice, or -1. Only tests write it.
std::atomic<int> chosen{-1};

}  // namespace

bool kernelSetRuns(KernelSet set) noexcept {
  switch (set) {
    case KernelSet::plain:
      return true;
    case KernelSet::vector:
      return VEK_SIMD != 0;
    case KernelSet::v3:
#if VEK_KERNELS_V3
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

KernelSet kernelSet() noexcept {
  int c = chosen.load(std::memory_order_relaxed);
  if (c >= 0) return static_cast<KernelSet>(c);
  if (kernelSetRuns(KernelSet::v3)) return KernelSet::v3;
  return kernelSetRuns(KernelSet::vector) ? KernelSet::vector : KernelSet::plain;
}

bool chooseKernelSet(KernelSet set) noexcept {
  if (!kernelSetRuns(set)) return false;
  chosen.store(static_cast<int>(set), std::memory_order_relaxed);
  return true;
}

void chooseBestKernels() noexcept { chosen.store(-1, std::memory_order_relaxed); }

}  // namespace vek::detail
