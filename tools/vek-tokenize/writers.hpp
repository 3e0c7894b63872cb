// The writers of vek-tokenize's lines: each puts its bytes at `o`, in room
// the caller has made, returns the end of what it wrote and says the most it
// can write. Texts are written as they are, as the inside of a JSON string
// (bytes that are not UTF-8 become U+FFFD) or in base64; numbers in decimal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "../common/json.hpp"

namespace vektokenize {

using vektool::plainRun;
using vektool::putJsonString;
using vektool::putJsonText;
using vektool::putJsonTextIfUtf8;
using vektool::utf8Length;
using vektool::validUtf8;

// s as it is: s.size() bytes.
inline char* put(char* o, std::string_view s) {
  std::memcpy(o, s.data(), s.size());
  return o + s.size();
}

// The most bytes a decimal number takes.
constexpr std::size_t kDecimalRoom = 20;

// value in decimal: at most kDecimalRoom bytes, and may write kDecimalRoom
// bytes at o whatever the number.
char* putDecimal(char* o, std::size_t value);

// A number written once and copied while it is asked for again, as the spans
// of expressions side by side share their ends and lines.
class Cached {
 public:
  // At most kDecimalRoom bytes, and may write kDecimalRoom bytes at o
  // whatever the number.
  char* put(char* o, std::size_t value) {
    if (value != value_ || length_ == 0) {
      length_ = putDecimal(digits_, value) - digits_;
      value_ = value;
    }
    std::memcpy(o, digits_, sizeof digits_);
    return o + length_;
  }
  // The number held, or SIZE_MAX before the first.
  std::size_t value() const { return length_ == 0 ? SIZE_MAX : value_; }

 private:
  std::size_t value_ = 0;
  std::ptrdiff_t length_ = 0;
  char digits_[kDecimalRoom] = {};
};

// A number counted up from 0 by one with its digits kept, as the index of
// the lines is: each step changes the digits it carries into, no more.
class Counter {
 public:
  Counter() { std::memset(digits_, '0', sizeof digits_); }
  // At most kDecimalRoom bytes, and may write kDecimalRoom bytes at o.
  char* put(char* o) const {
    std::memcpy(o, digits_ + kDecimalRoom - length_, kDecimalRoom);
    return o + length_;
  }
  // One more.
  void next() {
    std::size_t i = kDecimalRoom - 1;
    for (; digits_[i] == '9'; --i) digits_[i] = '0';
    ++digits_[i];
    length_ = std::max(length_, kDecimalRoom - i);
  }

 private:
  char digits_[2 * kDecimalRoom];  // the number ends at digits_[kDecimalRoom]
  std::size_t length_ = 1;
};

// The bytes of s in base64, padded with '=' to a whole group of four: at most
// 4 * s.size() / 3 + 4 bytes.
char* putBase64Text(char* o, std::string_view s);

// How a text is written: as it is, as the inside of a JSON string, or in
// base64 (the inside of a JSON string too).
enum class TextForm { Raw, Json, Base64 };

// The most bytes a text of n bytes takes in any form.
constexpr std::size_t textRoom(std::size_t n) { return 6 * n + 6; }

// A long text is written a piece at a time. The length of the first piece of
// s when a piece has at most `most` bytes (4 or more), chosen so that the
// pieces written one after the other read as s written whole: in JSON a
// piece ends where a UTF-8 sequence does (s is valid UTF-8), in base64 on a
// whole group of three bytes.
std::size_t pieceLength(std::string_view s, std::size_t most, TextForm form);

// s in the given form: at most textRoom(s.size()) bytes.
char* putText(char* o, std::string_view s, TextForm form);

}  // namespace vektokenize
