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
#include <tuple>
#include <utility>

#include "embed/vek.hpp"
#include "tokenizer/detail/bytes.hpp"

namespace vek::detail {

// How many bytes of `bytes` come before its first zero byte (all of them
// when it has none): a zero byte ends every text and token the library is
// given, at once or a piece at a time.
inline std::size_t liveLength(std::string_view bytes) {
  const std::size_t zero = bytes.find('\0');
  return zero == std::string_view::npos ? bytes.size() : zero;
}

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

  // Scans the text's bytes [at(), n), which `text` holds from position
  // `base` on (base <= at(): the bytes of a token still open, and of the
  // spaces before the next one, stay in it): begins(position, depth,
  // newlineBefore) is asked once at each token's start and may stop the scan
  // there (the scanner then stays before that token; false is returned);
  // emit(lexeme) is given each token once it is whole. Without `final`, a
  // token that bytes after n could still change waits for the next call;
  // with it, the text ends at n. Positions are the text's own.
  template <class Begins, class Emit>
  bool run(const char* text, std::size_t base, std::size_t n, bool final, Begins&& begins,
           Emit&& emit);
  template <class Emit>
  void run(const char* text, std::size_t base, std::size_t n, bool final, Emit&& emit) {
    run(
        text, base, n, final, [](std::size_t, std::int64_t, bool) { return true; }, emit);
  }

