// The tokenizer: turns a source file into the ordered list of its top-level
// expressions, in three passes over the whole text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "../global/util.hpp"

namespace vek {

namespace detail {
class EndIndex;
}  // namespace detail

// An owned text: `len` bytes at `data`, then a zero byte. Moves, never
// copies; a text moved from is empty. The bytes are a heap block or a
// private mapping, which the text releases.
struct VEK_API Text {
  char* data = nullptr;
  std::int64_t len = 0;

  Text() = default;
  // Takes over a block from CheckedMalloc of at least length + 1 bytes whose
  // byte `length` is zero.
  Text(char* owned, std::int64_t length) : data(owned), len(length) {}
  // Takes over a private mapping of `bytes` bytes that starts at `area`; the
  // text is its first `length` bytes, and byte `length` is zero.
  static Text mapping(char* area, std::size_t bytes, std::int64_t length);
  Text(Text&& other) noexcept;
  Text& operator=(Text&& other) noexcept;
  ~Text();

  bool mapped() const { return mapping_ > 0; }
  // Hands a heap block (not a mapping) back to the caller; the text is empty.
  char* release();
  std::string_view view() const { return {data, static_cast<std::size_t>(len)}; }

 private:
  std::size_t mapping_ = 0;  // the mapping's length; 0 for a heap block
};

// Closes a stream when the owner lets it go.
struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// The top-level expressions of a text, in order. The list keeps the text
// itself: the entries stand in it back to back from its start, and an index
// of its own marks the last byte of each.
struct VEK_API ExpressionList {
  Text text;
  std::int64_t count = 0;

  ExpressionList() noexcept;
  ExpressionList(ExpressionList&& other) noexcept;  // leaves the other empty
  ExpressionList& operator=(ExpressionList&&) = delete;
  ~ExpressionList();
  std::int64_t size() const { return count; }
  // Entry i, found in time logarithmic in the text's length; empty unless
  // 0 <= i < size().
  std::string_view operator[](std::int64_t i) const;

  // The index of ends, for the tokenizer's own code: made at the first
  // call of the first form (std::bad_alloc when it cannot be), empty in a
  // list that has none.
  VEK_HIDDEN detail::EndIndex& ends();
  const detail::EndIndex& ends() const {
    if (ends_ != nullptr) return *ends_;
    return noEnds();
  }

 private:
  VEK_HIDDEN static const detail::EndIndex& noEnds();
  std::unique_ptr<detail::EndIndex> ends_;
};

// Loads the named file and flattens it onto one line: every newline and tab
// becomes a space, and a zero byte ends the text (nothing after it is read).
// A regular file gives its measured size, or less when it shrinks while it
// is read; one whose size reads as 0, a pipe or a device, is read to its
// end. Ends in Die when the file cannot be opened or read.
VEK_API Text readFile(const char* filename);

// Writes `contents` to a new private scratch file (unnamed, in $TMPDIR when
// it is set and not empty, else in /tmp) with every string literal
// rewritten as an array of character literals, then one newline. The stream
// is handed over open and positioned at its end.
VEK_API Stream preProcess(const Text& contents);

// Reads the rewritten text back from the scratch stream, without its
// closing newline, and closes the stream. A large stream is mapped, its
// pages taken as they are; a small one is read into `storage` (taken over,
// and grown as needed) when it has a buffer.
VEK_API Text readBack(Stream scratch, Text storage = Text());

// Splits `file` (taken over; the list keeps its buffer) wherever the
// parentheses balance, writes each expression to `out` on a line of its own
// and returns them. An unbalanced tail is dropped.
VEK_API ExpressionList getExpressions(Text file, std::FILE* out = stdout);

// What readFile, preProcess, readBack and getExpressions do in turn, done
// as the source comes: it is read through one reused buffer (as readFile
// reads it, never whole), each piece flattened and rewritten into the
// scratch stream a block at a time and split while fresh; once the stream
// is written it is read back, mapped when large, and the expressions are
// printed from it, the pages printed let go. Nothing is printed unless the
// whole scratch stream was written. The list's text is the read-back
// stream; memory beyond the list's index of ends (a bit a byte) stays a few
// megabytes. Like every pass, it uses no thread but the caller's.
VEK_API ExpressionList parser(const char* fileName);

}  // namespace vek
