// A deliberately literal rendering of token classification: every recogniser
// runs on the token in the fixed order, arrays copy their text and recurse,
// with the C library's strtok_r, strtol and strtod doing the splitting and
// the conversions. It yields what vek-classify prints: the dump, or the
// message that precedes the fatal exit. Recursion keeps it short, so it is
// for tokens of modest depth.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vekmodel {

struct Failure {
  std::string message;
};

inline bool onlyOf(const char* s, const char* allowed) {
  for (; *s != '\0'; ++s) {
    if (std::strchr(allowed, *s) == nullptr) return false;
  }
  return true;
}

inline std::optional<std::string> isNum(const char* s) {
  if (!onlyOf(s, "0123456789-")) return std::nullopt;
  return "i64 " + std::to_string(std::strtol(s, nullptr, 10));
}

inline std::optional<std::string> isFloat(const char* s) {
  if (!onlyOf(s, "0123456789-.")) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "float %.9g",
                static_cast<double>(static_cast<float>(std::strtod(s, nullptr))));
  return std::string(buf);
}

inline std::optional<std::string> isChar(char* s) {
  std::size_t n = std::strlen(s);
  if (n == 0 || s[0] != '\'' || s[n - 1] != '\'') return std::nullopt;
  s[n - 1] = '\0';
  if (std::strlen(s + 1) != 1 || n == 1) return std::nullopt;
  return std::string("char '") + s[1] + "'";
}

inline std::optional<std::string> isVdef(char* s) {
  if (std::strchr(s, ':') == nullptr) return std::nullopt;
  char* save = nullptr;
  char* name = strtok_r(s, ":", &save);
  char* type = name != nullptr ? strtok_r(nullptr, ":", &save) : nullptr;
  if (name == nullptr || type == nullptr) return std::nullopt;
  for (const char* known : {"i64", "i32", "u64", "u32", "char", "float"}) {
    if (std::strcmp(type, known) == 0) return "vdef " + std::string(name) + ":" + known;
  }
  throw Failure{std::string(type) + " is not a valid data type\n"};
}

inline std::string giveType(char* tok);

inline std::optional<std::string> isArr(const char* s) {
  std::vector<char> copy(s, s + std::strlen(s) + 1);
  std::size_t n = copy.size() - 1;
  if (n == 0 || copy[0] != '[' || copy[n - 1] != ']') return std::nullopt;
  copy[n - 1] = '\0';
  std::string out = "arr [";
  char* save = nullptr;
  bool first = true;
  for (char* piece = strtok_r(copy.data() + 1, ",", &save); piece != nullptr;
       piece = strtok_r(nullptr, ",", &save)) {
    if (!first) out += ", ";
    first = false;
    out += giveType(piece);
  }
  return out + "]";
}

inline std::string giveType(char* tok) {
  std::optional<std::string> found[] = {isArr(tok), isNum(tok), isFloat(tok), isChar(tok),
                                        isVdef(tok)};
  for (auto& f : found) {
    if (f) return *f;
  }
  throw Failure{"data " + std::string(tok) + " could not be typed\n"};
}

}  // namespace vekmodel
