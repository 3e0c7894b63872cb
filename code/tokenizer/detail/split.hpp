// The splitting of a rewritten text wherever its parentheses balance, once,
// for every collector: the printing one of getExpressions and the silent one
// of the tokenizer in memory. A collector takes add(begin, end) for each
// expression text[begin, end) and singles(begin, end) for the bytes between
// two expressions, each an expression of its own; an unbalanced tail is
// given to neither.
#pragma once

#include <cstdint>

#include "kernels.hpp"

namespace vek::detail {

template <class Collect>
void split(const char* text, std::int64_t n, Collect& collect) {
  std::int64_t i = 0;
  while (i < n) {
    std::int64_t paren = i + kernels::findParen(text + i, n - i);
    collect.singles(i, paren);
    if (paren == n) return;
    std::int64_t depth = depthDelta(text[paren]);
    std::int64_t length = kernels::findBalance(text + paren + 1, n - paren - 1, depth);
    if (length < 0) return;  // the open tail is dropped
    std::int64_t end = paren + 1 + length;
    collect.add(paren, end);
    i = end;
  }
}

}  // namespace vek::detail
