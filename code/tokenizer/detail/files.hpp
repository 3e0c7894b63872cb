// The tokenizer's reading: a source file read or mapped and flattened as it
// comes in, and a scratch stream mapped back. POSIX calls live here alone.
#pragma once

#include <cstdint>
#include <cstdio>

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
  int get() const { return fd_; }

 private:
  int fd_;
};

// A new scratch stream, read-write, unnamed and readable by its owner alone:
// in $TMPDIR when it is set and not empty, else in /tmp. Null when none can
// be made.
std::FILE* scratchStream();

// Reads fd to its end, to `limit` bytes or to a zero byte, whichever comes
// first, flattening each piece while it is fresh in the cache. The buffer
// starts with room for `capacity` bytes and doubles when full. A read error
// ends in Die.
Text readFlat(int fd, std::int64_t capacity, std::int64_t limit);

// A regular file of `size` bytes mapped privately, flattened in place and
// ended with a zero byte in a spare page after it; an empty text when it
// cannot be mapped so (the caller reads it then).
Text mapFlat(int fd, std::int64_t size);

// The first line of a stream of `size` bytes (at most size - 1 bytes, up to
// its first newline), read from its current position into `storage`'s heap
// block, grown to `size` bytes. A read error ends in Die.
Text readLine(std::FILE* stream, std::int64_t size, Text storage);

// The same line as a private mapping of the stream, or an empty text when it
// cannot be mapped. The mapping outlives the stream. With `lastOnly`, the
// caller knows the stream's one newline is its last byte, and the line is
// not looked through for it.
Text mapLine(std::FILE* stream, std::int64_t size, bool lastOnly);

}  // namespace vek::detail
