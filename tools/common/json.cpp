// JSON's strings as the tools write them.
#include "json.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vektool {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;

// Bytes that stand for themselves in a JSON string: printable ASCII but for
// the quote and the backslash.
constexpr struct PlainTable {
  bool plain[256];
} kJsonPlain = [] {
  PlainTable t{};
  for (int c = 0x20; c < 0x80; ++c) t.plain[c] = c != '"' && c != '\\';
  return t;
}();

// Eight bytes of p as a number whose lowest byte is p[0], whatever the
// machine's order, so that the lowest mark of a word is its first byte's.
std::uint64_t load(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// The high bit of each byte of x that is not plain (below 0x20, above 0x7f,
// a quote or a backslash): a borrow may mark a byte above a marked one, so
// the lowest mark is exact, and so is "any".
std::uint64_t notPlain(std::uint64_t x) {
  auto zero = [](std::uint64_t y) { return (y - kOnes) & ~y & kHigh; };
  return (((x - 0x20 * kOnes) & ~x) | x | zero(x ^ ('"' * kOnes)) | zero(x ^ ('\\' * kOnes))) &
         kHigh;
}

char* put(char* o, std::string_view s) {
  std::memcpy(o, s.data(), s.size());
  return o + s.size();
}

// Sixteen bytes as the compiler's vector, which it renders with the
// machine's vector instructions where it has them (SSE2, NEON, SIMD128) and
// with plain words elsewhere; signed, so that bytes above 0x7f are below 0.
using Bytes = signed char __attribute__((vector_size(16)));

Bytes load16(const char* p) {
  Bytes v;
  std::memcpy(&v, p, 16);
  return v;
}

// Whether any byte of a comparison's result is set.
bool any(Bytes m) {
  std::uint64_t a;
  std::uint64_t b;
  std::memcpy(&a, &m, 8);
  std::memcpy(&b, reinterpret_cast<const char*>(&m) + 8, 8);
  return (a | b) != 0;
}

// Whether any of the 32 bytes at p is not plain: below 0x20 or above 0x7f
// (below 0x20 as signed bytes), a quote or a backslash.
bool anyNotPlain32(const char* p) {
  auto marks = [](Bytes v) { return (v < 0x20) | (v == '"') | (v == '\\'); };
  return any(marks(load16(p)) | marks(load16(p + 16)));
}

// What is done with a byte that begins no whole UTF-8 character.
enum class Invalid { Replace, Stop };

// The inside of a JSON string of s in one pass: runs of plain bytes copied
// 32 bytes at a time while all are plain, then a word at a time up to the
// first that is not (each word is stored before it is looked at, which
// stays in the room: at least eight bytes are left to read, so at least 48
// bytes of room are left), the other bytes escaped or checked as UTF-8
// where they stand. With Invalid::Stop, nullptr at the first byte that begins no whole
// character.
template <Invalid kInvalid>
char* escape(char* o, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* p = s.data();
  const char* const end = p + s.size();
  for (;;) {
    while (end - p >= 32 && !anyNotPlain32(p)) {
      std::memcpy(o, p, 32);
      p += 32;
      o += 32;
    }
    std::uint64_t marks = 0;
    for (; end - p >= 8; p += 8, o += 8) {
      std::memcpy(o, p, 8);
      marks = notPlain(load(p));
      if (marks != 0) break;
    }
    if (marks != 0) {
      const int k = std::countr_zero(marks) >> 3;
      p += k;
      o += k;
    } else {
      while (p < end && kJsonPlain.plain[static_cast<unsigned char>(*p)]) *o++ = *p++;
      if (p == end) return o;
    }
    // *p is not plain.
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      *o++ = '\\';
      *o++ = static_cast<char>(c);
      ++p;
    } else if (c < 0x20) {
      o = put(o, "\\u00");
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 15];
      ++p;
    } else if (std::size_t len = utf8Length(s, static_cast<std::size_t>(p - s.data())); len != 0) {
      std::memcpy(o, p, len);
      o += len;
      p += len;
    } else if constexpr (kInvalid == Invalid::Stop) {
      return nullptr;
    } else {
      o = put(o, "\xef\xbf\xbd");
      ++p;
    }
  }
}

}  // namespace

std::size_t utf8Length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
  if (len == 0 || c > 0xf4 || i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
  }
  unsigned char d = byte(i + 1);
  if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) ||
      (c == 0xf4 && d > 0x8f)) {
    return 0;
  }
  return len;
}

// Eight bytes at a time, then one by one.
std::size_t plainRun(std::string_view s, std::size_t i) {
  std::size_t j = i;
  for (; j + 8 <= s.size(); j += 8) {
    if (std::uint64_t marks = notPlain(load(s.data() + j)); marks != 0) {
      return j + static_cast<std::size_t>(std::countr_zero(marks) >> 3) - i;
    }
  }
  while (j < s.size() && kJsonPlain.plain[static_cast<unsigned char>(s[j])]) ++j;
  return j - i;
}

// ASCII skipped 32 bytes at a time, the rest checked character by character.
bool validUtf8(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    while (n - i >= 32 && ((load(s.data() + i) | load(s.data() + i + 8) | load(s.data() + i + 16) |
                            load(s.data() + i + 24)) &
                           kHigh) == 0) {
      i += 32;
    }
    std::size_t stop = std::min(n, i + 32);
    for (; i < stop; ++i) {
      if (static_cast<unsigned char>(s[i]) >= 0x80) {
        std::size_t len = utf8Length(s, i);
        if (len == 0) return false;
        i += len - 1;
      }
    }
  }
  return true;
}

char* putJsonText(char* o, std::string_view s) { return escape<Invalid::Replace>(o, s); }

char* putJsonTextIfUtf8(char* o, std::string_view s) { return escape<Invalid::Stop>(o, s); }

std::size_t findPair(std::string_view s, std::size_t from, char a, char b) {
  const char* p = s.data() + std::min(from, s.size());
  const char* const end = s.data() + s.size();
  // Each block of 16 first places reads one byte past them.
  while (end - p >= 17 && !any((load16(p) == a) & (load16(p + 1) == b))) p += 16;
  for (; end - p >= 2; ++p) {
    if (p[0] == a && p[1] == b) return static_cast<std::size_t>(p - s.data());
  }
  return std::string_view::npos;
}

char* putJsonString(char* o, std::string_view s) {
  *o++ = '"';
  o = putJsonText(o, s);
  *o++ = '"';
  return o;
}

}  // namespace vektool