  // Whether no token is open: the bytes before at() are all scanned.
  bool between() const { return phase_ == kBetween; }
  std::size_t at() const { return i_; }
  // The first byte the scan still needs: the open token's first, or at().
  std::size_t pending() const { return phase_ == kBetween ? i_ : start_; }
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
  // Counts the bytes from i_ up to the next double quote (or n) toward the
  // depth, and moves i_ there. The loops keep their state in locals: a byte
  // read through a char pointer could be any member, which the compiler
  // would otherwise store and load again at every byte.
  void countToQuote(const char* s, std::size_t n) {
    std::size_t i = i_;
    std::int64_t depth = depth_;
    std::size_t parens = parens_;
    for (; i < n && s[i] != '"'; ++i) {
      const int d = depthDelta(s[i]);
      depth += d;
      parens += static_cast<std::size_t>(d != 0);
    }
    i_ = i;
    depth_ = depth;
    parens_ = parens;
  }
  // A single quote, one byte other than a double quote, and a single quote:
  // known once two bytes follow the first, or the text has ended.
  static bool character(const char* s, std::size_t i, std::size_t n) {
    return s[i] == '\'' && (i + 1 >= n || s[i + 1] != '"') && i + 2 < n && s[i + 2] == '\'';
  }
  // Steps an array on; false while bytes still to come decide it.
  bool array(const char* s, std::size_t n, bool final);
  template <class Begins, class Emit>
  bool scan(const char* s, std::size_t n, bool final, Begins& begins, Emit& emit);
  // The scan up to the next whole token (its kind into `kind`), or to where
  // it waits for more bytes, or to where begins() stopped it.
  enum Step : unsigned char { kToken, kWait, kStop };
  template <class Begins>
  Step next(const char* s, std::size_t n, bool final, Begins& begins, TokenKind& kind);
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
      countToQuote(s, n);
      if (i_ >= n) return final;
      ++i_;
      phase_ = kArray;
    }
    while (nest_ > 0 && i_ < n) {
      {
        // Over the bytes that only nest, in locals (as countToQuote).
        std::size_t i = i_;
        std::int64_t nest = nest_;
        for (; nest > 0 && i < n; ++i) {
          const char b = s[i];
          if (b == '(' || b == ')' || b == '"' || b == '\'') break;
          nest += b == '[' ? 1 : b == ']' ? -1 : 0;
        }
        i_ = i;
        nest_ = nest;
        if (nest == 0 || i >= n) break;
      }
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
bool Lexer::run(const char* text, std::size_t base, std::size_t n, bool final, Begins&& begins,
                Emit&& emit) {
  // The scan goes on in the text's own places, relative to `base`: the
  // scanner keeps them relative while it runs.
  i_ -= base;
  start_ -= base;
  auto relBegins = [&](std::size_t at, std::int64_t depth, bool newline) {
    return begins(at + base, depth, newline);
  };
  auto relEmit = [&](Lexeme x) {
    x.begin += base;
    x.end += base;
    emit(x);
  };
  bool done = scan(text, n - base, final, relBegins, relEmit);
  i_ += base;
  start_ += base;
  return done;
}

template <class Begins, class Emit>
bool Lexer::scan(const char* s, std::size_t n, bool final, Begins& begins, Emit& emit) {
  // One place hands each token on, so that it is inlined once.
  for (;;) {
    TokenKind kind{};
    const Step step = next(s, n, final, begins, kind);
    if (step != kToken) return step == kWait;
    done(kind, emit);
  }
}

template <class Begins>
Lexer::Step Lexer::next(const char* s, std::size_t n, bool final, Begins& begins, TokenKind& kind) {
  if (phase_ == kBetween) {
    {
      std::size_t i = i_;
      bool newline = newline_;
      for (; i < n && lexClassOf(s[i]) == kLexSpace; ++i) newline = newline || s[i] == '\n';
      i_ = i;
      newline_ = newline;
    }
    if (i_ >= n) return kWait;
    if (!asked_) {
      if (!begins(i_, depth_, newline_)) return kStop;
      asked_ = true;
    }
    start_ = i_;
    startDepth_ = depth_;
    startParens_ = parens_;
    const LexClass k = lexClassOf(s[i_]);
    if (k == kLexOpen || k == kLexClose) {
      count(s[i_++]);
      kind = k == kLexOpen ? TokenKind::Open : TokenKind::Close;
      return kToken;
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
        if (i_ + 2 >= n && !final) return kWait;  // not yet told from a word
        if (character(s, i_, n)) {
          for (int c = 0; c < 3; ++c) count(s[i_++]);
          kind = TokenKind::Character;
          return kToken;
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
      std::size_t i = i_;
      unsigned colon = colon_;
      for (; i < n; ++i) {
        const unsigned w = wordBits(s[i]);
        if ((w & kWordEnd) != 0) break;
        colon |= w;
      }
      i_ = i;
      colon_ = colon;
      if (i_ >= n && !final) return kWait;
      const bool candidate = first_ == kLexStarts || first_ == kLexTick || colon_ != 0;
      kind = candidate ? TokenKind::Literal : TokenKind::Name;
      return kToken;
    }
    case kString:
      // To the next double quote (there are no escapes), or the end.
      countToQuote(s, n);
      if (i_ >= n && !final) return kWait;
      if (i_ < n) ++i_;
      kind = TokenKind::String;
      return kToken;
    default:
      if (!array(s, n, final)) return kWait;
      kind = TokenKind::Array;
      return kToken;
  }
}

// Lines and columns (1-based, in bytes, a line ending at each newline) of
// bytes asked for in about their order, each counted on from the one before:
// ahead, or back within what the text still holds. The text's bytes are
// given with each question: `text` holds the bytes from position `base` on,
// back to the last byte asked for and the one asked now.
class LineCounter {
 public:
  std::size_t at() const { return at_; }
  std::pair<std::size_t, std::size_t> of(const char* text, std::size_t base, std::size_t i) {
    if (i < at_) {
      bool crossed = false;
      for (; at_ > i; --at_) {
        if (text[at_ - 1 - base] == '\n') {
          --line_;
          crossed = true;
        }
      }
      // Back over a newline: the line's start is sought back from i, as
      // far as the text holds it.
      if (crossed) {
        lineStart_ = i;
        while (lineStart_ > base && text[lineStart_ - 1 - base] != '\n') --lineStart_;
        if (lineStart_ == base && lineStart_ == heldFrom_) lineStart_ = heldStart_;
      }
    }
    for (; at_ < i; ++at_) {
      if (text[at_ - base] == '\n') {
        ++line_;
        lineStart_ = at_ + 1;
      }
    }
    return {line_, i - lineStart_ + 1};
  }
  // The text will hold bytes from i on only: the counter goes there, and
  // keeps where the line i is on starts.
  void hold(const char* text, std::size_t base, std::size_t i) {
    of(text, base, i);
    heldFrom_ = i;
    heldStart_ = lineStart_;
  }
  // A span of bytes [begin, end), its last byte placed after its first.
  Span span(const char* text, std::size_t base, std::size_t begin, std::size_t end) {
    Span s{begin, end, 0, 0, 0, 0};
    std::tie(s.line, s.column) = of(text, base, begin);
    std::tie(s.end_line, s.end_column) = of(text, base, end - 1);
    return s;
  }

 private:
  std::size_t at_ = 0, line_ = 1, lineStart_ = 0;
  std::size_t heldFrom_ = 0, heldStart_ = 0;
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
