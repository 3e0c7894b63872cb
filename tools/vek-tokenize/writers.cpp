// The writers of vek-tokenize's lines: runs of plain bytes found a word at a
// time, UTF-8 checked as RFC 3629 has it, numbers written two digits at a
// time from a table.
#include "writers.hpp"

#include <algorithm>
#include <bit>

namespace vektokenize {

namespace {

// Bytes that stand for themselves in a JSON string: printable ASCII but for
// the quote and the backslash.
constexpr struct PlainTable {
  bool plain[256];
} kJsonPlain = [] {
  PlainTable t{};
  for (int c = 0x20; c < 0x80; ++c) t.plain[c] = c != '"' && c != '\\';
  return t;
}();

// Whether any byte of the word is not plain: below 0x20, above 0x7f, a
// quote or a backslash (each test is exact for "any").
bool anyNotPlain(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  auto anyZero = [](std::uint64_t y) { return (y - kOnes) & ~y & kHigh; };
  return (((x - 0x20 * kOnes) & ~x) | x | anyZero(x ^ ('"' * kOnes)) |
          anyZero(x ^ ('\\' * kOnes))) &
         kHigh;
}

// Two decimal digits for each value below 100.
constexpr struct DigitPairs {
  char pair[200];
} kDigitPairs = [] {
  DigitPairs t{};
  for (std::size_t v = 0; v < 100; ++v) {
    t.pair[2 * v] = static_cast<char>('0' + v / 10);
    t.pair[2 * v + 1] = static_cast<char>('0' + v % 10);
  }
  return t;
}();

// The powers of ten that fit in 64 bits.
constexpr struct Powers {
  std::uint64_t of[20];
} kPowers = [] {
  Powers t{};
  std::uint64_t p = 1;
  for (std::uint64_t& v : t.of) {
    v = p;
    p *= 10;
  }
  return t;
}();

// How many decimal digits `value` has: about 1233/4096 of its bits, then a
// look at the power of ten on the line (0 counts as 1, as 1 does).
int digitsOf(std::uint64_t value) {
  value |= 1;
  auto guess = static_cast<int>((std::bit_width(value) * 1233) >> 12);
  return guess + static_cast<int>(value >= kPowers.of[guess]);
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
  for (std::uint64_t x; j + 8 <= s.size(); j += 8) {
    std::memcpy(&x, s.data() + j, 8);
    if (anyNotPlain(x)) break;
  }
  while (j < s.size() && kJsonPlain.plain[static_cast<unsigned char>(s[j])]) ++j;
  return j - i;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    i += plainRun(s, i);
    if (i == s.size()) break;
    std::size_t len = utf8Length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The digits written from the last, two at a time.
char* putDecimal(char* o, std::size_t value) {
  const int digits = digitsOf(value);
  char* p = o + digits;
  for (; value >= 100; value /= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs.pair + 2 * (value % 100), 2);
  }
  if (value >= 10) {
    std::memcpy(p - 2, kDigitPairs.pair + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return o + digits;
}

char* putJsonText(char* o, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t run = plainRun(s, i);
    o = put(o, s.substr(i, run));  // most bytes, in runs
    i += run;
    if (i == s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = utf8Length(s, i);
    if (len == 0) {
      o = put(o, "\xef\xbf\xbd");
      ++i;
    } else if (c == '"' || c == '\\') {
      *o++ = '\\';
      *o++ = static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      o = put(o, "\\u00");
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 15];
      ++i;
    } else {
      o = put(o, s.substr(i, len));
      i += len;
    }
  }
  return o;
}

char* putJsonString(char* o, std::string_view s) {
  *o++ = '"';
  o = putJsonText(o, s);
  *o++ = '"';
  return o;
}

char* putBase64Text(char* o, std::string_view s) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < s.size(); i += 3) {
    std::uint32_t v = static_cast<unsigned char>(s[i]) << 16;
    if (i + 1 < s.size()) v |= static_cast<unsigned char>(s[i + 1]) << 8;
    if (i + 2 < s.size()) v |= static_cast<unsigned char>(s[i + 2]);
    *o++ = kDigits[(v >> 18) & 63];
    *o++ = kDigits[(v >> 12) & 63];
    *o++ = i + 1 < s.size() ? kDigits[(v >> 6) & 63] : '=';
    *o++ = i + 2 < s.size() ? kDigits[v & 63] : '=';
  }
  return o;
}

std::size_t pieceLength(std::string_view s, std::size_t most, TextForm form) {
  std::size_t n = std::min(s.size(), most);
  if (form == TextForm::Json) {
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xc0) == 0x80) --n;
  } else if (form == TextForm::Base64 && n < s.size()) {
    n -= n % 3;
  }
  return n;
}

char* putText(char* o, std::string_view s, TextForm form) {
  switch (form) {
    case TextForm::Raw:
      return put(o, s);
    case TextForm::Json:
      return putJsonText(o, s);
    case TextForm::Base64:
      return putBase64Text(o, s);
  }
  return o;
}

}  // namespace vektokenize
