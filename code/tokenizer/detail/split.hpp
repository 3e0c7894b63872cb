// The splitting of a rewritten text wherever its parentheses balance, once,
// for every collector: the printing one of getExpressions and the silent one
// of the tokenizer in memory. The text is read 64 bytes at a time, and each
// word of bits marks where expressions end in those bytes (a byte between
// two expressions is an expression of its own); the collector takes
// word(base, ends) for text[base, base + 64) in order. Bytes after the last
// end (an unbalanced tail) are in no expression.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kernels.hpp"

namespace vek::detail {

template <class Collect>
void split(const char* text, std::int64_t n, Collect& collect) {
  std::int64_t depth = 0;
  for (std::int64_t base = 0; base < n; base += 64) {
    collect.word(base, kernels::endBits(text + base, std::min<std::int64_t>(64, n - base), depth));
  }
}

}  // namespace vek::detail
