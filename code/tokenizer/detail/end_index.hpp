// Where the entries of an expression list end: one bit per byte of the text,
// set at the last byte of each entry, and the count of set bits before each
// block of bits, so that the k-th end is found in time logarithmic in the
// text's length. A text of single-byte entries costs a fraction of a byte
// per entry.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "../../global/detail/heap_block.hpp"

namespace vek::detail {

class EndIndex {
 public:
  // No room; add() makes what it needs.
  EndIndex() = default;
  EndIndex(EndIndex&& other) noexcept;
  EndIndex& operator=(EndIndex&& other) noexcept;
  EndIndex(const EndIndex&) = delete;
  EndIndex& operator=(const EndIndex&) = delete;
  ~EndIndex() = default;

  // The marks of positions [64 * w, 64 * w + 64), bit i for 64 * w + i.
  std::uint64_t word(std::int64_t w) const { return words_[w]; }
  // Adds the marks `bits`, `count` of them, to word w, whose earlier marks
  // stay: w is the last word added to or any word after it (those between
  // are left unmarked). The index grows as needed (std::bad_alloc when it
  // cannot; the marks so far stay), and the marks are counted as they come.
  void add(std::int64_t w, std::uint64_t bits, int count) {
    if (w >= wordCount_) {
      if (w == wordCount_ && w < words_.capacity()) {
        // The next word, with room for it: most calls.
        if (w % kWordsPerBlock == 0) ranks_[w / kWordsPerBlock] = filled_;
        words_[w] = 0;
        ++wordCount_;
      } else {
        extend(w + 1);
      }
    }
    words_[w] |= bits;
    filled_ += count;
  }
  // The number of marks.
  std::int64_t marks() const { return filled_; }
  // The position of mark k (from 0), 0 <= k < the number of marks.
  std::int64_t select(std::int64_t k) const;
  // The number of marks before position p, 0 <= p <= bytes.
  std::int64_t rank(std::int64_t p) const;
  // The number of marks in [p, limit), and in `last` the last of them (-1
  // when none); in time proportional to (limit - p) / 64.
  std::int64_t count(std::int64_t p, std::int64_t limit, std::int64_t& last) const;
  // The first marked position in [p, limit), or -1; in time proportional to
  // (limit - p) / 64, for walks that go through the positions in order.
  std::int64_t next(std::int64_t p, std::int64_t limit) const {
    limit = std::min(limit, wordCount_ * 64);
    while (p < limit) {
      std::uint64_t bits = words_[p >> 6] >> (p & 63);
      if (bits != 0) {
        std::int64_t found = p + std::countr_zero(bits);
        return found < limit ? found : -1;
      }
      p = (p | 63) + 1;
    }
    return -1;
  }

 private:
  static constexpr std::int64_t kWordsPerBlock = 8;  // 512 positions per count
  static std::int64_t blocksFor(std::int64_t words) {
    return (words + kWordsPerBlock - 1) / kWordsPerBlock;
  }
  // Unmarked words up to `words`, each block's count set as it starts.
  // Throws std::bad_alloc when the room cannot grow.
  void extend(std::int64_t words);

  HeapBlock<std::uint64_t> words_;
  HeapBlock<std::int64_t> ranks_;  // marks before each block of words
  std::int64_t wordCount_ = 0;
  std::int64_t filled_ = 0;  // the marks counted by add()
};

}  // namespace vek::detail
