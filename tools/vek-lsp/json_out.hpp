// Answers written straight into their text, for those as large as the
// document (its semantic tokens, symbols and folds): a tree of JSON values
// for each number or symbol would cost many times the text it makes.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../common/json.hpp"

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
  // A string, quoted and escaped as JSON has it, as every tool writes one.
  JsonOut& string(std::string_view v) {
    const std::size_t at = s_.size();
    s_.resize(at + vektool::jsonRoom(v.size()) + 2);
    s_.resize(static_cast<std::size_t>(vektool::putJsonString(s_.data() + at, v) - s_.data()));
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
