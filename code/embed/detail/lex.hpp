// The one scanner of the tokens inside expressions, for every caller: the
// library's token lists, its diagnostics given whole or as a source comes,
// and a document that scans again only the part of its text an edit
// touches. It reads a text given a piece at a time (each call sees the same
// text, grown, wherever it now stands) and starts at any point where no
// token is open, with the depth there; so a scan resumed at a token's start
// with that token's depth goes on exactly as the scan of the whole text
// did. A token that the bytes still to come could change waits for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "embed/vek.hpp"
#include "tokenizer/detail/bytes.hpp"

namespace vek::detail {

// A token as the scanner finds it: its bytes [begin, end), its kind, the
// depth before it, whether the spaces just before it hold a newline, and
// how many parentheses it holds.
struct Lexeme {
  std::size_t begin, end;
  TokenKind kind;
  std::int64_t depth;
  bool newlineBefore;
  std::size_t parens;
};

class Lexer {
 public:
  // At `at`, where no token is open, with the depth there.
  explicit Lexer(std::size_t at = 0, std::int64_t depth = 0) : i_(at), depth_(depth) {}

  // Scans text[at(), n): begins(position, depth, newlineBefore) is asked once
  // at each token's start and may stop the scan there (the scanner then
  // stays before that token; false is returned); emit(lexeme) is given each
  // token once it is whole. Without `final`, a token that bytes after n
  // could still change waits for the next call; with it, the text ends at n.
  template <class Begins, class Emit>
  bool run(const char* s, std::size_t n, bool final, Begins&& begins, Emit&& emit);
  template <class Emit>
  void run(const char* s, std::size_t n, bool final, Emit&& emit) {
    run(s, n, final, [](std::size_t, std::int64_t, bool) { return true; }, emit);
  }

  // Whether no token is open: the bytes before at() are all scanned.
  bool between() const { return phase_ == kBetween; }
  std::size_t at() const { return i_; }
  std::int64_t depth() const { return depth_; }
  // Whether the spaces since the last token hold a newline.
  bool newlineSince() const { return newline_; }

 private:
  enum Phase : unsigned char { kBetween, kWord, kString, kArray, kArrayString };

  void count(char c) {
    int d = depthDelta(c);
    depth_ += d;
    parens_ += static_cast<std::size_t>(d != 0);
  }
  // A single quote, one byte other than a double quote, and a single quote:
  // known once two bytes follow the first, or the text has ended.
  static bool character(const char* s, std::size_t i, std::size_t n) {
    return s[i] == '\'' && (i + 1 >= n || s[i + 1] != '"') && i + 2 < n && s[i + 2] == '\'';
  }
  // Steps an array on; false while bytes still to come decide it.
  bool array(const char* s, std::size_t n, bool final);
  template <class Emit>
  void done(TokenKind kind, Emit& emit) {
    emit(Lexeme{start_, i_, kind, startDepth_, newline_, parens_ - startParens_});
    phase_ = kBetween;
    newline_ = false;
    asked_ = false;
  }

  std::size_t i_;
  std::int64_t depth_;
  Phase phase_ = kBetween;
  bool newline_ = false;
  bool asked_ = false;  // begins() has been asked at i_
  LexClass first_ = kLexOther;
  unsigned colon_ = 0;
  std::int64_t nest_ = 0;
  std::size_t start_ = 0;
  std::int64_t startDepth_ = 0;
  std::size_t parens_ = 0, startParens_ = 0;
};

inline bool Lexer::array(const char* s, std::size_t n, bool final) {
  // Brackets nest, and the literals inside are stepped over whole; a
  // parenthesis outside them, or the text's end, ends an array left open.
  for (;;) {
    if (phase_ == kArrayString) {
      for (; i_ < n && s[i_] != '"'; ++i_) count(s[i_]);
      if (i_ >= n) return final;
      ++i_;
      phase_ = kArray;
    }
    while (nest_ > 0 && i_ < n) {
      char c = s[i_];
      if (c == '(' || c == ')') return true;
      if (c == '"') {
        ++i_;
        phase_ = kArrayString;
        break;
      }
      if (c == '\'') {
        if (i_ + 2 >= n && !final) return false;
        if (character(s, i_, n)) {
          for (int k = 0; k < 3; ++k) count(s[i_++]);
          continue;
        }
      }
      nest_ += c == '[' ? 1 : c == ']' ? -1 : 0;
      ++i_;
    }
    if (phase_ == kArrayString) continue;
    return nest_ == 0 || final;
  }
}

template <class Begins, class Emit>
bool Lexer::run(const char* s, std::size_t n, bool final, Begins&& begins, Emit&& emit) {
  for (;;) {
    if (phase_ == kBetween) {
      for (; i_ < n && lexClassOf(s[i_]) == kLexSpace; ++i_) newline_ = newline_ || s[i_] == '\n';
      if (i_ >= n) return true;
      if (!asked_) {
        if (!begins(i_, depth_, newline_)) return false;
        asked_ = true;
      }
      start_ = i_;
      startDepth_ = depth_;
      startParens_ = parens_;
      const LexClass k = lexClassOf(s[i_]);
      if (k == kLexOpen || k == kLexClose) {
        count(s[i_++]);
        done(k == kLexOpen ? TokenKind::Open : TokenKind::Close, emit);
        continue;
      }
      if (k == kLexQuote) {
        ++i_;
        phase_ = kString;
      } else if (k == kLexBracket) {
        ++i_;
        nest_ = 1;
        phase_ = kArray;
      } else {
        if (k == kLexTick) {
          if (i_ + 2 >= n && !final) return true;  // not yet told from a word
          if (character(s, i_, n)) {
            for (int c = 0; c < 3; ++c) count(s[i_++]);
            done(TokenKind::Character, emit);
            continue;
          }
        }
        first_ = k;
        colon_ = 0;
        phase_ = kWord;
      }
    }
    switch (phase_) {
      case kWord: {
        // Up to a space, a parenthesis or a double quote, which opens a
        // literal wherever it stands. It holds no parenthesis.
        for (; i_ < n; ++i_) {
          unsigned w = wordBits(s[i_]);
          if ((w & kWordEnd) != 0) break;
          colon_ |= w;
        }
        if (i_ >= n && !final) return true;
        bool candidate = first_ == kLexStarts || first_ == kLexTick || colon_ != 0;
        done(candidate ? TokenKind::Literal : TokenKind::Name, emit);
        break;
      }
      case kString:
        // To the next double quote (there are no escapes), or the end.
        for (; i_ < n && s[i_] != '"'; ++i_) count(s[i_]);
        if (i_ >= n && !final) return true;
        if (i_ < n) ++i_;
        done(TokenKind::String, emit);
        break;
      default:
        if (!array(s, n, final)) return true;
        done(TokenKind::Array, emit);
        break;
    }
  }
}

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
  // The same text, grown or moved, holding the bytes from `base` on.
  void moved(std::string_view text) { s_ = text; }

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

}  // namespace vek::detail
