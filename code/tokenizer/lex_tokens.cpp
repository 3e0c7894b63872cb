// The tokens' store where a token needs more than its eight bytes' room:
// more room, a group's base, or a token kept whole on the side.
#include "detail/lex_tokens.hpp"

namespace vek::detail {

void LexTokens::reserve(std::size_t n) {
  if (n <= capacity()) return;
  bases_.reserve(n / kGroup + 1);
  packed_.resize(static_cast<std::int64_t>(n));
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
