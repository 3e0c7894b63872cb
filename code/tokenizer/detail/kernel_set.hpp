// Which rendering of the byte kernels a scan runs: the plain one, which
// every machine has; the 16-byte vectors the architecture always has (SSE2,
// NEON, SIMD128); and, on x86-64, the instructions of x86-64-v3 it uses
// (AVX2, BMI1, BMI2, POPCNT), run only where the processor reports them
// and the system keeps their registers. Every set gives the same results,
// byte for byte.
#pragma once

#include <cstdint>

#include "simd.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEK_KERNELS_V3 1
// What a function needs to run the x86-64-v3 kernels inline.
#define VEK_V3 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#else
#define VEK_KERNELS_V3 0
#endif

namespace vek::detail {

enum class KernelSet : std::uint8_t { plain, vector, v3 };

// Whether this build has `set` and the processor runs it.
bool kernelSetRuns(KernelSet set) noexcept;

// The set a scan made now runs: the one a test has chosen, or else the
// best this processor runs.
KernelSet kernelSet() noexcept;

// For tests alone: every scan made after it runs `set`, which must run here
// (when it does not, nothing changes and false is returned). chooseBestKernels
// goes back to the best.
bool chooseKernelSet(KernelSet set) noexcept;
void chooseBestKernels() noexcept;

}  // namespace vek::detail
