// The tokens' store where a token needs more than its eight bytes' room:
// more room, a group's base, or a token kept whole on the side.
#include "detail/lex_tokens.hpp"

#include <bit>

namespace vek::detail {

void LexTokens::reserve(std::size_t n) {
  if (n <= capacity()) return;
  bases_.reserve(n / kGroup + 1);
  packed_.resize(static_cast<std::int64_t>(n));
}

void LexTokens::append(const LexTokens& src, std::size_t from, std::size_t to, std::int64_t shift) {
  if (from >= to) return;
  if (size_ % kGroup != 0 || from % kGroup != 0) {
    for (std::size_t i = from; i < to; ++i) {
      LexToken t = src[i];
      t.pos += shift;
      push(t);
    }
    return;
  }
  // Both at a group's start: the groups go whole, their bases with them.
  const std::size_t n = to - from;
  // Room as the tokens' one by one would have grown into.
  if (size_ + n > capacity()) reserve(std::max<std::size_t>(std::bit_ceil(size_ + n), 64));
  const std::size_t wides = wide_.size();
  try {
    auto w = std::lower_bound(src.wide_.begin(), src.wide_.end(), from,
                              [](const Wide& x, std::size_t k) { return x.index < k; });
    for (; w != src.wide_.end() && w->index < to; ++w) {
      wide_.push_back({static_cast<std::uint32_t>(w->index - from + size_), w->len, w->depth});
    }
  } catch (...) {
    wide_.resize(wides);
    throw;
  }
  for (std::size_t g = from / kGroup; g * kGroup < to; ++g) bases_.push_back(src.bases_[g]);
  base_ = bases_.back();
  for (std::size_t i = 0; i < n; ++i) {
    Packed p = src.packed_[static_cast<std::int64_t>(from + i)];
    p.pos = static_cast<std::uint32_t>(p.pos + shift);
    packed_[static_cast<std::int64_t>(size_ + i)] = p;
  }
  size_ += n;
}

void LexTokens::pushAside(const LexToken& t) {
  // What may throw comes first; the rest has its room (reserve() gives the
  // bases theirs).
  const std::size_t i = size_;
  if (i == capacity()) reserve(std::max<std::size_t>(2 * i, 64));
  const bool first = i % kGroup == 0;
  const std::int64_t from = first ? 0 : t.depth - base_;
  auto bits = static_cast<std::uint32_t>(t.kind) | (t.clear ? 8U : 0U);
  if (t.len < kWide && from >= INT16_MIN && from <= INT16_MAX) {
    bits |= static_cast<std::uint32_t>(t.len) << 4 | static_cast<std::uint32_t>(from) << 16;
  } else {
    bits |= kWide << 4;
    wide_.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(t.len), t.depth});
  }
  if (first) {
    bases_.push_back(t.depth);
    base_ = t.depth;
  }
  packed_[static_cast<std::int64_t>(i)] = {static_cast<std::uint32_t>(t.pos), bits};
  size_ = i + 1;
}

}  // namespace vek::detail
