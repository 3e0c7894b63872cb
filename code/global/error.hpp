// The one error value of the library: what failed, the message the tools
// print for it, the text it quotes and where that text stands. Every failure
// inside the library travels as one of these (or as an exhausted heap, which
// becomes one at the library's edge); the embedding interface returns it,
// and the language's own functions print its message and end the process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vek {

// Why a call failed.
enum class ErrorKind {
  BadTypeName,  // a definition names a type other than the six
  Untyped,      // no kind accepts the token, or a piece of an array
  NoMemory,     // the heap could not supply what the call needed
  Io,           // a file could not be opened or read
  Argument,     // an argument out of its range (an edit past a document's end)
};

class Error {
 public:
  Error(ErrorKind kind, std::string message, std::string quoted, std::size_t offset)
      : kind_(kind), message_(std::move(message)), quoted_(std::move(quoted)), offset_(offset) {}
  // These two never allocate, so that they can be made where the heap is
  // exhausted; the argument's message is a static text.
  static Error noMemory() { return Error(ErrorKind::NoMemory, "out of memory"); }
  static Error argument(const char* message) { return Error(ErrorKind::Argument, message); }

  ErrorKind kind() const { return kind_; }
  // What vek-classify prints before it gives up, without the newline:
  // "int is not a valid data type", "data abc could not be typed", or
  // "out of memory"; for a file, "PATH: the system's reason".
  std::string_view message() const {
    return fixed_ != nullptr ? std::string_view(fixed_) : std::string_view(message_);
  }
  // The text the message quotes, as the recognisers left it (a closing
  // quote cut, a name split off at a colon); the path for Io; empty for
  // NoMemory.
  std::string_view quoted() const { return quoted_; }
  // Where the quoted text starts in the token, in bytes; 0 for NoMemory.
  std::size_t offset() const { return offset_; }

 private:
  Error(ErrorKind kind, const char* fixed) : kind_(kind), offset_(0), fixed_(fixed) {}

  ErrorKind kind_;
  std::string message_;
  std::string quoted_;
  std::size_t offset_;
  const char* fixed_ = nullptr;
};

}  // namespace vek
