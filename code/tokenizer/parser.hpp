// The tokenizer: turns a source file into the ordered list of its top-level
// expressions, in three passes over the whole text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "../global/util.hpp"

namespace vek {

// An owned text: `len` bytes at `data`, then a zero byte. Moves, never copies.
// The bytes are a heap block from CheckedMalloc, or, when `mapped` is not 0,
// a private mapping of that many bytes (of a source file or a scratch stream).
struct Text {
  char* data = nullptr;
  std::int64_t len = 0;
  std::int64_t mapped = 0;

  Text() = default;
  Text(char* owned, std::int64_t length) : data(owned), len(length) {}  // takes the block over
  Text(Text&& other) noexcept : data(other.data), len(other.len), mapped(other.mapped) {
    other.data = nullptr;
  }
  Text& operator=(Text&& other) noexcept;
  ~Text();
  std::string_view view() const { return {data, static_cast<std::size_t>(len)}; }
};

// Closes a stream when the owner lets it go.
struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// The top-level expressions of a text, in order. The list keeps the text
// itself: the entries stand in it back to back from its start, and one bit
// per byte marks the last byte of each, so that a text of single-byte
// expressions costs a fraction of a byte per entry.
struct ExpressionList {
  Text text;
  std::uint64_t* lastBytes = nullptr;  // bit p set: an entry ends with byte p
  std::int64_t* ranks = nullptr;       // entries that end before each 512-byte block
  std::int64_t count = 0;

  ExpressionList() = default;
  ExpressionList(ExpressionList&& other) noexcept;
  ExpressionList& operator=(ExpressionList&&) = delete;
  ~ExpressionList();
  std::int64_t size() const { return count; }
  // Entry i, 0 <= i < size(); found in time logarithmic in the text's length.
  std::string_view operator[](std::int64_t i) const;
};

// Loads the named file and flattens it onto one line: every newline and tab
// becomes a space, and a zero byte ends the text. Ends in Die when the file
// cannot be opened or read.
Text readFile(const char* filename);

// Writes `contents` to a new private scratch file with every string literal
// rewritten as an array of character literals, then one newline. The stream
// is handed over open and positioned at its end.
Stream preProcess(const Text& contents);

// Reads the rewritten text back from the scratch stream, without its
// closing newline, and closes the stream. A large stream is mapped, its
// pages taken as they are; a small one is read into `storage` (taken over,
// and grown as needed) when it has a buffer.
Text readBack(Stream scratch, Text storage = Text());

// Splits `file` (taken over; the list keeps its buffer) wherever the
// parentheses balance, writes each expression to `out` on a line of its own
// and returns them. An unbalanced tail is dropped.
ExpressionList getExpressions(Text file, std::FILE* out = stdout);

// readFile, preProcess, readBack and getExpressions in turn.
ExpressionList parser(const char* fileName);

}  // namespace vek
