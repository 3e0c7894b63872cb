// The one implementation of the recognisers, shared by the functions of
// util.hpp, which print a failure's message and end the process, and by the
// embedding interface, which gets the failure back as a value. Either way a
// failure comes back as an Error; what is done with it is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "../error.hpp"
#include "../types.hpp"

namespace vek::detail {

// The names of the kinds, by their tags.
inline constexpr const char* kTypeNames[] = {"i32",  "i64",   "u32", "u64",
                                             "char", "float", "arr", "vdef"};

// The kinds a definition may declare, in the order their names are tried.
inline constexpr types kDeclarable[] = {TI64, TI32, TU64, TU32, TChar, Tfloat};

// Where a definition's parts stand in a text, as the recognisers split it at
// its colons: the name is the first run of bytes other than a colon (colons
// before it skipped), and the type name the run after the colons that
// follow it, up to the next colon or the end. `named` when a colon follows a
// name; the type name is empty when nothing follows those colons.
struct DefinitionParts {
  bool named = false;
  std::size_t nameBegin = 0, nameEnd = 0, typeBegin = 0, typeEnd = 0;
};
DefinitionParts definitionParts(const char* text, std::size_t len);

// The parts of a token's definition as the classification reads text[0,
// len): none for an array, and a closing quote cut, as the character test
// cuts it before the definition test, from a text that starts with one.
DefinitionParts tokenDefinition(const char* text, std::size_t len);

// Thrown by the recognisers when a token has no kind, with the error that
// says why; caught by whoever called them, never let out of the library. An
// exhausted heap is std::bad_alloc, as anywhere in the library.
struct Failed {
  Error error;
};

// A failure found without throwing: its kind and the text its message
// quotes, which stands at `at` in the token.
struct Refusal {
  ErrorKind kind = ErrorKind::Untyped;
  const char* text = nullptr;
  const char* at = nullptr;
};

// Where the recognisers' memory comes from, and how their failures leave.
class Context {
 public:
  // For the recognisers of the token `text` (offsets are counted from it).
  explicit Context(const char* text) : base(text) {}
  // A block from the library's allocator: std::bad_alloc when it cannot.
  void* allocate(std::int64_t size);
  void* reallocate(void* block, std::int64_t size);
  // Throw Failed, quoting `name`, which stands at `at` in the token.
  [[noreturn]] void badTypeName(const char* name, const char* at);
  [[noreturn]] void noMemory();
  // The error of a refusal, and the same thrown as Failed.
  Error errorOf(const Refusal& r) const;
  [[noreturn]] void refuse(const Refusal& r);

  // Offsets are counted from here: the token, or a private copy of it.
  const char* base;
};

// Each returns a new record or null, as the function of util.hpp of the
// same name does, with `cx` for failures and memory.
I64* recogniseNum(const char* str, Context& cx);
Float* recogniseFloat(const char* str, Context& cx);
Char* recogniseChar(char* str, Context& cx);
Vdef* recogniseVdef(char* str, Context& cx);
Arr* recogniseArr(const char* str, Context& cx);
literal recognise(char* tok, Context& cx);
// The same, its failure given back in `failure` (and a null record) rather
// than thrown: what a caller that turns failures into values uses, since
// thousands of failing tokens would each pay for an exception.
literal recognise(char* tok, Context& cx, std::optional<Error>& failure);
// Whether recognise() gives `tok` a value, decided without making one;
// nothing is thrown but std::bad_alloc. A token that is no array and fails
// is Refused, its failure in `refused`; an array that fails is Refused with
// `refused` left as it was (its error is recognise()'s to give); Undecided
// where the answer takes recognise() itself (an array holding a colon).
// `tok` is cut in place.
enum class Verdict { Accepted, Refused, Undecided };
Verdict accepts(char* tok, Context& cx, Refusal& refused);
// Whether text[0, len) is all digits and minus signs, or those and points:
// recognise() makes a number of it, which is never a failure.
bool numberShaped(const char* text, std::size_t len);
// Whether text[0, len) is "[", then digits, minus signs, points and commas,
// then "]": each of its pieces is number-shaped, and recognise() makes an
// array of numbers of it, which is never a failure.
bool numberArrayShaped(const char* text, std::size_t len);

// Releases a record made here and everything it owns, allocating nothing.
void release(literal value);

// The kind of a record made here.
types kindOf(literal value);

}  // namespace vek::detail
