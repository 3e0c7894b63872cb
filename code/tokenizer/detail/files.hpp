// The tokenizer's reading: a source read through one reused buffer, or
// whole and flattened as it comes in, and a scratch stream mapped back.
// POSIX calls live here alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "../../global/detail/aligned.hpp"
#include "../parser.hpp"

namespace vek::detail {

// Sources and scratch streams this large are mapped rather than copied.
inline constexpr std::int64_t kMapAtLeast = std::int64_t{1} << 20;

// The descriptor of an open file, closed when the owner lets it go.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

 private:
  int fd_;
};

// A new scratch stream, read-write, unnamed and readable by its owner alone:
// in $TMPDIR when it is set and not empty, else in /tmp. Null when none can
// be made.
std::FILE* scratchStream();

// How many bytes of the open file `fd` are read: a regular file's measured
// size; to its end for what has no size (a pipe, a device), reports 0
// although it may have bytes (a file of /proc) or cannot be looked at (its
// reads then say what is wrong). A file that grows while it is read gives
// its measured size; one that shrinks ends where it ends.
std::int64_t readLimit(int fd);

// A source read a piece at a time through one buffer, reused: at most
// `limit` bytes, or to its end.
class SourceReader {
 public:
  // Pieces of at most `piece` bytes (fewer for a small limit).
  SourceReader(int fd, std::int64_t limit, std::int64_t piece);
  // The next piece in `piece`, empty at the end; false on a read error.
  bool next(std::string_view& piece);

 private:
  int fd_;
  std::int64_t left_;
  std::int64_t size_;
  AlignedBytes buf_;
};

// Reads fd to its end, to `limit` bytes or to a zero byte, whichever comes
// first, flattening each piece while it is fresh in the cache. The buffer
// starts with room for `capacity` bytes and doubles when full. A read error
// gives a text with no block (a null `data`).
Text readFlat(int fd, std::int64_t capacity, std::int64_t limit);

// The first line of a stream of `size` bytes (at most size - 1 bytes, up to
// its first newline), read from its current position into `storage`'s heap
// block, grown to `size` bytes. A read error gives a text with no block.
Text readLine(std::FILE* stream, std::int64_t size, Text storage);

// The same line as a private mapping of the stream, or an empty text when it
// cannot be mapped. The mapping outlives the stream. With `lastOnly`, the
// caller knows the stream's one newline is its last byte, and the line is
// not looked through for it.
Text mapLine(std::FILE* stream, std::int64_t size, bool lastOnly);

// Lets the pages of a mapped text wholly before byte `upto` leave memory;
// they come back from the file when read again. The last page, which holds
// the zero byte that ends the text, stays. Nothing for a heap block.
void releaseBefore(const Text& text, std::int64_t upto);

}  // namespace vek::detail
