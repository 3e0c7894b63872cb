// The support library: the single fatal exit, checked allocation, and the
// recognisers that turn one token of source text into a typed literal.
#pragma once

#include <cstdint>

#include "export.hpp"
#include "types.hpp"

namespace vek {

// --- Fatal exit and checked allocation ------------------------------------

// Writes "error occured, bringing down the program\n" to standard error and
// ends the process with status 1; buffered standard output is flushed first.
// A stage with more to say writes its own message before calling it.
[[noreturn]] VEK_API void Die();

// A block of at least `size` bytes, contents unset. Never null: a size of 0
// gives a usable empty block, and a negative size or an exhausted heap ends
// in Die. Release it with std::free.
VEK_API void* CheckedMalloc(std::int64_t size);

// `orig` resized to `size` bytes, contents kept up to the smaller size; `orig`
// is not to be used afterwards. Never null: a size of 0 gives a usable empty
// block (not a release), and a negative size or an exhausted heap ends in Die.
VEK_API void* CheckedRealloc(void* orig, std::int64_t size);

// A seam for test and fuzz builds: when a handler is set, Die calls it before
// anything else. It must not return (it may throw); if it does, Die goes on
// as usual. Returns the previous handler; null restores the plain exit. It
// may be set on one thread while Die runs on another: Die calls either the
// old handler or the new one.
using FatalHandler = void (*)();
VEK_API FatalHandler SetFatalHandler(FatalHandler handler);

// --- Recognisers ------------------------------------------------------------
// Each returns a new record owned by the caller, or null when the token is
// not of its kind. Records carry their kind: release them with freeLiteral.

// Digits and minus signs only; the value is the base-10 reading of the text,
// saturated at the bounds of the signed 64-bit range.
VEK_API I64* isNum(const char* str);

// Digits, minus signs and points only; the value is the longest decimal
// prefix read in double precision, then rounded to single precision.
VEK_API Float* isFloat(const char* str);

// A quote first and last: cuts the closing quote off `str` in place, then
// accepts when exactly one byte remains between the quotes.
VEK_API Char* isChar(char* str);

// `name:type`: splits `str` at colons in place and copies the name. A type
// name other than i64, i32, u64, u32, char, float ends the process with
// "%s is not a valid data type\n".
VEK_API Vdef* isVdef(char* str);

// `[a,b,...]`: classifies every comma-separated piece with the rules of
// giveType. Never changes `str`; an element that cannot be typed ends the
// process.
VEK_API Arr* isArr(const char* str);

// Classifies a whole token as an array, integer, decimal, character or
// definition, the first of them that accepts it. May change `tok` in place
// (see isChar and isVdef). A token of no kind ends the process with
// "data %s could not be typed\n". The caller owns the result.
VEK_API literal giveType(char* tok);

// The kind of a record made by the recognisers: TArr, TI64, Tfloat, TChar or
// TVDef. Also valid for every element of an array made by them.
VEK_API types typeOf(literal value);

// The name of a kind: "i32", "i64", "u32", "u64", "char", "float" (the names
// a definition may declare), "arr" and "vdef".
VEK_API const char* typeName(types type);

// Releases a record made by the recognisers and everything it owns.
VEK_API void freeLiteral(literal value);

}  // namespace vek
