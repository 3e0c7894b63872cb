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

 private:
  static constexpr std::int64_t kSample = 64;  // literals between two kept positions
  std::int64_t n_ = 0;
  EndIndex newlines_;
  EndIndex quotes_;  // opening and closing quotes of literals, in order
  std::int64_t quoteCount_ = 0;
  std::int64_t literals_ = 0;
  std::vector<std::int64_t> starts_;  // rewritten start of every kSample-th literal
};

struct Tokens {
  ExpressionList list;
  SpanIndex spans;
};

// Tokenizes source (up to its first zero byte) as parser does a file, printing
// nothing. An exhausted heap throws std::bad_alloc.
Tokens tokenize(std::string_view source);

}  // namespace vek::detail
