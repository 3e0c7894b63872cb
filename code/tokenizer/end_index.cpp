// The end-position index of an expression list: marking, counting, selecting.
#include "detail/end_index.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "detail/bits.hpp"

namespace vek::detail {

void EndIndex::extend(std::int64_t words) {
  if (words > words_.capacity()) {
    // Twice the room: a large block grows where it stands, without a copy.
    std::int64_t capacity = std::max({words, 2 * words_.capacity(), std::int64_t{64}});
    words_.resize(capacity);
    // A failure here leaves the words' larger block, which does no harm.
    ranks_.resize(blocksFor(capacity));
  }
  for (; wordCount_ < words; ++wordCount_) {
    if (wordCount_ % kWordsPerBlock == 0) ranks_[wordCount_ / kWordsPerBlock] = filled_;
    words_[wordCount_] = 0;
  }
}

EndIndex::EndIndex(EndIndex&& other) noexcept
    : words_(std::move(other.words_)),
      ranks_(std::move(other.ranks_)),
      wordCount_(std::exchange(other.wordCount_, 0)),
      filled_(std::exchange(other.filled_, 0)) {}

EndIndex& EndIndex::operator=(EndIndex&& other) noexcept {
  std::swap(words_, other.words_);
  std::swap(ranks_, other.ranks_);
  std::swap(wordCount_, other.wordCount_);
  std::swap(filled_, other.filled_);
  return *this;
}

// A binary search over the counts, then a walk over the words of a block.
std::int64_t EndIndex::select(std::int64_t k) const {
  const std::int64_t* ranks = ranks_.data();
  const std::int64_t* block = std::upper_bound(ranks, ranks + blocksFor(wordCount_), k) - 1;
  k -= *block;
  for (std::int64_t w = (block - ranks) * kWordsPerBlock;; ++w) {
    std::uint64_t bits = words_[w];
    std::int64_t here = countBits(bits);
    if (k < here) return w * 64 + selectInWord(bits, k);
    k -= here;
  }
}

std::int64_t EndIndex::count(std::int64_t p, std::int64_t limit, std::int64_t& last) const {
  return marksIn(words_.data(), 0, wordCount_, p, limit, last);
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
