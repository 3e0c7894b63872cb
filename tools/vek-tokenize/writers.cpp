// The writers of vek-tokenize's lines: runs of plain bytes found a word at a
// time, UTF-8 checked as RFC 3629 has it, numbers written two digits at a
// time from a table.
#include "writers.hpp"

#include <algorithm>
#include <bit>

#include "../common/json.hpp"

namespace vektokenize {

namespace {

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

// The eight digits of value < 10^8, leading zeros and all, at o: its two
// halves' pairs looked up side by side rather than one after the other.
void putEight(char* o, std::size_t value) {
  const auto v = static_cast<std::uint32_t>(value);  // in 32 bits, which is quicker
  const std::uint32_t high = v / 10000;
  const std::uint32_t low = v % 10000;
  auto pair = [](std::uint32_t p) { return kDigitPairs.pair + std::size_t{p} * 2; };
  std::memcpy(o, pair(high / 100), 2);
  std::memcpy(o + 2, pair(high % 100), 2);
  std::memcpy(o + 4, pair(low / 100), 2);
  std::memcpy(o + 6, pair(low % 100), 2);
}

}  // namespace

// Below 100 from the table; below 10^8 the eight digits are made in a
// scratch block and the last ones copied, eight bytes at once; above it, the
// high part goes first.
char* putDecimal(char* o, std::size_t value) {
  constexpr std::uint64_t kEight = 100000000;
  if (value >= kEight) {
    o = putDecimal(o, value / kEight);
    putEight(o, value % kEight);
    return o + 8;
  }
  if (value < 100) {  // most columns
    if (value < 10) {
      *o = static_cast<char>('0' + value);
      return o + 1;
    }
    std::memcpy(o, kDigitPairs.pair + 2 * value, 2);
    return o + 2;
  }
  const int digits = digitsOf(value);
  char scratch[24] = {};
  putEight(scratch + 8, value);
  std::memcpy(o, scratch + 16 - digits, 8);
  return o + digits;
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
