// A document's lines as the protocol addresses them, over the library's
// document, which holds the text: lines end at "\n" and "\r\n", and, as the
// protocol has it, at a lone "\r" too (or, as an editor that counts "\n"
// alone asks, at "\n" alone, a "\r" before it the line's last character);
// a position's character counts code units of the negotiated encoding
// (UTF-8 bytes, UTF-16 units, or code points). The line starts are
// kept with a gap where the last edit was, so that an edit costs its own
// bytes and the distance from the one before; the code units of a long
// line are counted once, then kept every few kilobytes, so that a position
// in it costs what is near it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <vek/vek.hpp>

#include "gap.hpp"

namespace veklsp {

enum class Encoding { Utf8, Utf16, Utf32 };
// Where lines end: as the protocol says, or at "\n" alone (a "\r" before
// it being the line's).
enum class LineBreaks { Lsp, Lf };

struct Position {
  std::size_t line = 0, character = 0;
};

class Lines {
 public:
  // The lines of `doc`, which outlives the index (its source is read as
  // positions are asked for).
  Lines(const vek::Document& doc, LineBreaks breaks);

  // Room for the line starts an edit inserting `text` may make, so that
  // the edit after it allocates nothing; std::bad_alloc leaves all as it was.
  void reserveFor(std::string_view text);
  // After the document's bytes [begin, end) became `inserted` bytes, room
  // for them reserved.
  void edit(std::size_t begin, std::size_t end, std::size_t inserted);

  // The byte a position stands for: a line past the last is the end of the
  // text, a character past its line's end is that end (before its line
  // break), and one inside a character is where the next one starts.
  std::size_t offsetOf(Position p, Encoding e) const;
  // The position of byte `offset` (at most the size). Asked in order along
  // a line, each answer goes on from the one before.
  Position positionOf(std::size_t offset, Encoding e) const;

  // How many lines there are: as many as the document counts when no lone
  // "\r" ends one, and then each line is the document's.
  std::size_t lineCount() const { return starts_.size(); }

  // Byte i of the text, read through a window of the document's bytes.
  char at(std::size_t i) const;
  std::size_t size() const { return size_; }

 private:
  struct Start {
    std::uint32_t pos;  // where a line starts; the first starts at 0
  };
  // The code units from the start of a line to a byte of it.
  struct Mark {
    std::size_t offset, units;
  };

  bool breakAt(std::size_t i) const;
  std::size_t lineOf(std::size_t offset) const;
  std::size_t lineStart(std::size_t line) const { return starts_.posOf(line, size_); }
  // The units of bytes [from, to) of one line, counted from `units` there.
  std::size_t count(std::size_t from, std::size_t to, std::size_t units, Encoding e) const;
  // The last mark on `line` at or before byte `offset` whose units are at
  // most `units`, the marks made as far as needed.
  Mark markBefore(std::size_t line, std::size_t offset, std::size_t units, Encoding e) const;

  const vek::Document& doc_;
  LineBreaks breaks_;
  std::size_t size_ = 0;
  GapArray<Start> starts_;
  // The window of bytes [windowAt_, windowAt_ + window_.size()).
  mutable std::string window_;
  mutable std::size_t windowAt_ = 0;
  // The marks of one line, every kMarkEvery bytes from its start, in one
  // encoding; and the last position asked for, to go on from.
  mutable std::size_t markedLine_ = SIZE_MAX;
  mutable Encoding markedIn_ = Encoding::Utf8;
  mutable std::vector<Mark> marks_;
  mutable struct {
    bool valid = false;
    Encoding encoding = Encoding::Utf8;
    std::size_t offset = 0, character = 0;
  } last_;
};

}  // namespace veklsp
