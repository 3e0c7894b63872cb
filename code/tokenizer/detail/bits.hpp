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

}  // namespace vek::detail
