// The rewriting of string literals as arrays of character literals, once,
// for every writer: the scratch stream's block writer for preProcess, a
// growing buffer for the tokenizer in memory, the window of a line stream.
// A writer gives room with reserve(n) (n <= kRewriteRoom), takes what was
// written with commit(end) and counts it in written(); an observer learns
// where each literal stands. A text may come whole or a piece at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernels.hpp"

namespace vek::detail {

// The most bytes of text handled in one step of the rewriting.
inline constexpr std::int64_t kRewriteStep = std::int64_t{1} << 16;
// The most room one step asks of its writer.
inline constexpr std::int64_t kRewriteRoom = 4 * kRewriteStep;

// An observer that wants to know nothing. An observer hears of each
// literal twice: open(quote, at) when its opening quote is met (`at`: where
// its "[" will stand in the writer's output), close(quote) when it closes
// (null: left open at the end of the text).
struct NoLiterals {
  void open(const char* /*quote*/, std::int64_t /*at*/) {}
  void close(const char* /*quote*/) {}
};

// Where the rewriting of a text given a piece at a time stands between two
// pieces.
struct RewriteState {
  bool inLiteral = false;  // a string literal is open
  bool empty = true;       // and none of its characters has been written yet
};

// Copies text[p, end) up to its first double quote; returns where the quote
// stands, or `end`.
template <class Writer>
const char* copyToQuote(Writer& w, const char* p, const char* end) {
  while (p < end) {
    std::int64_t room = std::min<std::int64_t>(end - p, kRewriteStep);
    char* o = w.reserve(room);
    std::int64_t copied = kernels::copyToQuote(p, room, o);
    w.commit(o + copied);
    if (copied < room) return p + copied;
    p += room;
  }
  return end;
}

// Writes the characters of an open string literal from `p` on as character
// literals; returns its closing quote, or null when the text ends first.
// `empty`: none of its characters written yet, so that "[" stands in place
// of the first one's comma.
template <class Writer>
const char* expandLiteral(Writer& w, const char* p, const char* end, bool& empty) {
  for (;;) {
    std::int64_t room = std::min<std::int64_t>(end - p, kRewriteStep);
    char* o = w.reserve(4 * room);
    std::int64_t k = kernels::expandToQuote(p, room, o);
    if (empty && k > 0) {
      *o = '[';
      empty = false;
    }
    w.commit(o + 4 * k);
    p += k;
    if (k < room) return p;
    if (p == end) return nullptr;
  }
}

// The "]" that closes a literal, after its "[" when it has no character.
template <class Writer>
void closeLiteral(Writer& w, bool empty) {
  char* o = w.reserve(2);
  if (empty) *o++ = '[';
  *o++ = ']';
  w.commit(o);
}

// Rewrites text[p, end), the next piece of a text, from where `s` says the
// last piece left off; a literal still open at `end` stays open in `s`.
template <class Writer, class Observer>
void rewritePiece(Writer& w, const char* p, const char* end, RewriteState& s, Observer& seen) {
  for (;;) {
    if (s.inLiteral) {
      const char* close = expandLiteral(w, p, end, s.empty);
      if (close == nullptr) return;
      closeLiteral(w, s.empty);
      seen.close(close);
      s.inLiteral = false;
      p = close + 1;
    }
    const char* quote = copyToQuote(w, p, end);
    if (quote == end) return;
    seen.open(quote, w.written());
    s = RewriteState{true, true};
    p = quote + 1;
  }
}

// The end of the text: a literal still open is closed.
template <class Writer, class Observer>
void finishRewrite(Writer& w, RewriteState& s, Observer& seen) {
  if (!s.inLiteral) return;
  closeLiteral(w, s.empty);
  seen.close(nullptr);
  s.inLiteral = false;
}

// Rewrites the whole text [begin, end) into `w`.
template <class Writer, class Observer>
void rewrite(Writer& w, const char* begin, const char* end, Observer& seen) {
  RewriteState s;
  rewritePiece(w, begin, end, s, seen);
  finishRewrite(w, s, seen);
}

}  // namespace vek::detail
