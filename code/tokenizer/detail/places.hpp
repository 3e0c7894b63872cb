// Where the bytes of a rewritten text came from in its source, and where the
// source's lines start. A scan leaves the marks: a bit at every newline of
// the source and at both quotes of every string literal, and the rewritten
// start of every 16th literal, about two bits per source byte. From them a
// rewritten byte is traced to the source byte it came from, and a source
// byte placed on its line and column: by index in time logarithmic in the
// source's length, or walking in order at a constant cost per step on
// average.
#pragma once

#include <cstdint>
#include <vector>

#include "bits.hpp"
#include "end_index.hpp"

namespace vek::detail {

// Where a byte of the source stands: 1-based line and column (columns count
// bytes; a line ends at each newline of the source).
struct LineColumn {
  std::int64_t line;
  std::int64_t column;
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
// c, "]" from the closing quote, or from the literal's last byte when it is
// left open (`closed` false). A literal whose close is not known yet has
// close -1: d is then among the characters written so far.
inline std::int64_t originInLiteral(std::int64_t d, std::int64_t open, std::int64_t close,
                                    bool closed) {
  if (d == 0) return open;
  if (!closed && close >= 0 && d == rewrittenLength(open, close) - 1) return close - 1;
  return open + 1 + d / 4;  // for "]" of a closed literal, its closing quote
}

// The marks of one scanned text, made by the scan through the report calls
// below, then sealed.
class Places {
 public:
  // A literal's opening quote at source byte `quote`, its "[" at rewritten
  // byte `at`; its closing quote, or -1 when the text ends first; the
  // newlines of source word w.
  void opened(std::int64_t quote, std::int64_t at) {
    if (literals_ % kSample == 0) {
      starts_.push_back(at);
      opens_.push_back(quote);
    }
    ++literals_;
    quotes_.add(quote >> 6, std::uint64_t{1} << (quote & 63), 1);
  }
  void closed(std::int64_t quote) {
    if (quote >= 0) quotes_.add(quote >> 6, std::uint64_t{1} << (quote & 63), 1);
  }
  void newlines(std::int64_t w, std::uint64_t bits, int count) { newlines_.add(w, bits, count); }
  // After the scan of `length` source bytes.
  void seal(std::int64_t length);

  // The source byte that rewritten byte r came from.
  std::int64_t origin(std::int64_t r) const;
  // Quote k, the first at or after source byte `from`.
  std::int64_t quote(std::int64_t k, std::int64_t from) const;
  LineColumn place(std::int64_t s) const;

  std::int64_t sourceLength() const { return n_; }
  std::int64_t literals() const { return literals_; }
  // Whether the last literal was left open, closed at the text's end.
  bool leftOpen() const { return quoteCount_ < 2 * literals_; }
  std::int64_t lines() const { return newlineCount_ + 1; }
  const EndIndex& quotes() const { return quotes_; }
  const EndIndex& newlineMarks() const { return newlines_; }

 private:
  static constexpr std::int64_t kSample = 16;  // literals between two kept starts

  std::int64_t n_ = 0;
  EndIndex newlines_;
  EndIndex quotes_;
  std::int64_t quoteCount_ = 0;
  std::int64_t newlineCount_ = 0;
  std::int64_t literals_ = 0;
  std::vector<std::int64_t> starts_;  // rewritten start of every kSample-th literal
  std::vector<std::int64_t> opens_;   // and its opening quote
};

// A walk in order through a rewritten text: traces rewritten bytes to their
// source bytes and places source bytes on their lines, for bytes that never
// go back. Its state is a Trail (or any record with the same fields); the
// marks are an EndIndex, or any marks with the same next() and count(). The text may
// still be growing: `taken` source bytes have been scanned, and `ended` says
// whether it has ended there (a literal still open was closed).
struct Trail {
  std::int64_t afterRewritten = 0;  // just past the last literal passed, in both texts
  std::int64_t afterSource = 0;
  std::int64_t open = -1;      // the literal reached, or -1
  std::int64_t at = 0;         // where its "[" stands
  std::int64_t close = -1;     // its closing quote, or -1 while not known
  std::int64_t closed = 0;     // whether it has one
  std::int64_t line = 1;       // the line reached, where it starts, and how far
  std::int64_t lineStart = 0;  // its newlines have been looked for
  std::int64_t scanned = 0;
};

template <class State, class Marks>
std::int64_t originInOrder(State& t, const Marks& quotes, std::int64_t r, std::int64_t taken,
                           bool ended) {
  for (;;) {
    if (t.open < 0) {
      t.open = quotes.next(t.afterSource, taken);
      if (t.open < 0) return t.afterSource + (r - t.afterRewritten);  // none ahead yet
      t.at = t.afterRewritten + (t.open - t.afterSource);             // the gap is byte for byte
      t.close = -1;
    }
    if (r < t.at) return t.open - (t.at - r);
    if (t.close < 0) {
      t.close = quotes.next(t.open + 1, taken);
      t.closed = t.close >= 0;
      if (t.close < 0 && ended) t.close = taken;
      // Still open: r is among the characters written so far.
      if (t.close < 0) return originInLiteral(r - t.at, t.open, -1, false);
    }
    std::int64_t length = rewrittenLength(t.open, t.close);
    if (r < t.at + length) return originInLiteral(r - t.at, t.open, t.close, t.closed != 0);
    t.afterRewritten = t.at + length;
    t.afterSource = t.closed != 0 ? t.close + 1 : t.close;
    t.open = -1;
  }
}

template <class State, class Marks>
LineColumn placeInOrder(State& t, const Marks& newlines, std::int64_t s) {
  if (s > t.scanned) {
    std::int64_t last = -1;
    std::int64_t passed = newlines.count(t.scanned, s, last);
    if (passed > 0) {
      t.line += passed;
      t.lineStart = last + 1;
    }
    t.scanned = s;
  }
  return {t.line, s - t.lineStart + 1};
}

// The first source bytes a walk may still look at: quotes from the first,
// newlines from the second; marks before them can be let go.
template <class State>
std::int64_t quotesNeededFrom(const State& t) {
  return t.open >= 0 ? t.open : t.afterSource;
}

}  // namespace vek::detail
