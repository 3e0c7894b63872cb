// A document's text as the protocol addresses it: lines end at "\n", "\r\n"
// or a lone "\r", and a position's character counts code units of the
// negotiated encoding (UTF-8 bytes, UTF-16 units, or code points). The
// text is the UTF-8 the client sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veklsp {

enum class Encoding { Utf8, Utf16, Utf32 };

struct Position {
  std::size_t line = 0, character = 0;
};

class Text {
 public:
  explicit Text(std::string text);

  const std::string& bytes() const { return text_; }
  // Replaces bytes [begin, end) with `replacement`, begin <= end <= size.
  void edit(std::size_t begin, std::size_t end, std::string_view replacement);

  // The byte a position stands for: a line past the last is the end of the
  // text, a character past its line's end is that end (before its line
  // break), and one inside a character is where the next one starts.
  std::size_t offsetOf(Position p, Encoding e) const;
  // The position of byte `offset` (at most the size). Asked in order along
  // a line, each answer goes on from the one before, so that the positions
  // of every token of a long line cost what the line does, not its square.
  Position positionOf(std::size_t offset, Encoding e) const;

 private:
  // Where line i starts; the first line starts at 0.
  std::vector<std::size_t> starts_;
  std::string text_;
  void index(std::size_t from, std::vector<std::size_t>& into) const;
  // The last position asked for, to go on from.
  mutable struct {
    bool valid = false;
    Encoding encoding = Encoding::Utf8;
    std::size_t offset = 0, character = 0;
  } last_;
};

}  // namespace veklsp
