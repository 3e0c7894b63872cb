// The tokenizer in memory: the scanner over a source given whole or a piece
// at a time, into one growing buffer, with the marks from which every
// expression's place in the source is worked out when asked for.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "../parser.hpp"
#include "output.hpp"
#include "places.hpp"
#include "scan.hpp"

namespace vek::detail {

// A scanned text: its expressions, the marks of its places, and the source
// bytes it was scanned from (up to the first zero byte).
struct Tokens {
  ExpressionList list;
  Places places;
  std::int64_t source = 0;
};

// The scanner's report of ends into an index.
struct EndsReport : ReportNothing {
  static constexpr bool kEnds = true;
  EndIndex& index;
  explicit EndsReport(EndIndex& ends) : index(ends) {}
  void ends(std::int64_t w, std::uint64_t bits, int count) { index.add(w, bits, count); }
};

// The scanner's report into Tokens; without `spans`, only the ends.
template <bool spans>
struct TokensReport : EndsReport {
  static constexpr bool kLiterals = spans;
  static constexpr bool kNewlines = spans;
  Places& places;
  explicit TokensReport(Tokens& t) : EndsReport(t.list.ends()), places(t.places) {}
  void opened(std::int64_t quote, std::int64_t at) { places.opened(quote, at); }
  void closed(std::int64_t quote) { places.closed(quote); }
  void newlines(std::int64_t w, std::uint64_t bits, int count) { places.newlines(w, bits, count); }
};

// Builds Tokens from pieces fed in order; an exhausted heap throws
// std::bad_alloc.
template <bool spans = true>
class TokensBuilder {
 public:
  explicit TokensBuilder(std::int64_t expected) : out_(expected), scan_(out_, report_) {}
  TokensBuilder(const TokensBuilder&) = delete;
  TokensBuilder& operator=(const TokensBuilder&) = delete;

  // The bytes taken: all, or those before a zero byte, which ends the text.
  std::int64_t feed(std::string_view piece) {
    return scan_.feed(piece.data(), static_cast<std::int64_t>(piece.size()));
  }
  const ScanState& state() const { return scan_.state(); }
  void settle() { scan_.settle(); }
  // The text so far, ended as it stands (a literal still open is closed).
  Tokens finish() {
    scan_.finish();
    t_.source = scan_.state().source;
    t_.places.seal(t_.source);
    std::int64_t len = out_.written();
    t_.list.text = Text(out_.take(), len);
    t_.list.count = t_.list.ends().marks();
    return std::move(t_);
  }

 private:
  Tokens t_;
  TokensReport<spans> report_{t_};
  BufferWriter out_;
  Scanner<BufferWriter, TokensReport<spans>> scan_;
};

// Tokenizes source (up to its first zero byte) as the driver does a file,
// printing nothing. An exhausted heap throws std::bad_alloc.
Tokens tokenize(std::string_view source);

}  // namespace vek::detail
