// Expressions as lines: the bytes of a rewritten text with a newline after
// each byte that ends an expression, a word of 64 bytes at a time, without a
// branch per expression. For the driver's printing and for the embedding
// interface's copy of lines.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vek::detail {

// Room for one word: its bytes, a newline after each, and the overrun of a
// 64-byte copy.
inline constexpr std::int64_t kWordRoom = std::int64_t{3} * 64;
// More ends than this in a word, and its bytes are copied one by one.
inline constexpr int kDenseEnds = 8;

// Copies the 64 bytes at `word` to o with a newline after each end; reads
// word[0, 128) and writes o[0, kWordRoom). Returns the end of the copy.
inline char* copyWord(char* o, const char* word, std::uint64_t ends, int count) {
  if (ends == 0) {
    std::memcpy(o, word, 64);
    return o + 64;
  }
  if (ends == ~std::uint64_t{0}) {
    // Every byte an expression of its own: a loop the compiler makes vector code of.
    for (std::ptrdiff_t j = 0; j < 64; ++j) {
      o[2 * j] = word[j];
      o[2 * j + 1] = '\n';
    }
    return o + 128;
  }
  if (count > kDenseEnds) {
    for (int j = 0; j < 64; ++j) {
      o[0] = word[j];
      o[1] = '\n';  // kept only after an end
      o += 1 + static_cast<int>((ends >> j) & 1);
    }
    return o;
  }
  // One step copies up to the next end and its newline, or the rest of the
  // word when none is left; a step past the last copies nothing.
  int s = 0;
  auto step = [&] {
    std::memcpy(o, word + s, 64);
    int e = std::countr_zero(ends | std::uint64_t{1} << 63) + 1;
    o += e - s;
    *o = '\n';
    o += ends != 0;
    s = e;
    ends &= ends - 1;
  };
  step();
  step();
  while (ends != 0) step();
  step();
  return o;
}

}  // namespace vek::detail
