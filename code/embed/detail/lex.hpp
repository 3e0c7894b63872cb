// The one scanner of the tokens inside expressions, for every caller: the
// library's token lists and diagnostics, and a server that scans again
// only the part of a text an edit touches. It reads any byte source with
// operator[] (a string, or a text kept with a gap), and starts at any
// point where no token is open, with the depth there; so a scan resumed at
// a token's start with that token's depth goes on exactly as the scan of
// the whole text did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "embed/vek.hpp"

namespace vek::detail {

// What a byte is to the rule; a table, so that the scan asks once a byte.
enum LexClass : unsigned char {
  kLexOther,
  kLexSpace,
  kLexOpen,
  kLexClose,
  kLexQuote,
  kLexTick,
  kLexBracket,
  kLexStarts
};

inline constexpr struct LexClasses {
  unsigned char of[256];
} kLexClasses = [] {
  LexClasses t{};
  auto set = [&](char c, LexClass k) { t.of[static_cast<unsigned char>(c)] = k; };
  for (char c : {' ', '\t', '\n', '\r'}) set(c, kLexSpace);
  set('(', kLexOpen);
  set(')', kLexClose);
  set('"', kLexQuote);
  set('\'', kLexTick);
  set('[', kLexBracket);
  for (char c : {'-', '.', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}) set(c, kLexStarts);
  return t;
}();

inline LexClass lexClassOf(char c) {
  return static_cast<LexClass>(kLexClasses.of[static_cast<unsigned char>(c)]);
}

// What a byte is to a word: one that ends it (a space, a parenthesis, a
// double quote), or a colon, which makes it a candidate.
enum : unsigned char { kWordColon = 1, kWordEnd = 2 };
inline constexpr struct WordBytes {
  unsigned char of[256];
} kWordBytes = [] {
  WordBytes t{};
  for (int c = 0; c < 256; ++c) {
    unsigned char k = kLexClasses.of[c];
    if (k == kLexSpace || k == kLexOpen || k == kLexClose || k == kLexQuote) t.of[c] = kWordEnd;
  }
  t.of[static_cast<unsigned char>(':')] = kWordColon;
  return t;
}();

// Scans bytes [0, n) of `s` from `at`, where no token is open, with the
// depth there. Every parenthesis counts toward the depth, inside literals
// too, as the splitting of expressions counts it.
template <class Bytes>
class TokenScanner {
 public:
  TokenScanner(const Bytes& s, std::size_t n, std::size_t at = 0, std::int64_t depth = 0)
      : s_(s), n_(n), i_(at), depth_(depth) {}

  std::size_t at() const { return i_; }
  std::int64_t depth() const { return depth_; }
  // The parentheses stepped over so far, inside literals or not.
  std::size_t parens() const { return parens_; }

  // Steps over whitespace; false at the end of the text.
  bool next() {
    while (i_ < n_ && lexClassOf(s_[i_]) == kLexSpace) ++i_;
    return i_ < n_;
  }

  // Steps over the token that starts where the scan stands (never a space)
  // and says what it was.
  TokenKind token() {
    switch (lexClassOf(s_[i_])) {
      case kLexOpen:
        step();
        return TokenKind::Open;
      case kLexClose:
        step();
        return TokenKind::Close;
      case kLexQuote:
        stepString();
        return TokenKind::String;
      case kLexBracket:
        // Brackets nest, and the literals inside are stepped over whole; a
        // parenthesis outside them, or the text's end, ends an array left open.
        ++i_;
        for (int nest = 1; nest > 0 && i_ < n_;) {
          char c = s_[i_];
          if (c == '(' || c == ')') break;
          if (c == '"') {
            stepString();
            continue;
          }
          if (atCharacter()) {
            stepCharacter();
            continue;
          }
          nest += c == '[' ? 1 : c == ']' ? -1 : 0;
          ++i_;
        }
        return TokenKind::Array;
      default:
        break;
    }
    if (atCharacter()) {
      stepCharacter();
      return TokenKind::Character;
    }
    // A word: up to a space, a parenthesis or a double quote, which opens a
    // literal wherever it stands. It holds no parenthesis.
    LexClass first = lexClassOf(s_[i_]);
    unsigned colon = 0;
    for (; i_ < n_; ++i_) {
      unsigned char k = kWordBytes.of[static_cast<unsigned char>(s_[i_])];
      if (k & kWordEnd) break;
      colon |= k;
    }
    return first == kLexStarts || first == kLexTick || colon != 0 ? TokenKind::Literal
                                                                  : TokenKind::Name;
  }

