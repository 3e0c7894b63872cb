// Counting the set bits of a word, for the index and the splitting.
#pragma once

#include <bit>
#include <cstdint>

namespace vek::detail {

// std::popcount is a library call on x86-64 without the POPCNT instruction
// (the baseline), slower than counting in the word.
inline int countBits(std::uint64_t x) {
#if defined(__x86_64__) && !defined(__POPCNT__)
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
#else
  return std::popcount(x);
#endif
}

// Where, within a byte, each of its set bits stands: kSelectInByte[b][k] is
// the position of bit k (from 0) of b.
inline constexpr struct SelectTable {
  std::uint8_t at[256][8];
} kSelectInByte = [] {
  SelectTable t{};
  for (int b = 0; b < 256; ++b) {
    int k = 0;
    for (int i = 0; i < 8; ++i) {
      if ((b >> i) & 1) t.at[b][k++] = static_cast<std::uint8_t>(i);
    }
  }
  return t;
}();

// The position of set bit k (from 0) of x, k < the bits set in x: the byte
// that holds it found from the bytes' running counts, then the bit in the
// byte from a table; no loop over the bits.
inline int selectInWord(std::uint64_t x, std::int64_t k) {
  std::uint64_t s = x - ((x >> 1) & 0x5555555555555555u);
  s = (s & 0x3333333333333333u) + ((s >> 2) & 0x3333333333333333u);
  s = (s + (s >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  const std::uint64_t running = s * 0x0101010101010101u;  // byte i: the bits set in bytes 0..i
  int byte = 0;
  while (static_cast<std::int64_t>((running >> (8 * byte)) & 0xff) <= k) ++byte;
  const auto before =
      static_cast<std::int64_t>(byte == 0 ? 0 : (running >> (8 * (byte - 1))) & 0xff);
  return 8 * byte + kSelectInByte.at[(x >> (8 * byte)) & 0xff][k - before];
}

// The marks in [p, limit) of `words`, word w for positions [64w, 64w + 64),
// the words held being [first, first + count); in `last`, the last mark
// (-1 when none).
inline std::int64_t marksIn(const std::uint64_t* words, std::int64_t first, std::int64_t count,
                            std::int64_t p, std::int64_t limit, std::int64_t& last) {
  last = -1;
  if (p < first * 64) p = first * 64;
  if (limit > (first + count) * 64) limit = (first + count) * 64;
  std::int64_t n = 0;
  for (; p < limit; p = (p | 63) + 1) {
    std::uint64_t bits = words[(p >> 6) - first] >> (p & 63) << (p & 63);
    std::int64_t stop = (p | 63) + 1;
    if (limit < stop) bits &= (std::uint64_t{1} << (limit & 63)) - 1;
    if (bits == 0) continue;
    n += countBits(bits);
    last = (p & ~std::int64_t{63}) + 63 - std::countl_zero(bits);
  }
  return n;
}

}  // namespace vek::detail
