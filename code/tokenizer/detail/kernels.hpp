// The tokenizer's byte kernels. Each has a plain rendering, which states the
// rule, and a vector rendering over simd.hpp that must give exactly the same
// result; `kernels` names the one the scanner uses on this architecture.
//
// Every kernel reads text[0, n) and nothing past it, and writes nothing past
// the room its contract gives.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "bytes.hpp"
#include "simd.hpp"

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

// The bytes of v made flat.
inline simd::Bytes flat(simd::Bytes v) {
  using namespace simd;
  return select(either(equal(v, splat('\n')), equal(v, splat('\t'))), splat(' '), v);
}

// Bit i set where byte i of v is a double quote or a zero byte.
inline std::uint32_t stops(simd::Bytes v) {
  using namespace simd;
  return simd::bits(either(equal(v, splat('"')), equal(v, zero())));
}

// Whole 16-byte blocks, then the plain rendering for what is left (or for
// the block where the answer lies, where that is simpler).
inline std::int64_t flatten(char* s, std::int64_t n) {
  using namespace simd;
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(s + i);
    if (any(equal(v, zero()))) break;  // the plain loop finishes this block
    store(s + i, flat(v));
  }
  return i + plain::flatten(s + i, n - i);
}

// Each block is loaded once, stored flat, and searched for where the run stops.
inline std::int64_t copyFlat(const char* text, std::int64_t n, char* out) {
  using namespace simd;
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(text + i);
    store(out + i, flat(v));
    if (std::uint32_t hits = stops(v); hits != 0) return i + std::countr_zero(hits);
  }
  return i + plain::copyFlat(text + i, n - i, out + i);
}

// Each block is expanded whole, then searched for where the run stops.
inline std::int64_t expandFlat(const char* text, std::int64_t n, char* out) {
  using namespace simd;
  const Bytes comma = splat(',');
  const Bytes apostrophe = splat('\'');
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(text + i);
    storeInterleaved(out + 4 * i, comma, apostrophe, flat(v), apostrophe);
    if (std::uint32_t hits = stops(v); hits != 0) return i + std::countr_zero(hits);
  }
  return i + plain::expandFlat(text + i, n - i, out + 4 * i);
}

// A block of 64 at a time: the running sum of the bytes' deltas gives the
// depth after each byte less the depth before the block, between -64 and
// 64; the bytes where it is minus that depth end expressions. The sums do
// not depend on the depth, so that blocks do not wait on each other but
// for one addition.
inline std::uint64_t endBits(const char* text, std::int64_t n, std::int64_t& depth) {
  using namespace simd;
  if (n < 64) return plain::endBits(text, n, depth);
  const Block b = loadBlock(text);
  const Block opens = equal(b, splat('('));
  const Block closes = equal(b, splat(')'));
  // No parenthesis (inside a long literal, or between expressions): the
  // depth stays, and every byte ends an expression or none does.
  if (!any(either(opens, closes))) return depth == 0 ? ~std::uint64_t{0} : 0;
  // A comparison's all-ones byte is -1: closes - opens is each byte's delta.
  const Block deltas = subtract(closes, opens);
  // A depth beyond 64 either way cannot come back within the block (deep
  // nesting, or a long run of closing parentheses), nor can one above the
  // block's count of closing parentheses, which is counted only when the
  // depth is within 64 (no expression ends here): only the sum matters.
  if (depth < -64 || depth > 64 || depth > -sumBytes(closes)) {
    depth += sumBytes(deltas);
    return 0;
  }
  const Block sums = runningSum(deltas);
  const char target = static_cast<char>(-depth);
  depth += lastByte(sums);
  return simd::bits(equal(sums, splat(target)));
}

inline std::uint64_t matchBits(const char* text, std::int64_t n, char c) {
  if (n < 64) return plain::matchBits(text, n, c);
  return simd::match(simd::loadBlock(text), c);
}

inline void linePerByte(const char* word, char* out) {
  using namespace simd;
  const Bytes newline = splat('\n');
  const Block b = loadBlock(word);
  storeInterleaved(out, b.p0, newline);
  storeInterleaved(out + 32, b.p1, newline);
  storeInterleaved(out + 64, b.p2, newline);
  storeInterleaved(out + 96, b.p3, newline);
}

}  // namespace vector

namespace kernels = vector;
#else
namespace kernels = plain;
#endif

}  // namespace vek::detail
