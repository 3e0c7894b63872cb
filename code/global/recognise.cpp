// The recognisers: the scalar tests, definitions, arrays and the
// classification that chooses among them. One implementation for util.hpp's
// functions and for the embedding interface; a failure is reported through
// the Context, and memory comes from it.
#include "detail/recognise.hpp"

#include <locale.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "detail/records.hpp"
#include "util.hpp"

namespace vek::detail {

// --- Scalar recognisers -----------------------------------------------------

namespace {

struct CharClass {
  bool in[256];
};

constexpr CharClass classOf(std::string_view members) {
  CharClass c{};
  for (char m : members) c.in[static_cast<unsigned char>(m)] = true;
  return c;
}

constexpr CharClass kIntegerChars = classOf("0123456789-");
constexpr CharClass kDecimalChars = classOf("0123456789-.");
// What an array of numbers alone holds between its brackets.
constexpr CharClass kNumberArrayChars = classOf("0123456789-.,");

bool allIn(const char* text, std::size_t len, const CharClass& cls) {
  for (std::size_t i = 0; i < len; ++i) {
    if (!cls.in[static_cast<unsigned char>(text[i])]) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional minus, then digits up to the first other character; 0 when no
// digit follows. Saturates at the bounds of the signed 64-bit range.
std::int64_t readInteger(const char* s) {
  bool negative = *s == '-';
  if (negative) ++s;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // the magnitude of INT64_MIN
  std::uint64_t magnitude = 0;
  for (; isDigit(*s); ++s) {
    auto digit = static_cast<std::uint64_t>(*s - '0');
    if (magnitude > (kLimit - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
    magnitude = magnitude * 10 + digit;
  }
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return magnitude == kLimit ? INT64_MAX : static_cast<std::int64_t>(magnitude);
}

// Made once, then only read: safe from any thread.
locale_t cLocale(Context& cx) {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) cx.noMemory();
  return locale;
}

// The longest decimal prefix in double precision, then rounded to single
// precision (to nearest, ties to even; beyond the finite range, an infinity).
// The C locale keeps the point the decimal separator whatever the process's
// locale says.
float readDecimal(const char* s, Context& cx) {
  return static_cast<float>(strtod_l(s, nullptr, cLocale(cx)));
}

// Whether text[0, len) starts and ends with a single quote (one quote alone
// does both).
bool quotedAtBothEnds(const char* text, std::size_t len) {
  return len > 0 && text[0] == '\'' && text[len - 1] == '\'';
}

// Cuts the closing quote of a quoted text in place; true, with the byte in
// `out`, when exactly one byte stood between the quotes.
bool cutChar(char* text, std::size_t len, char* out) {
  if (!quotedAtBothEnds(text, len)) return false;
  text[len - 1] = '\0';
  if (len != 3) return false;
  *out = text[1];
  return true;
}

bool declarable(std::string_view name, types* out) {
  for (types t : kDeclarable) {
    if (name == kTypeNames[t]) {
      *out = t;
      return true;
    }
  }
  return false;
}

struct Definition {
  const char* name;
  types type;
};

// What splitting a text at its colons found.
enum class Split { None, Made, BadType };

}  // namespace

DefinitionParts definitionParts(const char* text, std::size_t len) {
  DefinitionParts d;
  std::size_t p = 0;
  while (p < len && text[p] == ':') ++p;
  d.nameBegin = p;
  while (p < len && text[p] != ':') ++p;
  d.nameEnd = p;
  d.named = p < len && p > d.nameBegin;
  if (!d.named) return d;
  while (p < len && text[p] == ':') ++p;
  d.typeBegin = p;
  while (p < len && text[p] != ':') ++p;
  d.typeEnd = p;
  return d;
}

namespace {

// Splits `text` at colons in place, as strtok does with ':' alone: the
// name's and the type name's runs (definitionParts), the colon after each
// cut. A text without both runs is no definition (the colon after a name is
// cut all the same); one whose type name is not declarable is refused, in
// `refused`.
Split splitDefinition(char* text, Definition* def, Refusal& refused) {
  if (std::strchr(text, ':') == nullptr) return Split::None;  // most texts: one pass
  const DefinitionParts parts = definitionParts(text, std::strlen(text));
  if (!parts.named) return Split::None;
  text[parts.nameEnd] = '\0';
  if (parts.typeBegin == parts.typeEnd) return Split::None;
  text[parts.typeEnd] = '\0';
  char* type = text + parts.typeBegin;
  if (!declarable(type, &def->type)) {
    refused = {ErrorKind::BadTypeName, type, type};
    return Split::BadType;
  }
  def->name = text + parts.nameBegin;
  return Split::Made;
}

// The same, a refusal thrown.
bool splitDefinition(char* text, Definition* def, Context& cx) {
  Refusal refused;
  const Split split = splitDefinition(text, def, refused);
  if (split == Split::BadType) cx.refuse(refused);
  return split == Split::Made;
}

char* copyText(const char* text, Context& cx) {
  std::size_t len = std::strlen(text);
  auto* copy = static_cast<char*>(cx.allocate(static_cast<std::int64_t>(len) + 1));
  std::memcpy(copy, text, len + 1);
  return copy;
}

// What a token that is not an array stands for, decided before any record
// is made.
struct Scalar {
  types kind;
  std::int64_t integer;
  float decimal;
  char ch;
  Definition def;
};

// The rules of giveType for a text that is not an array: integer, decimal,
// character, definition, the first that accepts. The character and the
// definition tests both run, in that order, for what they do to the text.
// Without `values`, only the kind is decided (a number's value is never a
// failure). A failure comes back in `refused`, and false.
bool scalarOf(char* text, std::size_t len, Context& cx, bool values, Scalar& s, Refusal& refused) {
  if (allIn(text, len, kIntegerChars)) {
    s.kind = TI64;
    if (values) s.integer = readInteger(text);
    return true;
  }
  if (allIn(text, len, kDecimalChars)) {
    s.kind = Tfloat;
    if (values) s.decimal = readDecimal(text, cx);
    return true;
  }
  bool isCharacter = cutChar(text, len, &s.ch);
  const Split split = splitDefinition(text, &s.def, refused);
  if (split == Split::BadType) return false;
  if (isCharacter) {
    s.kind = TChar;
  } else if (split == Split::Made) {
    s.kind = TVDef;
  } else {
    refused = {ErrorKind::Untyped, text, text};
    return false;
  }
  return true;
}

literal makeLiteral(const Scalar& s, Context& cx) {
  switch (s.kind) {
    case TI64: {
      I64* r = newRecord<I64>(TI64, cx);
      r->data = s.integer;
      return literal{.i64 = r};
    }
    case Tfloat: {
      Float* r = newRecord<Float>(Tfloat, cx);
      r->data = s.decimal;
      return literal{.fl = r};
    }
    case TChar: {
      Char* r = newRecord<Char>(TChar, cx);
      r->data = static_cast<std::int8_t>(s.ch);
      return literal{.ch = r};
    }
    default: {
      Vdef* r = newRecord<Vdef>(TVDef, cx);
      r->type = s.def.type;
      Holder owner(literal{.vdef = r});
      r->id = copyText(s.def.name, cx);
      return owner.take();
    }
  }
}

}  // namespace

// The single recognisers make their records the way the classification does.
I64* recogniseNum(const char* str, Context& cx) {
  if (!allIn(str, std::strlen(str), kIntegerChars)) return nullptr;
  Scalar s{};
  s.kind = TI64;
  s.integer = readInteger(str);
  return makeLiteral(s, cx).i64;
}

Float* recogniseFloat(const char* str, Context& cx) {
  if (!allIn(str, std::strlen(str), kDecimalChars)) return nullptr;
  Scalar s{};
  s.kind = Tfloat;
  s.decimal = readDecimal(str, cx);
  return makeLiteral(s, cx).fl;
}

Char* recogniseChar(char* str, Context& cx) {
  Scalar s{};
  if (!cutChar(str, std::strlen(str), &s.ch)) return nullptr;
  s.kind = TChar;
  return makeLiteral(s, cx).ch;
}

Vdef* recogniseVdef(char* str, Context& cx) {
  Scalar s{};
  if (!splitDefinition(str, &s.def, cx)) return nullptr;
  s.kind = TVDef;
  return makeLiteral(s, cx).vdef;
}

// --- Arrays and classification ---------------------------------------------

namespace {

bool bracketed(const char* text, std::size_t len) {
  return len >= 2 && text[0] == '[' && text[len - 1] == ']';
}

// The definition test that every enclosing array layer of a piece gets: the
// layer's text is the core between `layers` pairs of brackets. It splits at
// the core's first colon; its type name is the next colon-free run, which
// ends at a colon inside the core or else runs into the closing brackets
// (and then is never a known name). Worked out on the core as it was before
// the core's own tests changed it in place.
class LayerCheck {
 public:
  LayerCheck(const char* core, std::size_t len, std::size_t layers, Context& cx) : cx_(cx) {
    if (layers == 0) return;
    const char* colon = static_cast<const char*>(std::memchr(core, ':', len));
    if (colon == nullptr) return;
    const char* end = core + len;
    const char* type = colon;
    while (type < end && *type == ':') ++type;
    const char* stop = static_cast<const char*>(std::memchr(type, ':', end - type));
    types known;
    if (stop != nullptr && declarable(std::string_view(type, stop - type), &known)) return;
    // The offending name, as the innermost layer sees it.
    std::size_t n = (stop != nullptr ? stop : end) - type;
    badName_.reset(static_cast<char*>(cx.allocate(static_cast<std::int64_t>(n) + 2)));
    std::memcpy(badName_.get(), type, n);
    std::size_t tail = 0;
    if (stop == nullptr) badName_.get()[n + tail++] = ']';
    badName_.get()[n + tail] = '\0';
    at_ = type;
  }
  // Whether the layers accept their core; when not, their error.
  bool check(std::optional<Error>& failure) const {
    if (!badName_) return true;
    failure = cx_.errorOf({ErrorKind::BadTypeName, badName_.get(), at_});
    return false;
  }

 private:
  Context& cx_;
  OwnedText badName_;
  const char* at_ = nullptr;
};

// Classifies one comma-free piece of an array as the whole classification
// would; without `make`, only decides whether it can (and makes nothing). A
// failure comes back in `failure`, nothing thrown: arrays of thousands that
// fail cost what ones that pass do. A piece has no comma, so an array among
// the pieces has at most one element: its bracket layers peel off in a loop
// rather than by recursion.
literal classifyPiece(char* piece, std::size_t len, Context& cx, bool make,
                      std::optional<Error>& failure) {
  std::size_t layers = 0;
  while (bracketed(piece + layers, len - 2 * layers)) ++layers;
  char* core = piece + layers;
  std::size_t coreLen = len - 2 * layers;
  LayerCheck layerCheck(core, coreLen, layers, cx);
  // The innermost array holds the core, or nothing when the core is empty.
  std::size_t wraps = layers;
  Holder value(literal{});
  if (coreLen > 0) {
    core[coreLen] = '\0';
    Scalar s{};
    Refusal refused;
    if (!scalarOf(core, coreLen, cx, make, s, refused)) {
      failure = cx.errorOf(refused);
      return literal{};
    }
    if (!layerCheck.check(failure) || !make) return literal{};
    value.hold(makeLiteral(s, cx));
  } else {
    if (!make) return literal{};
    value.hold(literal{.arr = ArrBuilder(cx).take()});
    --wraps;
  }
  for (; wraps > 0; --wraps) {
    ArrBuilder outer(cx);
    outer.push(value.get());  // owned by `outer` once stored
    value.take();
    value.hold(literal{.arr = outer.take()});
  }
  return value.take();
}

// Counts offsets from another buffer for as long as it lives.
class BaseScope {
 public:
  BaseScope(Context& cx, const char* base) : cx_(cx), saved_(cx.base) { cx.base = base; }
  BaseScope(const BaseScope&) = delete;
  BaseScope& operator=(const BaseScope&) = delete;
  ~BaseScope() { cx_.base = saved_; }

 private:
  Context& cx_;
  const char* saved_;
};

}  // namespace

namespace {

// Cuts the bracketed text[0, len) in place into its comma-free pieces, each
// given to `piece` in order until it returns false.
template <class Piece>
void eachPiece(char* text, std::size_t len, Piece piece) {
  char* p = text + 1;
  char* end = text + len - 1;
  *end = '\0';
  while (p < end) {
    while (p < end && *p == ',') ++p;
    if (p == end) break;
    char* comma = static_cast<char*>(std::memchr(p, ',', end - p));
    char* stop = comma != nullptr ? comma : end;
    *stop = '\0';
    if (!piece(p, static_cast<std::size_t>(stop - p))) return;
    p = stop + 1;
  }
}

}  // namespace

namespace {

// recogniseArr, a failure given back in `failure` rather than thrown.
Arr* arrayOf(const char* str, Context& cx, std::optional<Error>& failure) {
  std::size_t len = std::strlen(str);
  if (!bracketed(str, len)) return nullptr;
  // One private copy: the pieces are cut and classified inside it, at the
  // same offsets as in the token (an array is always a whole token).
  OwnedText copy(copyText(str, cx));
  BaseScope scope(cx, copy.get());
  ArrBuilder out(cx);
  eachPiece(copy.get(), len, [&](char* p, std::size_t n) {
    literal element = classifyPiece(p, n, cx, true, failure);
    if (failure) return false;
    out.push(element);
    return true;
  });
  return failure ? nullptr : out.take();
}

}  // namespace

Arr* recogniseArr(const char* str, Context& cx) {
  std::optional<Error> failure;
  Arr* a = arrayOf(str, cx, failure);
  if (failure) throw Failed{std::move(*failure)};
  return a;
}

DefinitionParts tokenDefinition(const char* text, std::size_t len) {
  if (bracketed(text, len)) return {};
  return definitionParts(text, quotedAtBothEnds(text, len) ? len - 1 : len);
}

bool numberShaped(const char* text, std::size_t len) {
  return allIn(text, len, kIntegerChars) || allIn(text, len, kDecimalChars);
}

bool numberArrayShaped(const char* text, std::size_t len) {
  return bracketed(text, len) && allIn(text + 1, len - 2, kNumberArrayChars);
}

Verdict accepts(char* tok, Context& cx, Refusal& refused) {
  BaseScope scope(cx, tok);
  std::size_t len = std::strlen(tok);
  if (bracketed(tok, len)) {
    // The whole token meets the definition test too, on the text the pieces
    // were cut from: that takes a second copy, and is left to recognise().
    if (std::strchr(tok, ':') != nullptr) return Verdict::Undecided;
    std::optional<Error> failure;
    eachPiece(tok, len, [&](char* p, std::size_t n) {
      classifyPiece(p, n, cx, false, failure);
      return !failure;
    });
    return failure ? Verdict::Refused : Verdict::Accepted;
  }
  Scalar s{};
  return scalarOf(tok, len, cx, false, s, refused) ? Verdict::Accepted : Verdict::Refused;
}

literal recognise(char* tok, Context& cx, std::optional<Error>& failure) {
  BaseScope scope(cx, tok);
  std::size_t len = std::strlen(tok);
  Refusal refused;
  if (bracketed(tok, len)) {
    Holder arr(literal{.arr = arrayOf(tok, cx, failure)});
    if (failure) return literal{};
    Definition ignored;  // the whole token reaches the definition test too
    if (splitDefinition(tok, &ignored, refused) == Split::BadType) {
      failure = cx.errorOf(refused);
      return literal{};
    }
    return arr.take();
  }
  Scalar s{};
  if (!scalarOf(tok, len, cx, true, s, refused)) {
    failure = cx.errorOf(refused);
    return literal{};
  }
  return makeLiteral(s, cx);
}

literal recognise(char* tok, Context& cx) {
  std::optional<Error> failure;
  literal value = recognise(tok, cx, failure);
  if (failure) throw Failed{std::move(*failure)};
  return value;
}

}  // namespace vek::detail

namespace vek {

const char* typeName(types type) { return type <= TVDef ? detail::kTypeNames[type] : "?"; }

}  // namespace vek
