// The rewriting of string literals as arrays of character literals, once,
// for every writer: the scratch stream's block writer for preProcess, a
// growing buffer for the tokenizer in memory. A writer gives room with
// reserve(n) (n <= kRewriteRoom), takes what was written with commit(end)
// and one byte with put(c); an observer learns where each literal stands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernels.hpp"

namespace vek::detail {

// The most bytes of text handled in one step of the rewriting.
inline constexpr std::int64_t kRewriteStep = std::int64_t{1} << 16;
// The most room one step asks of its writer.
inline constexpr std::int64_t kRewriteRoom = 4 * kRewriteStep + 2;

// An observer that wants to know nothing.
struct NoLiterals {
  void literal(const char* /*open*/, const char* /*close*/, std::int64_t /*at*/) {}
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

// Writes the string literal whose contents start at `p` as an array of
// character literals; returns its closing quote, or null when the literal is
// still open at the end of the text, which closes it.
template <class Writer>
const char* writeStringLiteral(Writer& w, const char* p, const char* end) {
  bool first = true;
  for (;;) {
    std::int64_t room = std::min<std::int64_t>(end - p, kRewriteStep);
    char* o = w.reserve(4 * room + 2);
    std::int64_t k = kernels::expandToQuote(p, room, o);
    char* after = o + 4 * k;
    // The first element has no comma before it: the bracket takes its place.
    if (first) {
      *o = '[';
      after += k == 0;
    }
    p += k;
    if (k < room || p == end) {
      *after++ = ']';
      w.commit(after);
      return k < room ? p : nullptr;
    }
    w.commit(after);
    first = false;
  }
}

// Rewrites text[begin, end) into `w`; tells `seen` of each literal: its
// opening quote, its closing quote (null for one left open) and where its
// "[" stands in the writer's output (w.written() just before it).
template <class Writer, class Observer>
void rewrite(Writer& w, const char* begin, const char* end, Observer& seen) {
  const char* p = begin;
  while (p < end) {
    const char* quote = copyToQuote(w, p, end);
    if (quote == end) return;
    std::int64_t at = w.written();
    const char* close = writeStringLiteral(w, quote + 1, end);
    seen.literal(quote, close, at);
    if (close == nullptr) return;
    p = close + 1;
  }
}

}  // namespace vek::detail
