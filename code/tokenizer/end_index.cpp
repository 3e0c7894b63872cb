// The end-position index of an expression list: marking, counting, selecting.
#include "detail/end_index.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "../global/detail/allocate.hpp"
#include "detail/bits.hpp"

namespace vek::detail {

void EndIndex::extend(std::int64_t words) {
  if (words > capacity_) {
    // Twice the room: a large block grows where it stands, without a copy.
    std::int64_t capacity = std::max({words, 2 * capacity_, std::int64_t{64}});
    words_ = static_cast<std::uint64_t*>(reallocate(words_, capacity * 8));
    // A failure here leaves the words' larger block, which does no harm.
    ranks_ = static_cast<std::int64_t*>(reallocate(ranks_, blocksFor(capacity) * 8));
    capacity_ = capacity;
  }
  for (; wordCount_ < words; ++wordCount_) {
    if (wordCount_ % kWordsPerBlock == 0) ranks_[wordCount_ / kWordsPerBlock] = filled_;
    words_[wordCount_] = 0;
  }
}

EndIndex::EndIndex(EndIndex&& other) noexcept
    : words_(std::exchange(other.words_, nullptr)),
      ranks_(std::exchange(other.ranks_, nullptr)),
      wordCount_(std::exchange(other.wordCount_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      filled_(std::exchange(other.filled_, 0)) {}

EndIndex& EndIndex::operator=(EndIndex&& other) noexcept {
  std::swap(words_, other.words_);
  std::swap(ranks_, other.ranks_);
  std::swap(wordCount_, other.wordCount_);
  std::swap(capacity_, other.capacity_);
  std::swap(filled_, other.filled_);
  return *this;
}

EndIndex::~EndIndex() {
  std::free(words_);
  std::free(ranks_);
}

// A binary search over the counts, then a walk over the words of a block.
std::int64_t EndIndex::select(std::int64_t k) const {
  const std::int64_t* block = std::upper_bound(ranks_, ranks_ + blocksFor(wordCount_), k) - 1;
  k -= *block;
  for (std::int64_t w = (block - ranks_) * kWordsPerBlock;; ++w) {
    std::uint64_t bits = words_[w];
    std::int64_t here = countBits(bits);
    if (k < here) {
      for (; k > 0; --k) bits &= bits - 1;  // drops the lowest set bit
      return w * 64 + std::countr_zero(bits);
    }
    k -= here;
  }
}

std::int64_t EndIndex::count(std::int64_t p, std::int64_t limit, std::int64_t& last) const {
  return marksIn(words_, 0, wordCount_, p, limit, last);
}

std::int64_t EndIndex::rank(std::int64_t p) const {
  std::int64_t w = p >> 6;
  if (w >= wordCount_) {
    if (wordCount_ == 0) return 0;
    w = wordCount_ - 1;
    p = wordCount_ * 64;
  }
  std::int64_t count = ranks_[w / kWordsPerBlock];
  for (std::int64_t v = w / kWordsPerBlock * kWordsPerBlock; v < w; ++v) {
    count += countBits(words_[v]);
  }
  std::int64_t within = p - w * 64;  // 0 to 64
  std::uint64_t below = within == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << within) - 1;
  return count + countBits(words_[w] & below);
}

}  // namespace vek::detail
