// The fatal exit, checked allocation and the literal recognisers.
//
// Every record made here sits behind a small header that holds its kind, so
// that a classified value, and each element of an array, can say what it is
// (typeOf) and be released whole (freeLiteral) although `literal` carries no
// tag of its own.
#include "util.hpp"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace vek {

// --- Fatal exit and checked allocation ------------------------------------

namespace {

constexpr char kDieMessage[] = "error occured, bringing down the program\n";
FatalHandler fatalHandler = nullptr;

}  // namespace

void Die() {
  if (fatalHandler != nullptr) fatalHandler();
  std::fwrite(kDieMessage, 1, sizeof kDieMessage - 1, stderr);
  std::exit(1);  // the normal exit path flushes what standard output holds
}

FatalHandler SetFatalHandler(FatalHandler handler) {
  FatalHandler previous = fatalHandler;
  fatalHandler = handler;
  return previous;
}

void* CheckedMalloc(std::int64_t size) {
  if (size < 0) Die();
  void* block = std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
  if (block == nullptr) Die();
  return block;
}

void* CheckedRealloc(void* orig, std::int64_t size) {
  if (size < 0) Die();
  void* block = std::realloc(orig, size == 0 ? 1 : static_cast<std::size_t>(size));
  if (block == nullptr) Die();
  return block;
}

void BeginProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself, since the ones below it are open.
    if (open("/dev/null", O_RDONLY) != fd) Die();
  }
  std::set_new_handler([] { Die(); });
}

void FinishOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) Die();
}

// --- Records ----------------------------------------------------------------

namespace {

// The kind header in front of every record; its size keeps the record aligned.
struct Header {
  types kind;
};
constexpr std::size_t kHeaderSize = alignof(std::max_align_t);
static_assert(sizeof(Header) <= kHeaderSize);

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

template <class T>
T* newRecord(types kind) {
  auto* block = static_cast<unsigned char*>(CheckedMalloc(kHeaderSize + sizeof(T)));
  ::new (block) Header{kind};
  return ::new (block + kHeaderSize) T{};
}

// Every member of `literal` is a record pointer of the same representation.
void* pointerOf(literal value) {
  void* record;
  std::memcpy(&record, &value, sizeof record);
  return record;
}

unsigned char* blockOf(literal value) {
  return static_cast<unsigned char*>(pointerOf(value)) - kHeaderSize;
}

// Owns a literal until it is handed to the caller, so that a fatal exit that
// unwinds (a redirected Die) leaves nothing behind.
class Holder {
 public:
  explicit Holder(literal value) : value_(value) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { freeLiteral(value_); }
  literal get() const { return value_; }
  void reset(literal value) {
    freeLiteral(value_);
    value_ = value;
  }
  literal release() {
    literal value = value_;
    value_ = literal{};
    return value;
  }

 private:
  literal value_;
};

// An array under construction; its elements are owned from the moment they
// are appended.
class ArrBuilder {
 public:
  ArrBuilder() : holder_(literal{.arr = newRecord<Arr>(TArr)}) {}
  void push(literal element) {
    Arr* a = holder_.get().arr;
    if (a->len == capacity_) {
      capacity_ = capacity_ == 0 ? 4 : capacity_ * 2;
      a->arr = static_cast<literal*>(
          CheckedRealloc(a->arr, capacity_ * static_cast<std::int64_t>(sizeof(literal))));
    }
    a->arr[a->len++] = element;
  }
  Arr* release() { return holder_.release().arr; }

 private:
  Holder holder_;
  std::int64_t capacity_ = 0;
};

constexpr const char* kTypeNames[] = {"i32", "i64", "u32", "u64", "char", "float", "arr", "vdef"};

// The names a definition may declare, in the order they are tried.
constexpr types kDeclarable[] = {TI64, TI32, TU64, TU32, TChar, Tfloat};

}  // namespace

types typeOf(literal value) { return reinterpret_cast<Header*>(blockOf(value))->kind; }

const char* typeName(types type) { return type <= TVDef ? kTypeNames[type] : "?"; }

