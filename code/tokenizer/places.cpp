// Tracing rewritten bytes to the source and placing them on their lines, by
// index: a binary search over the kept starts, then a walk over at most 16
// literals, each quote found from the one before (or, far from it, by select).
#include "detail/places.hpp"

#include <algorithm>

namespace vek::detail {

void Places::seal(std::int64_t length) {
  n_ = length;
  quoteCount_ = quotes_.marks();
  newlineCount_ = newlines_.marks();
}

namespace {

// Quotes as far apart as this are found by their index rather than by the
// walk from the one before, whose cost is the distance.
constexpr std::int64_t kNearQuote = 512;

}  // namespace

std::int64_t Places::quote(std::int64_t k, std::int64_t from) const {
  std::int64_t q = quotes_.next(from, std::min(n_, from + kNearQuote));
  return q >= 0 ? q : quotes_.select(k);
}

std::int64_t Places::origin(std::int64_t r) const {
  if (literals_ == 0 || r < starts_.front()) return r;  // before the first literal, byte for byte
  auto block = std::upper_bound(starts_.begin(), starts_.end(), r) - starts_.begin() - 1;
  std::int64_t j = block * kSample;
  std::int64_t at = starts_[static_cast<std::size_t>(block)];  // where literal j's "[" stands
  std::int64_t open = opens_[static_cast<std::size_t>(block)];
  for (;;) {
    bool closed = 2 * j + 1 < quoteCount_;  // only the last literal may be left open
    std::int64_t close = closed ? quote(2 * j + 1, open + 1) : n_;
    std::int64_t length = rewrittenLength(open, close);
    if (r < at + length) return originInLiteral(r - at, open, close, closed);
    std::int64_t afterRewritten = at + length;
    std::int64_t afterSource = closed ? close + 1 : n_;
    if (j + 1 == literals_) return afterSource + (r - afterRewritten);
    std::int64_t next = quote(2 * j + 2, close + 1);
    std::int64_t nextAt = afterRewritten + (next - afterSource);  // the gap is byte for byte
    if (r < nextAt) return afterSource + (r - afterRewritten);
    ++j;
    open = next;
    at = nextAt;
  }
}

LineColumn Places::place(std::int64_t s) const {
  std::int64_t before = newlines_.rank(s);
  std::int64_t lineStart = before == 0 ? 0 : newlines_.select(before - 1) + 1;
  return {before + 1, s - lineStart + 1};
}

}  // namespace vek::detail