 private:
  char peek(std::size_t ahead) const { return i_ + ahead < n_ ? s_[i_ + ahead] : '\0'; }
  void step() {
    char c = s_[i_++];
    depth_ += (c == '(') - (c == ')');
    parens_ += (c == '(') | (c == ')');
  }
  // A string literal's bytes from its opening quote through its closing one,
  // or to the end of the text.
  void stepString() {
    step();
    while (i_ < n_ && s_[i_] != '"') step();
    if (i_ < n_) ++i_;
  }
  bool atCharacter() const { return s_[i_] == '\'' && peek(1) != '"' && peek(2) == '\''; }
  void stepCharacter() {
    step();
    step();
    step();
  }

  const Bytes& s_;
  std::size_t n_;
  std::size_t i_;
  std::int64_t depth_;
  std::size_t parens_ = 0;
};

// Lines and columns (1-based, a line ending at each newline) of bytes asked
// for in order, counted on from a byte whose place is known.
class LineCounter {
 public:
  LineCounter(std::string_view text, std::size_t at = 0, std::size_t line = 1,
              std::size_t column = 1)
      : s_(text), at_(at), line_(line), lineStart_(at + 1 - column) {}

  std::size_t at() const { return at_; }
  // The line and column of byte i, at or after the last one asked for.
  std::pair<std::size_t, std::size_t> of(std::size_t i) {
    for (; at_ < i; ++at_) {
      if (s_[at_] == '\n') {
        ++line_;
        lineStart_ = at_ + 1;
      }
    }
    return {line_, i - lineStart_ + 1};
  }

 private:
  std::string_view s_;
  std::size_t at_, line_, lineStart_;
};

// Where, in a token of bytes `text` met at depth `depth`, the last
// parenthesis that took the depth away from 0 stands, or npos. The
// expression left open at the end of a text is opened by the last such
// parenthesis of the whole text.
inline std::size_t lastParenFromZero(std::string_view text, std::int64_t depth) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '(' && text[i] != ')') continue;
    if (depth == 0) found = i;
    depth += text[i] == '(' ? 1 : -1;
  }
  return found;
}

// A candidate's value from its bytes `text`, standing at source offset `at`:
// classifyToken's rule, with the error's offset placed in the source.
Classification classifyText(std::string_view text, TokenKind kind, std::size_t at);

// What the recognisers said of candidates, kept by a caller across the
// tokens of a text, so that most candidates are judged without making their
// values: a number, a definition or an array without spaces is checked in
// place; a character literal, and each byte of a closed string literal (as
// the literal of that byte alone), is classified once and remembered.
class Verdicts {
 public:
  // Whether classifyText gives the candidate `text` of kind `kind` a value;
  // false where that takes classifyText itself. Throws std::bad_alloc.
  bool accepted(std::string_view text, TokenKind kind);
  // After accepted() said no to a literal that the recognisers, checking it
  // in place, rejected: their error, the one classifyText gives for it, with
  // its offset placed from source offset `at`. Otherwise nothing.
  std::optional<Error> rejected(std::size_t at);

 private:
  bool checked(std::string_view text, TokenKind kind);
  std::optional<Error> rejected_;
  // 0 not yet asked, 1 accepted, -1 rejected.
  signed char character_[256] = {};
  signed char stringByte_[256] = {};
  std::string copy_;
};

// A diagnostic placed by source bytes alone.
struct Finding {
  Severity severity;
  std::size_t begin, end;
  std::string message;
};
// Appends the findings of one token, of kind `kind` with the depth `depth`
// before it, whose bytes `text` stand at source offset `at`: all but the
// expression left open, which belongs to the whole text (kLeftOpen, at
// lastParenFromZero's parenthesis). Throws std::bad_alloc.
void tokenFindings(std::string_view text, TokenKind kind, std::int64_t depth, std::size_t at,
                   std::vector<Finding>& out, Verdicts& verdicts);
extern const char kLeftOpen[];

}  // namespace vek::detail
