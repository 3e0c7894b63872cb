// JSON's strings as the tools write them.
#include "json.hpp"

#include <cstdint>

namespace vektool {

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

namespace {

char* put(char* o, std::string_view s) {
  std::memcpy(o, s.data(), s.size());
  return o + s.size();
}

}  // namespace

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

}  // namespace vektool
