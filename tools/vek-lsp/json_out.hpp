// Answers written straight into their text, for those as large as the
// document (its semantic tokens, symbols and folds): a tree of JSON values
// for each number or symbol would cost many times the text it makes.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veklsp {

class JsonOut {
 public:
  std::string& text() { return s_; }

  JsonOut& raw(std::string_view piece) {
    s_ += piece;
    return *this;
  }
  JsonOut& number(std::uint64_t n) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    (void)error;  // 24 digits hold any 64-bit number
    s_.append(digits, end);
    return *this;
  }
  JsonOut& integer(std::int64_t n) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    (void)error;
    s_.append(digits, end);
    return *this;
  }
  // A string, quoted and escaped as JSON has it. A byte that does not begin
  // a whole UTF-8 character (there should be none) is written as U+FFFD, so
  // that the message stays one a client can read.
  JsonOut& string(std::string_view v) {
    static constexpr char kHex[] = "0123456789abcdef";
    s_ += '"';
    for (std::size_t i = 0; i < v.size();) {
      auto u = static_cast<unsigned char>(v[i]);
      if (u < 0x80) {
        if (u == '"' || u == '\\') {
          s_ += '\\';
          s_ += v[i];
        } else if (u < 0x20) {
          s_ += "\\u00";
          s_ += kHex[u >> 4];
          s_ += kHex[u & 15];
        } else {
          s_ += v[i];
        }
        ++i;
        continue;
      }
      std::size_t n = utf8Length(v.substr(i));
      if (n == 0) {
        s_ += "\\ufffd";
        ++i;
      } else {
        s_.append(v.data() + i, n);
        i += n;
      }
    }
    s_ += '"';
    return *this;
  }
  // A position or a range, as the protocol has them.
  JsonOut& position(std::size_t line, std::size_t character) {
    return raw("{\"line\":").number(line).raw(",\"character\":").number(character).raw("}");
  }

 private:
  // The bytes of the well-formed UTF-8 character `v` begins with (not
  // ASCII), or 0.
  static std::size_t utf8Length(std::string_view v) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(v[k]); };
    const unsigned char c = at(0);
    std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || n > v.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
      if ((at(k) & 0xC0) != 0x80) return 0;
    }
    // No overlong form, no surrogate, nothing past U+10FFFF.
    if ((c == 0xE0 && at(1) < 0xA0) || (c == 0xED && at(1) >= 0xA0) ||
        (c == 0xF0 && at(1) < 0x90) || (c == 0xF4 && at(1) >= 0x90)) {
      return 0;
    }
    return n;
  }

  std::string s_;
};

}  // namespace veklsp
