// The tokenizer's byte kernels. Each has a plain rendering, which states the
// rule, and vector renderings, over simd.hpp and, on x86-64, over
// simd_v3.hpp, that must give exactly the same result; a scan chooses its
// set at run time (kernel_set.hpp).
//
// Every kernel reads text[0, n) and nothing past it, and writes nothing past
// the room its contract gives.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "bits.hpp"
#include "bytes.hpp"
#include "kernel_set.hpp"
#include "simd.hpp"
#include "simd_v3.hpp"

namespace vek::detail {

namespace plain {

// Turns newlines and tabs into spaces in s[0, k), where k is the position of
// the first zero byte or n; returns k. s[k, n) is left as it was.
inline std::int64_t flatten(char* s, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    if (s[i] == '\0') return i;
    s[i] = flatByte(s[i]);
  }
  return n;
}

// Copies text[0, k) flat to out, where k is the position of the first double
// quote or zero byte, or n; returns k. May write anywhere in out[0, n).
inline std::int64_t copyFlat(const char* text, std::int64_t n, char* out) {
  for (std::int64_t i = 0; i < n; ++i) {
    if (stopsRun(text[i])) return i;
    out[i] = flatByte(text[i]);
  }
  return n;
}

// Writes ",'c'" for each byte of text[0, k), c the byte made flat, where k
// is the position of the first double quote or zero byte, or n: 4k bytes
// from out; returns k. May write anywhere in out[0, 4n).
inline std::int64_t expandFlat(const char* text, std::int64_t n, char* out) {
  for (std::int64_t i = 0; i < n; ++i, out += 4) {
    if (stopsRun(text[i])) return i;
    out[0] = ',';
    out[1] = '\'';
    out[2] = flatByte(text[i]);
    out[3] = '\'';
  }
  return n;
}

// Bit i set where the depth, moved by each byte of text[0, n) in turn, is 0
// just after text[i]: the last byte of an expression (a parenthesis that
// brings the depth back, or a byte between expressions). `depth` is moved
// by all n bytes; n <= 64.
inline std::uint64_t endBits(const char* text, std::int64_t n, std::int64_t& depth) {
  std::uint64_t bits = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    depth += depthDelta(text[i]);
    bits |= std::uint64_t{depth == 0} << i;
  }
  return bits;
}

// Bit i set where text[i] is c, for text[0, n), n <= 64.
inline std::uint64_t matchBits(const char* text, std::int64_t n, char c) {
  std::uint64_t bits = 0;
  for (std::int64_t i = 0; i < n; ++i) bits |= std::uint64_t{text[i] == c} << i;
  return bits;
}

// Writes each byte of word[0, 64) followed by a newline: 128 bytes from out.
inline void linePerByte(const char* word, char* out) {
  for (std::ptrdiff_t j = 0; j < 64; ++j) {
    out[2 * j] = word[j];
    out[2 * j + 1] = '\n';
  }
}

}  // namespace plain

#if VEK_SIMD
namespace vector {
namespace wide = simd;
#define VEK_KERNEL inline
#include "vector_kernels.hpp"  // IWYU pragma: keep
#undef VEK_KERNEL
}  // namespace vector
#endif

#if VEK_KERNELS_V3
namespace v3 {
namespace wide = simd_v3;
#define VEK_KERNEL VEK_V3 inline
#include "vector_kernels.hpp"  // IWYU pragma: keep
#undef VEK_KERNEL
}  // namespace v3
#endif

// The set every build of this architecture runs, for code that does not
// choose.
#if VEK_SIMD
namespace kernels = vector;
#else
namespace kernels = plain;
#endif

// Each set as a type, for the scanning written once over any set.
struct PlainKernels {
  static constexpr KernelSet kSet = KernelSet::plain;
  [[gnu::always_inline]] static std::int64_t copyFlat(const char* text, std::int64_t n, char* out) {
    return plain::copyFlat(text, n, out);
  }
  [[gnu::always_inline]] static std::int64_t expandFlat(const char* text, std::int64_t n,
                                                        char* out) {
    return plain::expandFlat(text, n, out);
  }
  [[gnu::always_inline]] static std::uint64_t endBits(const char* text, std::int64_t n,
                                                      std::int64_t& depth) {
    return plain::endBits(text, n, depth);
  }
  [[gnu::always_inline]] static std::uint64_t matchBits(const char* text, std::int64_t n, char c) {
    return plain::matchBits(text, n, c);
  }
  [[gnu::always_inline]] static void linePerByte(const char* word, char* out) {
    plain::linePerByte(word, out);
  }
  [[gnu::always_inline]] static int countBits(std::uint64_t x) { return detail::countBits(x); }
};

#if VEK_SIMD
struct VectorKernels {
  static constexpr KernelSet kSet = KernelSet::vector;
  [[gnu::always_inline]] static std::int64_t copyFlat(const char* text, std::int64_t n, char* out) {
    return vector::copyFlat(text, n, out);
  }
  [[gnu::always_inline]] static std::int64_t expandFlat(const char* text, std::int64_t n,
                                                        char* out) {
    return vector::expandFlat(text, n, out);
  }
  [[gnu::always_inline]] static std::uint64_t endBits(const char* text, std::int64_t n,
                                                      std::int64_t& depth) {
    return vector::endBits(text, n, depth);
  }
  [[gnu::always_inline]] static std::uint64_t matchBits(const char* text, std::int64_t n, char c) {
    return vector::matchBits(text, n, c);
  }
  [[gnu::always_inline]] static void linePerByte(const char* word, char* out) {
    vector::linePerByte(word, out);
  }
  [[gnu::always_inline]] static int countBits(std::uint64_t x) { return detail::countBits(x); }
};
#endif

#if VEK_KERNELS_V3
struct V3Kernels {
  static constexpr KernelSet kSet = KernelSet::v3;
  VEK_V3 static std::int64_t copyFlat(const char* text, std::int64_t n, char* out) {
    return v3::copyFlat(text, n, out);
  }
  VEK_V3 static std::int64_t expandFlat(const char* text, std::int64_t n, char* out) {
    return v3::expandFlat(text, n, out);
  }
  VEK_V3 static std::uint64_t endBits(const char* text, std::int64_t n, std::int64_t& depth) {
    return v3::endBits(text, n, depth);
  }
  VEK_V3 static std::uint64_t matchBits(const char* text, std::int64_t n, char c) {
    return v3::matchBits(text, n, c);
  }
  VEK_V3 static void linePerByte(const char* word, char* out) { v3::linePerByte(word, out); }
  VEK_V3 static int countBits(std::uint64_t x) { return __builtin_popcountll(x); }
};
#endif

}  // namespace vek::detail
