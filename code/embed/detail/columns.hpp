// Places counted in characters, as UTF-16 code units or as code points, for
// spans placed as a text comes, over a window of the text.
// A character is a valid UTF-8 sequence (RFC 3629: no overlong form, no
// surrogate, nothing past U+10FFFF) or, where the bytes are not, a maximal
// subpart of one (the longest start of a valid sequence there, or a byte
// that starts none), which stands for one U+FFFD, as Unicode recommends and
// decoders such as the WHATWG encoding standard's do. A character never
// crosses an ASCII byte, so none crosses a place where a token starts, and
// the window, which starts at one, starts with a character.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "embed/vek.hpp"

namespace vek::detail {

// The bytes from s[i] on that make one character: a valid UTF-8 sequence,
// or the longest start of one that the bytes give (at least the byte at i),
// which stands for one U+FFFD; and whether it is valid. The bytes past the
// end of s count as none.
struct Piece {
  std::size_t length;
  bool valid;
};
inline Piece pieceAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, true};
  const std::size_t need = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  if (c < 0xc2 || c > 0xf4) return {1, false};
  // The second byte's range is narrower after these leads: no overlong
  // form, no surrogate, nothing past U+10FFFF.
  const unsigned lo = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
  const unsigned hi = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
  std::size_t n = 1;
  for (; n < need && i + n < s.size(); ++n) {
    const auto d = static_cast<unsigned char>(s[i + n]);
    if (n == 1 ? d < lo || d > hi : (d & 0xc0) != 0x80) break;
  }
  return {n, n == need};
}

// Lines and columns in characters (both from 1) of bytes asked for in about
// their order, each counted on from the one before: ahead, or back within
// what the text still holds. Lines end as the protocols that count
// characters end them: at a newline, and at a carriage return that no
// newline follows. `text` holds the text's bytes from position `base` on, as
// far as it has come: the bytes that decide where a line ends and where a
// character ends before the byte asked for are there.
class CharacterCounter {
 public:
  explicit CharacterCounter(Columns columns) : columns_(columns) {}

  // The line of byte i, and the units of its line before it.
  std::pair<std::size_t, std::size_t> of(std::string_view text, std::size_t base, std::size_t i) {
    while (at_ > i) back(text, base);
    while (at_ < i) ahead(text, base);
    return {line_, units_};
  }

  // A span of bytes [begin, end), its last byte placed after its first: its
  // end column that of the last unit of its last character.
  Span span(std::string_view text, std::size_t base, std::size_t begin, std::size_t end) {
    Span s{begin, end, 0, 0, 0, 0};
    std::tie(s.line, s.column) = of(text, base, begin);
    ++s.column;
    std::tie(s.end_line, s.end_column) = of(text, base, end - 1);
    s.end_column += endingAt(text, base, end - 1);
    return s;
  }

  // The text will hold bytes from i on only: the counter goes there, and
  // keeps where the line i is on starts and its units up to i.
  void hold(std::string_view text, std::size_t base, std::size_t i) {
    of(text, base, i);
    heldFrom_ = i;
    heldUnits_ = units_;
  }

  // The units of the character whose last byte is byte k, or 0 when k is
  // not the last byte of one.
  std::size_t endingAt(std::string_view text, std::size_t base, std::size_t k) const {
    if (static_cast<unsigned char>(text[k - base]) < 0x80) return 1;
    // Every byte but a continuation starts a character, and a character
    // holds at most three continuations.
    std::size_t s = k;
    while ((static_cast<unsigned char>(text[s - base]) & 0xc0) == 0x80) {
      if (s == base || k - s == 3) return 1;  // a continuation of none
      --s;
    }
    const Piece p = pieceAt(text, s - base);
    if (s + p.length <= k) return 1;  // a continuation after its character's end
    if (s + p.length - 1 != k) return 0;
    return columns_ == Columns::Utf16 && p.valid && p.length == 4 ? 2 : 1;
  }

 private:
  // Whether a line ends at byte k (a carriage return at the end of what has
  // come ends one: the text's end, where nothing else is asked past it).
  static bool breakAt(std::string_view text, std::size_t base, std::size_t k) {
    const char c = text[k - base];
    if (c > '\r') return false;  // no line break, as most bytes are not
    if (c == '\n') return true;
    return c == '\r' && (k + 1 - base == text.size() || text[k + 1 - base] != '\n');
  }

  void ahead(std::string_view text, std::size_t base) {
    if (breakAt(text, base, at_)) {
      ++line_;
      units_ = 0;
    } else {
      units_ += endingAt(text, base, at_);
    }
    ++at_;
  }

  void back(std::string_view text, std::size_t base) {
    --at_;
    if (!breakAt(text, base, at_)) {
      units_ -= endingAt(text, base, at_);
      return;
    }
    // Back over a line break: the line's units are counted again from its
    // start, sought back as far as the text holds it, or from where the
    // text began to be held.
    --line_;
    std::size_t from = at_;
    while (from > base && !breakAt(text, base, from - 1)) --from;
    units_ = from == base && base == heldFrom_ ? heldUnits_ : 0;
    for (std::size_t k = from; k < at_; ++k) units_ += endingAt(text, base, k);
  }

  Columns columns_;
  std::size_t at_ = 0, line_ = 1, units_ = 0;
  std::size_t heldFrom_ = 0, heldUnits_ = 0;
};

}  // namespace vek::detail
