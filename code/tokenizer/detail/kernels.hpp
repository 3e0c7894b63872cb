// The tokenizer's byte kernels. Each has a plain rendering, which states the
// rule, and a vector rendering over simd.hpp that must give exactly the same
// result; `kernels` names the one the passes use on this architecture.
//
// Every kernel reads text[0, n) and nothing past it, and writes nothing past
// the room its contract gives.
#pragma once

#include <bit>
#include <cstdint>

#include "simd.hpp"

namespace vek::detail {

// How each byte moves the parenthesis depth.
struct DepthTable {
  std::int8_t delta[256];
};
inline constexpr DepthTable kDepth = [] {
  DepthTable t{};
  t.delta[static_cast<unsigned char>('(')] = 1;
  t.delta[static_cast<unsigned char>(')')] = -1;
  return t;
}();

inline int depthDelta(char c) { return kDepth.delta[static_cast<unsigned char>(c)]; }

namespace plain {

// Turns newlines and tabs into spaces in s[0, k), where k is the position of
// the first zero byte or n; returns k. s[k, n) is left as it was.
inline std::int64_t flatten(char* s, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '\0') return i;
    if (c == '\n' || c == '\t') s[i] = ' ';
  }
  return n;
}

// Copies text[0, k) to out, where k is the position of the first double quote
// or n; returns k. May write anywhere in out[0, n).
inline std::int64_t copyToQuote(const char* text, std::int64_t n, char* out) {
  for (std::int64_t i = 0; i < n; ++i) {
    if (text[i] == '"') return i;
    out[i] = text[i];
  }
  return n;
}

// Writes ",'c'" for each byte c of text[0, k), where k is the position of
// the first double quote or n: 4k bytes from out; returns k. May write
// anywhere in out[0, 4n).
inline std::int64_t expandToQuote(const char* text, std::int64_t n, char* out) {
  for (std::int64_t i = 0; i < n; ++i, out += 4) {
    if (text[i] == '"') return i;
    out[0] = ',';
    out[1] = '\'';
    out[2] = text[i];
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

}  // namespace plain

#if VEK_SIMD
namespace vector {

// Whole 16-byte blocks, then the plain rendering for what is left (or for
// the block where the answer lies, where that is simpler).
inline std::int64_t flatten(char* s, std::int64_t n) {
  using namespace simd;
  const Bytes nul = zero();
  const Bytes newline = splat('\n');
  const Bytes tab = splat('\t');
  const Bytes space = splat(' ');
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(s + i);
    if (any(equal(v, nul))) break;  // the plain loop finishes this block
    store(s + i, select(either(equal(v, newline), equal(v, tab)), space, v));
  }
  return i + plain::flatten(s + i, n - i);
}

// Each block is loaded once, stored, and searched for the quote.
inline std::int64_t copyToQuote(const char* text, std::int64_t n, char* out) {
  using namespace simd;
  const Bytes quote = splat('"');
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(text + i);
    store(out + i, v);
    if (std::uint32_t hits = bits(equal(v, quote)); hits != 0) return i + std::countr_zero(hits);
  }
  return i + plain::copyToQuote(text + i, n - i, out + i);
}

// Each block is expanded whole, then searched for the quote.
inline std::int64_t expandToQuote(const char* text, std::int64_t n, char* out) {
  using namespace simd;
  const Bytes comma = splat(',');
  const Bytes apostrophe = splat('\'');
  const Bytes quote = splat('"');
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(text + i);
    storeInterleaved(out + 4 * i, comma, apostrophe, v, apostrophe);
    if (std::uint32_t hits = bits(equal(v, quote)); hits != 0) return i + std::countr_zero(hits);
  }
  return i + plain::expandToQuote(text + i, n - i, out + 4 * i);
}

// Sixteen bytes at a time: the depth after each of them is the depth before
// plus a running sum of the bytes' deltas, found in four shifted adds. Only
// a depth within 16 of 0 can come back within a block, so the depth added
// is held to [-32, 32], where no sum overflows a byte or falsely meets 0.
inline std::uint64_t endBits(const char* text, std::int64_t n, std::int64_t& depth) {
  using namespace simd;
  if (n < 4 * kWidth) return plain::endBits(text, n, depth);
  const Bytes open = splat('(');
  const Bytes close = splat(')');
  const Bytes nul = zero();
  Bytes v[4];
  Bytes parens = nul;
  for (int k = 0; k < 4; ++k) {
    v[k] = load(text + k * kWidth);
    parens = either(parens, either(equal(v[k], open), equal(v[k], close)));
  }
  // No parenthesis (inside a long literal, or between expressions): the
  // depth stays, and every byte ends an expression or none does.
  if (!any(parens)) return depth == 0 ? ~std::uint64_t{0} : 0;
  std::uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    // A comparison's all-ones byte is -1: close - open is each byte's delta.
    Bytes sum = subtract(equal(v[k], close), equal(v[k], open));
    sum = add(sum, shiftUp<1>(sum));
    sum = add(sum, shiftUp<2>(sum));
    sum = add(sum, shiftUp<4>(sum));
    sum = add(sum, shiftUp<8>(sum));
    auto before = static_cast<char>(depth < -32 ? -32 : depth > 32 ? 32 : depth);
    std::uint64_t here = simd::bits(equal(add(sum, splat(before)), nul));
    bits |= here << (k * kWidth);
    depth += lastByte(sum);
  }
  return bits;
}

// Four blocks of 16 make the word; a shorter text is the plain loop's.
inline std::uint64_t matchBits(const char* text, std::int64_t n, char c) {
  using namespace simd;
  if (n < 4 * kWidth) return plain::matchBits(text, n, c);
  const Bytes wanted = splat(c);
  std::uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    bits |= std::uint64_t{simd::bits(equal(load(text + k * kWidth), wanted))} << (k * kWidth);
  }
  return bits;
}

}  // namespace vector

namespace kernels = vector;
#else
namespace kernels = plain;
#endif

}  // namespace vek::detail
