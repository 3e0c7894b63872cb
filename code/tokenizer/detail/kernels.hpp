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

// Writes ",'c'" for each byte c of text[0, n): 4n bytes from out; returns
// their end.
inline char* expandChars(const char* text, std::int64_t n, char* out) {
  for (std::int64_t i = 0; i < n; ++i, out += 4) {
    out[0] = ',';
    out[1] = '\'';
    out[2] = text[i];
    out[3] = '\'';
  }
  return out;
}

// The position of the first parenthesis in text[0, n), or n.
inline std::int64_t findParen(const char* text, std::int64_t n) {
  std::int64_t i = 0;
  while (i < n && depthDelta(text[i]) == 0) ++i;
  return i;
}

// Moves `depth` by each byte of text[0, n) in turn; returns the position just
// past the byte that brings it to 0, or -1 when none does (depth is then
// moved by all n bytes). `depth` is not 0 on entry.
inline std::int64_t findBalance(const char* text, std::int64_t n, std::int64_t& depth) {
  for (std::int64_t i = 0; i < n;) {
    depth += depthDelta(text[i++]);
    if (depth == 0) return i;
  }
  return -1;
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

inline char* expandChars(const char* text, std::int64_t n, char* out) {
  using namespace simd;
  const Bytes comma = splat(',');
  const Bytes quote = splat('\'');
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth, out += 4 * kWidth) {
    storeInterleaved(out, comma, quote, load(text + i), quote);
  }
  return plain::expandChars(text + i, n - i, out);
}

inline std::int64_t findParen(const char* text, std::int64_t n) {
  using namespace simd;
  const Bytes open = splat('(');
  const Bytes close = splat(')');
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(text + i);
    std::uint32_t hits = bits(either(equal(v, open), equal(v, close)));
    if (hits != 0) return i + std::countr_zero(hits);
  }
  return i + plain::findParen(text + i, n - i);
}

// Sixteen bytes at a time: the depth after each of them is the depth before
// plus a running sum of the bytes' deltas, found in four shifted adds. A
// depth further than 16 from 0 cannot come back within one block.
inline std::int64_t findBalance(const char* text, std::int64_t n, std::int64_t& depth) {
  using namespace simd;
  const Bytes open = splat('(');
  const Bytes close = splat(')');
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(text + i);
    // A comparison's all-ones byte is -1: close - open is each byte's delta.
    Bytes sum = subtract(equal(v, close), equal(v, open));
    sum = add(sum, shiftUp<1>(sum));
    sum = add(sum, shiftUp<2>(sum));
    sum = add(sum, shiftUp<4>(sum));
    sum = add(sum, shiftUp<8>(sum));
    if (depth >= -kWidth && depth <= kWidth) {
      std::uint32_t hits = bits(equal(sum, splat(static_cast<char>(-depth))));
      if (hits != 0) {
        depth = 0;
        return i + std::countr_zero(hits) + 1;
      }
    }
    depth += lastByte(sum);
  }
  std::int64_t end = plain::findBalance(text + i, n - i, depth);
  return end < 0 ? end : i + end;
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
