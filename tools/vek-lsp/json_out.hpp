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
  // A string, quoted and escaped as JSON has it; its bytes are UTF-8.
  JsonOut& string(std::string_view v) {
    static constexpr char kHex[] = "0123456789abcdef";
    s_ += '"';
    for (char c : v) {
      auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        s_ += '\\';
        s_ += c;
      } else if (u < 0x20) {
        s_ += "\\u00";
        s_ += kHex[u >> 4];
        s_ += kHex[u & 15];
      } else {
        s_ += c;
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
  std::string s_;
};

}  // namespace veklsp