void freeLiteral(literal value) {
  // A worklist, not recursion: arrays nest as deep as the token is long.
  literal* todo = nullptr;
  std::int64_t count = 0;
  std::int64_t capacity = 0;
  auto push = [&](literal v) {
    if (pointerOf(v) == nullptr) return;
    if (count == capacity) {
      capacity = capacity == 0 ? 16 : capacity * 2;
      todo = static_cast<literal*>(
          CheckedRealloc(todo, capacity * static_cast<std::int64_t>(sizeof(literal))));
    }
    todo[count++] = v;
  };
  push(value);
  while (count > 0) {
    literal v = todo[--count];
    switch (typeOf(v)) {
      case TArr:
        for (std::int64_t i = 0; i < v.arr->len; ++i) push(v.arr->arr[i]);
        std::free(v.arr->arr);
        break;
      case TVDef:
        std::free(v.vdef->id);
        break;
      default:
        break;
    }
    std::free(blockOf(v));
  }
  std::free(todo);
}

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

locale_t cLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) Die();
  return locale;
}

// The longest decimal prefix in double precision, then rounded to single
// precision (to nearest, ties to even; beyond the finite range, an infinity).
// The C locale keeps the point the decimal separator whatever the process's
// locale says.
float readDecimal(const char* s) { return static_cast<float>(strtod_l(s, nullptr, cLocale())); }

