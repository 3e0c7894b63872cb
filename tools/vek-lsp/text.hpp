// A document's text as the protocol addresses it: lines end at "\n", "\r\n"
// or a lone "\r", and a position's character counts code units of the
// negotiated encoding (UTF-8 bytes, UTF-16 units, or code points). The
// text is the UTF-8 the client sent, kept with a gap where the last edit
// was, so that an edit costs its own bytes and the distance from the one
// before, not the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gap.hpp"
#include "global/detail/heap_block.hpp"

namespace veklsp {

enum class Encoding { Utf8, Utf16, Utf32 };

struct Position {
  std::size_t line = 0, character = 0;
};

class Text {
 public:
  explicit Text(std::string_view text);

  std::size_t size() const { return size_; }
  char operator[](std::size_t i) const {
    return bytes_[static_cast<std::int64_t>(i < gapAt_ ? i : i + gapLength())];
  }
  // Bytes [begin, end): a view into the text, or into `scratch` when they
  // lie on both sides of the gap.
  std::string_view view(std::size_t begin, std::size_t end, std::string& scratch) const;
  // The whole text in one piece (the gap moved to its end).
  std::string_view whole();
  // Where the first zero byte at or after `from` stands, or the size.
  std::size_t zeroFrom(std::size_t from) const;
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
  struct Start {
    std::uint32_t pos;  // where a line starts; the first starts at 0
  };
  std::size_t gapLength() const { return static_cast<std::size_t>(bytes_.capacity()) - size_; }
  void moveGap(std::size_t at);
  bool breakAt(std::size_t i) const;
  std::size_t lineOf(std::size_t offset) const;

  vek::detail::HeapBlock<char> bytes_;
  std::size_t size_ = 0, gapAt_ = 0;
  GapArray<Start> starts_;
  // The last position asked for, to go on from.
  mutable struct {
    bool valid = false;
    Encoding encoding = Encoding::Utf8;
    std::size_t offset = 0, character = 0;
  } last_;
};

}  // namespace veklsp
