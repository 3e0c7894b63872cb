// The one implementation of the recognisers, shared by the functions of
// util.hpp, which print a failure's message and end the process, and by the
// embedding interface, which gets the failure back as a value. Either way a
// failure comes back as a report; what is done with it is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../types.hpp"

namespace vek::detail {

enum class Failure { BadTypeName, Untyped, NoMemory };

// What stopped a recogniser.
struct FailureReport {
  Failure kind = Failure::NoMemory;
  std::string text;        // the name or token text the message quotes
  std::size_t offset = 0;  // where that text starts in the token
};

// Thrown by a context once its report is filled in; caught by whoever made
// the context, never let out of the library.
struct Unwound {};

// Where the recognisers' memory comes from (the heap, whose exhaustion is a
// failure like another) and where their failures go: each fills `report`
// and throws Unwound; nothing is printed.
class Context {
 public:
  explicit Context(FailureReport& report) : report_(&report) {}

  void* allocate(std::int64_t size);
  void* reallocate(void* block, std::int64_t size);
  [[noreturn]] void badTypeName(const char* name, const char* at);
  [[noreturn]] void untyped(const char* text, const char* at);
  [[noreturn]] void noMemory();

  // Offsets are counted from here: the token, or a private copy of it.
  const char* base = nullptr;

 private:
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

// The message a failure prints before the process ends, with its newline;
// empty for an exhausted heap, which prints only Die's.
std::string messageOf(const FailureReport& report);

// Releases a record made here and everything it owns, allocating nothing.
void release(literal value);

// The kind of a record made here.
types kindOf(literal value);

}  // namespace vek::detail
