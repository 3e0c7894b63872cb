// Expressions as lines: the bytes of a rewritten text with a newline after
// each byte that ends an expression, a word of 64 bytes at a time, without a
// branch per expression. For the driver's printing and for the embedding
// interface's copy of lines.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel_set.hpp"
#include "kernels.hpp"

namespace vek::detail {

// Room for one word: its bytes, a newline after each, and the overrun of a
// 64-byte copy.
inline constexpr std::int64_t kWordRoom = std::int64_t{3} * 64;
// More ends than this in a word, and its bytes are copied one by one.
inline constexpr int kDenseEnds = 8;

// A room no larger than the address space holds after `out`: a caller's
// room of 2^63 bytes or more is a room to the end.
inline std::size_t roomAfter(const char* out, std::size_t room) {
  auto after = static_cast<std::size_t>(UINTPTR_MAX - reinterpret_cast<std::uintptr_t>(out));
  return std::min({room, after, static_cast<std::size_t>(PTRDIFF_MAX)});
}

// Copies the 64 bytes at `word` to o with a newline after each end; reads
// word[0, 128) and writes o[0, kWordRoom). Returns the end of the copy.
template <class K>
[[gnu::always_inline]] inline char* copyWord(char* o, const char* word, std::uint64_t ends,
                                             int count) {
  if (ends == 0) {
    std::memcpy(o, word, 64);
    return o + 64;
  }
  if (ends == ~std::uint64_t{0}) {
    // Every byte an expression of its own.
    K::linePerByte(word, o);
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
  for (bool more = ends != 0; more; more = ends != 0) step();
  step();
  return o;
}

// Copies text[p, stop) as lines into out[0, room), stop just past an end,
// whole words where a word's copy has room and reads inside text[0, n),
// byte by byte elsewhere; word(w) gives the ends of text[64w, 64w + 64).
// Moves p past what was copied and counts the ends passed in `ends`;
// returns the bytes written, never 0 while p < stop if room >= 2. With the
// kernels K.
template <class K, class Word>
[[gnu::always_inline]] inline std::size_t copyLinesWith(const char* text, std::int64_t n,
                                                        std::int64_t stop, const Word& word,
                                                        std::int64_t& at, std::int64_t& passed,
                                                        char* out, std::size_t room) {
  // In locals: the bytes stored may not touch them.
  std::int64_t p = at;
  std::int64_t ends = passed;
  char* o = out;
  char* const limit = out + roomAfter(out, room);
  while (p < stop) {
    if ((p & 63) == 0) {
      // Whole words while their reads stay inside the text and their copies
      // have room: a word writes at most 128 bytes, so room for k words'
      // worst holds k words of kWordRoom each.
      const std::int64_t byText = std::min(n - 128, stop - 64) - p;
      const std::int64_t byRoom = (limit - o) / kWordRoom;
      if (byText >= 0 && byRoom > 0) {
        for (std::int64_t k = std::min(byText / 64 + 1, byRoom); k > 0; --k) {
          std::uint64_t bits = word(p >> 6);
          int count = K::countBits(bits);
          o = copyWord<K>(o, text + p, bits, count);
          ends += count;
          p += 64;
        }
        continue;
      }
    }
    // A byte that ends an expression goes with its newline.
    bool end = ((word(p >> 6) >> (p & 63)) & 1) != 0;
    if (limit - o < 1 + static_cast<std::ptrdiff_t>(end)) break;
    *o++ = text[p++];
    if (end) {
      *o++ = '\n';
      ++ends;
    }
  }
  at = p;
  passed = ends;
  return static_cast<std::size_t>(o - out);
}

#if VEK_KERNELS_V3
template <class Word>
[[gnu::flatten]] VEK_V3 std::size_t copyLinesV3(const char* text, std::int64_t n, std::int64_t stop,
                                                const Word& word, std::int64_t& p,
                                                std::int64_t& ends, char* out, std::size_t room) {
  return copyLinesWith<V3Kernels>(text, n, stop, word, p, ends, out, room);
}
#endif

// copyLinesWith the kernels this machine runs best.
template <class Word>
std::size_t copyLines(const char* text, std::int64_t n, std::int64_t stop, const Word& word,
                      std::int64_t& p, std::int64_t& ends, char* out, std::size_t room) {
  switch (kernelSet()) {
#if VEK_KERNELS_V3
    case KernelSet::v3:
      return copyLinesV3(text, n, stop, word, p, ends, out, room);
#endif
#if VEK_SIMD
    case KernelSet::vector:
      return copyLinesWith<VectorKernels>(text, n, stop, word, p, ends, out, room);
#endif
    default:
      return copyLinesWith<PlainKernels>(text, n, stop, word, p, ends, out, room);
  }
}

}  // namespace vek::detail
