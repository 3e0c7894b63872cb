// The front end for programs that embed it: a token classified in memory,
// with failures as values. Nothing here ends the process or writes to a
// stream; a result owns everything it holds and releases it itself; no call
// keeps state between calls, so several threads may classify at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "global/types.hpp"

namespace vek {

// Why a call failed.
enum class ErrorKind {
  BadTypeName,  // a definition names a type other than the six
  Untyped,      // no kind accepts the token, or a piece of an array
  NoMemory,     // the heap could not supply what the call needed
};

class Error {
 public:
  Error(ErrorKind kind, std::string message, std::string quoted, std::size_t offset)
      : kind_(kind), message_(std::move(message)), quoted_(std::move(quoted)), offset_(offset) {}
  static Error noMemory() { return Error(ErrorKind::NoMemory, {}, {}, 0); }

  ErrorKind kind() const { return kind_; }
  // What vek-classify prints before it gives up, without the newline:
  // "int is not a valid data type", "data abc could not be typed", or
  // "out of memory".
  std::string_view message() const {
    return kind_ == ErrorKind::NoMemory ? std::string_view("out of memory") : message_;
  }
  // The text the message quotes, as the recognisers left it (a closing
  // quote cut, a name split off at a colon); empty for NoMemory.
  std::string_view quoted() const { return quoted_; }
  // Where the quoted text starts in the token, in bytes; 0 for NoMemory.
  std::size_t offset() const { return offset_; }

 private:
  ErrorKind kind_;
  std::string message_;
  std::string quoted_;
  std::size_t offset_;
};

// One node of a classified value, valid while the Value that holds it lives.
// An accessor of another kind than the node's gives 0 or empty.
class ValueRef {
 public:
  explicit ValueRef(literal record) : record_(record) {}

  // TI64, Tfloat, TChar, TArr or TVDef.
  types kind() const;
  std::int64_t integer() const;  // TI64
  float decimal() const;         // Tfloat
  char character() const;        // TChar: the byte between the quotes
  std::size_t size() const;      // TArr: the number of elements
  // TArr: element i, i < size().
  ValueRef operator[](std::size_t i) const;
  std::string_view name() const;          // TVDef: the name, as the token wrote it
  std::optional<types> declared() const;  // TVDef: the declared type
  // The record, as giveType returns it; owned by the Value.
  literal record() const { return record_; }

 private:
  literal record_;
};

// Owns a classified value and everything in it. Moves, never copies.
class Value {
 public:
  explicit Value(literal owned) : record_(owned) {}  // takes over a record of giveType's
  Value(Value&& other) noexcept : record_(other.record_) { other.record_ = literal{}; }
  Value& operator=(Value&& other) noexcept;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value();

  ValueRef root() const { return ValueRef(record_); }
  types kind() const { return root().kind(); }
  // Hands the record to the caller, who releases it with freeLiteral.
  literal release();

 private:
  literal record_;
};

// A classified token: its value, or the error that stopped it.
class Classification {
 public:
  explicit Classification(Value value) : value_(std::move(value)) {}
  explicit Classification(Error error) : error_(std::move(error)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  const Value& value() const { return *value_; }
  Value& value() { return *value_; }
  // Only when not ok().
  const Error& error() const { return *error_; }

 private:
  std::optional<Value> value_;
  std::optional<Error> error_;
};

// Classifies `token` by giveType's rules, on a private copy: the caller's
// bytes never change. The token ends at its first zero byte, if it has one.
// The value agrees with what giveType gives for a copy of the token, and
// the error with the message it prints before it ends the process.
Classification classify(std::string_view token);

}  // namespace vek
