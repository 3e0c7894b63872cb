// The printing of getExpressions: each expression of the rewritten text on
// a line of its own, as the splitting hands over each word of ends. Bytes
// are copied a word at a time, a newline after each end, without a branch
// per expression; the bytes after the last end are held back, since they
// print only if an end comes after them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>

#include "../end_index.hpp"
#include "bits.hpp"
#include "lines.hpp"
#include "output.hpp"
#include "sink.hpp"

namespace vek::detail {

class ExpressionPrinter {
 public:
  // Fills `ends` (unfilled, for text[0, n)) and prints to `out`; a write
  // error stays on the stream's error flag for the owner to check.
  ExpressionPrinter(const char* text, std::int64_t n, EndIndex& ends, std::FILE* out)
      : text_(text),
        n_(n),
        ends_(ends),
        capacity_(std::clamp<std::int64_t>(2 * n + 2 * kWordRoom, 2 * kWordRoom, kOutputBlock)),
        sink_(out, capacity_, 2 * n >= kOverlapAt) {}
  ExpressionPrinter(const ExpressionPrinter&) = delete;
  ExpressionPrinter& operator=(const ExpressionPrinter&) = delete;
  // Prints what has ended; an unbalanced tail is dropped.
  ~ExpressionPrinter() { sink_.hand(kept_); }

  // text[base, base + 64) (less at the end of the text), with a bit set at
  // each byte that ends an expression.
  void word(std::int64_t base, std::uint64_t ends) {
    const int count = countBits(ends);
    ends_.fill(base >> 6, ends, count);
    if (!held_ && used_ + kWordRoom > capacity_) makeRoom();
    if (held_) {
      if (ends == 0) return;
      sink_.writeDirect(text_ + start_, base - start_);  // the long expression, from the text
      held_ = false;
    }
    char* o = sink_.block() + used_;
    const char* word = text_ + base;
    if (base + 128 <= n_) {
      o = copyWord(o, word, ends, count);
    } else {
      // Near the end of the text, where a fixed 64-byte copy would read past it.
      for (std::int64_t j = 0; j < std::min<std::int64_t>(64, n_ - base); ++j) {
        *o++ = word[j];
        if ((ends >> j) & 1) *o++ = '\n';
      }
    }
    used_ = o - sink_.block();
    // Selects rather than a branch that half the words take.
    const int after = std::countl_zero(ends);  // bytes of the word after its last end
    const std::int64_t kept = used_ - (std::min<std::int64_t>(64, n_ - base) - (64 - after));
    kept_ = ends != 0 ? kept : kept_;
    start_ = ends != 0 ? base + 64 - after : start_;
  }

 private:
  // Hands what has ended to the stream and moves the held bytes to the
  // front; held bytes of more than half a block are dropped, and printed
  // from the text itself once their expression ends.
  void makeRoom() {
    std::int64_t held = used_ - kept_;
    if (held > capacity_ / 2) {
      held_ = true;
      held = 0;
    }
    sink_.hand(kept_, held);
    used_ = held;
    kept_ = 0;
  }

  const char* text_;
  std::int64_t n_;
  EndIndex& ends_;
  std::int64_t capacity_;
  BlockSink sink_;
  std::int64_t used_ = 0;   // bytes in the block
  std::int64_t kept_ = 0;   // of which the first kept_ have ended and may print
  std::int64_t start_ = 0;  // where the bytes after the last end begin in the text
  bool held_ = false;       // those bytes are not in the block
};

}  // namespace vek::detail
