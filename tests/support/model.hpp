// A deliberately plain rendering of the tokenizer's rules, one character at a
// time and one string per expression, to hold the real passes against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vekmodel {

// The file's bytes up to the first zero byte, newlines and tabs as spaces.
inline std::string flatten(std::string_view file) {
  std::string flat;
  for (char c : file) {
    if (c == '\0') break;
    flat += (c == '\n' || c == '\t') ? ' ' : c;
  }
  return flat;
}

// Every string literal as an array of character literals; an open literal
// is closed at the end of the text.
inline std::string rewrite(std::string_view flat) {
  std::string out;
  bool inString = false;
  bool first = true;
  for (char c : flat) {
    if (!inString) {
      if (c == '"') {
        out += '[';
        inString = true;
        first = true;
      } else {
        out += c;
      }
    } else if (c == '"') {
      out += ']';
      inString = false;
    } else {
      if (!first) out += ',';
      out += '\'';
      out += c;
      out += '\'';
      first = false;
    }
  }
  if (inString) out += ']';
  return out;
}

// Calls `each` with the pieces at every point where the depth comes back to 0.
template <class Each>
void forEachPiece(std::string_view text, Each each) {
  std::string piece;
  long depth = 0;
  for (char c : text) {
    piece += c;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth == 0) {
      each(piece);
      piece.clear();
    }
  }
}

inline std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> pieces;
  forEachPiece(text, [&](const std::string& p) { pieces.push_back(p); });
  return pieces;
}

inline std::string print(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) out += p + '\n';
  return out;
}

// What the driver prints for a file's bytes.
inline std::string driverOutput(std::string_view file) {
  return print(split(rewrite(flatten(file))));
}

}  // namespace vekmodel