// Cuts the closing quote of a quoted text in place; true, with the byte in
// `out`, when exactly one byte stood between the quotes.
bool cutChar(char* text, std::size_t len, char* out) {
  if (len == 0 || text[0] != '\'' || text[len - 1] != '\'') return false;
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

[[noreturn]] void badTypeName(const char* name) {
  std::fprintf(stderr, "%s is not a valid data type\n", name);
  Die();
}

[[noreturn]] void untyped(const char* text) {
  std::fprintf(stderr, "data %s could not be typed\n", text);
  Die();
}

struct Definition {
  const char* name;
  types type;
};

// Splits `text` at colons in place, as strtok does with ':' alone: the name
// is the first run of other bytes, the type name the second, and the colon
// after each is cut. A text without both runs is no definition.
bool splitDefinition(char* text, Definition* def) {
  if (std::strchr(text, ':') == nullptr) return false;
  char* p = text;
  while (*p == ':') ++p;
  if (*p == '\0') return false;
  char* name = p;
  while (*p != '\0' && *p != ':') ++p;
  if (*p == '\0') return false;
  *p++ = '\0';
  while (*p == ':') ++p;
  if (*p == '\0') return false;
  char* type = p;
  while (*p != '\0' && *p != ':') ++p;
  *p = '\0';
  if (!declarable(type, &def->type)) badTypeName(type);
  def->name = name;
  return true;
}

char* copyText(const char* text) {
  std::size_t len = std::strlen(text);
  auto* copy = static_cast<char*>(CheckedMalloc(static_cast<std::int64_t>(len) + 1));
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
Scalar classifyScalar(char* text, std::size_t len) {
  Scalar s{};
  if (allIn(text, len, kIntegerChars)) {
    s.kind = TI64;
    s.integer = readInteger(text);
    return s;
  }
  if (allIn(text, len, kDecimalChars)) {
    s.kind = Tfloat;
    s.decimal = readDecimal(text);
    return s;
  }
  bool isCharacter = cutChar(text, len, &s.ch);
  bool isDefinition = splitDefinition(text, &s.def);
  if (isCharacter) {
    s.kind = TChar;
  } else if (isDefinition) {
    s.kind = TVDef;
  } else {
    untyped(text);
  }
  return s;
}

literal makeLiteral(const Scalar& s) {
  switch (s.kind) {
    case TI64: {
      I64* r = newRecord<I64>(TI64);
      r->data = s.integer;
      return literal{.i64 = r};
    }
    case Tfloat: {
      Float* r = newRecord<Float>(Tfloat);
      r->data = s.decimal;
      return literal{.fl = r};
    }
    case TChar: {
      Char* r = newRecord<Char>(TChar);
      r->data = static_cast<std::int8_t>(s.ch);
      return literal{.ch = r};
    }
    default: {
      Vdef* r = newRecord<Vdef>(TVDef);
      r->type = s.def.type;
      Holder owner(literal{.vdef = r});
      r->id = copyText(s.def.name);
      return owner.release();
    }
  }
}

}  // namespace

// The single recognisers make their records the way giveType does.
I64* isNum(const char* str) {
  if (!allIn(str, std::strlen(str), kIntegerChars)) return nullptr;
  Scalar s{};
  s.kind = TI64;
  s.integer = readInteger(str);
  return makeLiteral(s).i64;
}

Float* isFloat(const char* str) {
  if (!allIn(str, std::strlen(str), kDecimalChars)) return nullptr;
  Scalar s{};
  s.kind = Tfloat;
  s.decimal = readDecimal(str);
  return makeLiteral(s).fl;
}

Char* isChar(char* str) {
  Scalar s{};
  if (!cutChar(str, std::strlen(str), &s.ch)) return nullptr;
  s.kind = TChar;
  return makeLiteral(s).ch;
}

Vdef* isVdef(char* str) {
  Scalar s{};
  if (!splitDefinition(str, &s.def)) return nullptr;
  s.kind = TVDef;
  return makeLiteral(s).vdef;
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
  LayerCheck(const char* core, std::size_t len, std::size_t layers) {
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
    badName_.reset(static_cast<char*>(CheckedMalloc(static_cast<std::int64_t>(n) + 2)));
    std::memcpy(badName_.get(), type, n);
    std::size_t tail = 0;
    if (stop == nullptr) badName_.get()[n + tail++] = ']';
    badName_.get()[n + tail] = '\0';
  }
  void run() const {
    if (badName_) badTypeName(badName_.get());
  }

 private:
  OwnedText badName_;
};

// Classifies one comma-free piece of an array as giveType would. A piece has
// no comma, so an array among the pieces has at most one element: its
// bracket layers peel off in a loop rather than by recursion.
literal classifyPiece(char* piece, std::size_t len) {
  std::size_t layers = 0;
  while (bracketed(piece + layers, len - 2 * layers)) ++layers;
  char* core = piece + layers;
  std::size_t coreLen = len - 2 * layers;
  LayerCheck layerCheck(core, coreLen, layers);
  // The innermost array holds the core, or nothing when the core is empty.
  std::size_t wraps = layers;
  Holder value(literal{});
  if (coreLen > 0) {
    core[coreLen] = '\0';
    Scalar s = classifyScalar(core, coreLen);
    layerCheck.run();
    value.reset(makeLiteral(s));
  } else {
    value.reset(literal{.arr = ArrBuilder().release()});
    --wraps;
  }
  for (; wraps > 0; --wraps) {
    ArrBuilder outer;
    outer.push(value.get());  // owned by `outer` once stored
    value.release();
    value.reset(literal{.arr = outer.release()});
  }
  return value.release();
}

}  // namespace

Arr* isArr(const char* str) {
  std::size_t len = std::strlen(str);
  if (!bracketed(str, len)) return nullptr;
  // One private copy: the pieces are cut and classified inside it.
  OwnedText copy(copyText(str));
  char* p = copy.get() + 1;
  char* end = copy.get() + len - 1;
  *end = '\0';
  ArrBuilder out;
  while (p < end) {
    while (p < end && *p == ',') ++p;
    if (p == end) break;
    char* comma = static_cast<char*>(std::memchr(p, ',', end - p));
    char* stop = comma != nullptr ? comma : end;
    *stop = '\0';
    out.push(classifyPiece(p, stop - p));
    p = stop + 1;
  }
  return out.release();
}

literal giveType(char* tok) {
  std::size_t len = std::strlen(tok);
  if (bracketed(tok, len)) {
    Holder arr(literal{.arr = isArr(tok)});
    Definition ignored;
    splitDefinition(tok, &ignored);  // the whole token reaches the definition test too
    return arr.release();
  }
  return makeLiteral(classifyScalar(tok, len));
}

}  // namespace vek
