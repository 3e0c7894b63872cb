// The value records of the language's literals, the tags that name their
// kinds, and `literal`, the untagged reference to any one of them.
#pragma once

#include <cstdint>
#include <limits>

namespace vek {

// Kinds of value. Stored in Vdef::type as a declared type, and reported for a
// classified value by typeOf() (util.hpp).
enum types : std::uint32_t { TI32, TI64, TU32, TU64, TChar, Tfloat, TArr, TVDef };

struct I32 {
  std::int32_t data;
};
struct I64 {
  std::int64_t data;
};
struct U32 {
  std::uint32_t data;
};
struct U64 {
  std::uint64_t data;
};
struct Char {
  std::int8_t data;  // one byte of source text
};
struct Float {
  float data;
};

union literal;

// An array literal: owns its element sequence and, through it, every record
// the elements refer to. `len` is the number of elements; 0 is a valid array.
struct Arr {
  literal* arr;
  std::int64_t len;
};

// A typed variable definition: owns `id`, a copy of the name taken from the
// token. `type` is one of the six declarable tags (never TArr or TVDef).
struct Vdef {
  char* id;
  types type;
};

// One reference to a record; nothing in it says which member is set.
union literal {
  I32* i32;
  I64* i64;
  U32* u32;
  U64* u64;
  Char* ch;
  Float* fl;
  Arr* arr;
  Vdef* vdef;
};

static_assert(TI32 == 0 && TI64 == 1 && TU32 == 2 && TU64 == 3 && TChar == 4 && Tfloat == 5 &&
              TArr == 6 && TVDef == 7);
static_assert(sizeof(types) == 4);
static_assert(sizeof(literal) == sizeof(void*));
static_assert(std::numeric_limits<float>::is_iec559);

}  // namespace vek
