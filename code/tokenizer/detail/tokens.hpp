// The tokenizer in memory: the same rules as the passes of parser.hpp over
// a buffer instead of files, and the compact indexes from which every
// expression's place in the source is worked out when asked for.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "../end_index.hpp"
#include "../parser.hpp"

namespace vek::detail {

// Where a byte of the source stands: 1-based line and column (columns count
// bytes; a line ends at each newline of the source).
struct LineColumn {
  std::int64_t line;
  std::int64_t column;
};

// The source's newlines, and where each string literal stood in the source
// and stands in the rewritten text, so that a rewritten byte can be traced
// to the source byte it came from in time logarithmic in the source's
// length. About two bits per source byte.
class SpanIndex {
 public:
  SpanIndex() = default;
  // For source[0, n), n up to its first zero byte.
  SpanIndex(const char* source, std::int64_t n);

  // The rewriting's observer: the literal whose quote is source[open], and
  // closing quote source[close] (close < 0: left open), starts at rewritten
  // byte `at`.
  void literal(std::int64_t open, std::int64_t close, std::int64_t at);
  void seal();

  // The source byte that rewritten byte r came from.
  std::int64_t origin(std::int64_t r) const;
  LineColumn place(std::int64_t s) const;

  // For walks in order: the source's length, the number of literals, where
  // the first one's "[" stands, and the next quote or newline in [p, limit).
  std::int64_t sourceLength() const { return n_; }
  std::int64_t literals() const { return literals_; }
  std::int64_t firstStart() const { return starts_.empty() ? 0 : starts_.front(); }
  std::int64_t nextQuote(std::int64_t p) const { return quotes_.next(p, n_); }
  std::int64_t nextNewline(std::int64_t p, std::int64_t limit) const {
    return newlines_.next(p, limit);
  }

 private:
  static constexpr std::int64_t kSample = 16;  // literals between two kept positions
  std::int64_t n_ = 0;
  EndIndex newlines_;
  EndIndex quotes_;  // the literals' opening and closing quotes (made at the first literal)
  std::int64_t literals_ = 0;
  std::vector<std::int64_t> starts_;  // rewritten start of every kSample-th literal
};

// How long literal [open, close] is once rewritten (close: its closing
// quote, or the source's length when it is left open): "[]", or "[", the
// "'c'"s with commas between them, and "]".
inline std::int64_t rewrittenLength(std::int64_t open, std::int64_t close) {
  std::int64_t k = close - open - 1;
  return k == 0 ? 2 : 4 * k + 1;
}

// The source byte that byte d of a rewritten literal [open, close] came
// from: "[" from the opening quote, each "'c'" and the comma before it from
// c, "]" from the closing quote (or the literal's last byte, left open).
inline std::int64_t originInLiteral(std::int64_t d, std::int64_t open, std::int64_t close,
                                    bool closed) {
  std::int64_t length = rewrittenLength(open, close);
  if (d == 0) return open;
  if (d == length - 1) return closed ? close : open + (close - open - 1);
  return open + 1 + d / 4;
}

struct Tokens {
  ExpressionList list;
  SpanIndex spans;
};

// Tokenizes source (up to its first zero byte) as parser does a file, printing
// nothing; without `spans`, the span index is left empty (for measuring what
// it costs). An exhausted heap throws std::bad_alloc.
Tokens tokenize(std::string_view source, bool spans = true);

}  // namespace vek::detail
