// The one implementation of the recognisers, shared by the functions of
// util.hpp, which print a failure's message and end the process, and by the
// embedding interface, which gets the failure back as a value. A Context
// says which, and where the memory comes from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../types.hpp"

namespace vek::detail {

enum class Failure { BadTypeName, Untyped, NoMemory };

// A failure as the embedding interface reports it.
struct FailureReport {
  Failure kind = Failure::NoMemory;
  std::string text;        // the name or token text the message quotes
  std::size_t offset = 0;  // where that text starts in the token
};

// Thrown by a reporting context once its report is filled in; caught by the
// embedding interface, never let out of it.
struct Unwound {};

class Context {
 public:
  // Failures print their message and end in Die; memory comes from
  // CheckedMalloc, whose failure ends in Die too.
  static Context dying() { return Context(nullptr); }
  // Failures fill `report` and throw Unwound; nothing is printed.
  static Context reporting(FailureReport& report) { return Context(&report); }

  void* allocate(std::int64_t size);
  void* reallocate(void* block, std::int64_t size);
  [[noreturn]] void badTypeName(const char* name, const char* at);
  [[noreturn]] void untyped(const char* text, const char* at);
  [[noreturn]] void noMemory();

  // Offsets are counted from here: the token, or a private copy of it.
  const char* base = nullptr;

 private:
  explicit Context(FailureReport* report) : report_(report) {}
  [[noreturn]] void fail(Failure kind, const char* text, const char* at);
  FailureReport* report_;
};

// Each returns a new record or null, as the function of util.hpp of the
// same name does, with `cx` for failures and memory.
I64* recogniseNum(const char* str, Context& cx);
Float* recogniseFloat(const char* str, Context& cx);
Char* recogniseChar(char* str, Context& cx);
Vdef* recogniseVdef(char* str, Context& cx);
Arr* recogniseArr(const char* str, Context& cx);
literal recognise(char* tok, Context& cx);

// Releases a record made here and everything it owns, allocating nothing.
void release(literal value);

// The kind of a record made here.
types kindOf(literal value);

}  // namespace vek::detail
