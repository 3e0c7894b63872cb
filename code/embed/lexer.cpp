// The tokens inside expressions, as an editor shows them, and a literal
// candidate's value. The rule is the one the README states; the string
// literals are found as the rewriting finds them (a double quote opens one
// wherever it stands), and every parenthesis counts toward the depth, inside
// literals too, as the splitting counts it. A candidate is classified on its
// text as the rewriting leaves it, by the recognisers' one implementation.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "tokenizer/detail/tokens.hpp"
#include "vek.hpp"

namespace vek {

namespace {

// What a byte is to the rule; a table, so that the scan asks once a byte.
enum Class : unsigned char { kOther, kSpace, kOpen, kClose, kQuote, kTick, kBracket, kStarts };

constexpr struct Classes {
  unsigned char of[256];
} kClasses = [] {
  Classes t{};
  auto set = [&](char c, Class k) { t.of[static_cast<unsigned char>(c)] = k; };
  for (char c : {' ', '\t', '\n', '\r'}) set(c, kSpace);
  set('(', kOpen);
  set(')', kClose);
  set('"', kQuote);
  set('\'', kTick);
  set('[', kBracket);
  for (char c : {'-', '.', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}) set(c, kStarts);
  return t;
}();

Class classOf(char c) { return static_cast<Class>(kClasses.of[static_cast<unsigned char>(c)]); }

// Walks the text a byte at a time, keeping the line and column of the byte
// it stands on and the depth every parenthesis moves.
class Walk {
 public:
  explicit Walk(std::string_view text) : s_(text) {}

  bool done() const { return i_ >= n(); }
  std::size_t at() const { return i_; }
  char peek(std::size_t ahead = 0) const { return i_ + ahead < n() ? s_[i_ + ahead] : '\0'; }
  std::int64_t depth() const { return depth_; }

  // The place of the byte the walk stands on.
  std::size_t line() const { return line_; }
  std::size_t column() const { return i_ - lineStart_ + 1; }

  void step() {
    char c = s_[i_];
    if (c == '(') ++depth_;
    if (c == ')') --depth_;
    lastLine_ = line_;
    lastColumn_ = column();
    if (c == '\n') {
      ++line_;
      lineStart_ = i_ + 1;
    }
    ++i_;
  }
  // A string literal's bytes from its opening quote through its closing one,
  // or to the end of the text.
  void stepString() {
    step();
    while (!done() && peek() != '"') step();
    if (!done()) step();
  }
  bool atCharacter() const { return peek() == '\'' && peek(1) != '"' && peek(2) == '\''; }
  // Where the last byte stepped over stands.
  std::size_t lastLine() const { return lastLine_; }
  std::size_t lastColumn() const { return lastColumn_; }

 private:
  std::size_t n() const { return s_.size(); }
  std::string_view s_;
  std::size_t i_ = 0;
  std::int64_t depth_ = 0;
  std::size_t line_ = 1, lineStart_ = 0;
  std::size_t lastLine_ = 1, lastColumn_ = 1;
};

// Steps over one token from where the walk stands (never a space) and
// says what it was.
TokenKind stepToken(Walk& w) {
  switch (classOf(w.peek())) {
    case kOpen:
      w.step();
      return TokenKind::Open;
    case kClose:
      w.step();
      return TokenKind::Close;
    case kQuote:
      w.stepString();
      return TokenKind::String;
    case kBracket:
      // Brackets nest, and the literals inside are stepped over whole; a
      // parenthesis outside them, or the text's end, ends an array left open.
      w.step();
      for (int nest = 1; nest > 0 && !w.done();) {
        char c = w.peek();
        if (c == '(' || c == ')') break;
        if (c == '"') {
          w.stepString();
          continue;
        }
        if (w.atCharacter()) {
          w.step();
          w.step();
          w.step();
          continue;
        }
        nest += c == '[' ? 1 : c == ']' ? -1 : 0;
        w.step();
      }
      return TokenKind::Array;
    default:
      break;
  }
  if (w.atCharacter()) {
    w.step();
    w.step();
    w.step();
    return TokenKind::Character;
  }
  // A word: up to a space, a parenthesis or a double quote, which opens a
  // literal wherever it stands.
  bool candidate = classOf(w.peek()) == kStarts || classOf(w.peek()) == kTick;
  while (!w.done()) {
    Class c = classOf(w.peek());
    if (c == kSpace || c == kOpen || c == kClose || c == kQuote) break;
    candidate = candidate || w.peek() == ':';
    w.step();
  }
  return candidate ? TokenKind::Literal : TokenKind::Name;
}

}  // namespace

Result<std::vector<Token>> tokensOf(std::string_view source) {
  source = source.substr(0, std::min(source.find('\0'), source.size()));
  try {
    std::vector<Token> tokens;
    // About a token in five bytes of a program: room for most sources at once
    // (pages not touched cost nothing).
    tokens.reserve(source.size() / 5 + 16);
    Walk w(source);
    while (!w.done()) {
      if (classOf(w.peek()) == kSpace) {
        w.step();
        continue;
      }
      Token t{};
      t.depth = w.depth();
      t.span.begin = w.at();
      t.span.line = w.line();
      t.span.column = w.column();
      t.kind = stepToken(w);
      t.span.end = w.at();
      t.span.end_line = w.lastLine();
      t.span.end_column = w.lastColumn();
      tokens.push_back(t);
    }
    return Result<std::vector<Token>>(std::move(tokens));
  } catch (const std::bad_alloc&) {
    return Result<std::vector<Token>>(Error::noMemory());
  }
}

Classification classifyToken(std::string_view source, const Token& token) {
  if (!token.candidate() || token.span.begin > token.span.end || token.span.end > source.size()) {
    return Classification(Error::argument("not a literal candidate of this source"));
  }
  std::string_view text = source.substr(token.span.begin, token.span.end - token.span.begin);
  if (token.kind == TokenKind::Literal) {
    // No whitespace and no double quote inside: the rewriting leaves it as it
    // is. (A character literal may hold a newline or a tab, which it turns
    // into a space.)
    Classification r = classify(text);
    if (r || r.error().kind() == ErrorKind::NoMemory) return r;
    const Error& e = r.error();
    return Classification(Error(e.kind(), std::string(e.message()), std::string(e.quoted()),
                                token.span.begin + e.offset()));
  }
  try {
    // The text as the rewriting leaves it: a string literal an array of
    // character literals, a newline or a tab a space.
    detail::Tokens rewritten = detail::tokenize(text);
    Classification r = classify(rewritten.list.text.view());
    if (r) return r;
    const Error& e = r.error();
    if (e.kind() == ErrorKind::NoMemory) return r;
    // The quoted piece's place in the source: the source byte its first
    // rewritten byte came from.
    auto from = static_cast<std::int64_t>(e.offset());
    std::size_t offset =
        token.span.begin + static_cast<std::size_t>(from < rewritten.list.text.len
                                                        ? rewritten.places.origin(from)
                                                        : static_cast<std::int64_t>(text.size()));
    return Classification(
        Error(e.kind(), std::string(e.message()), std::string(e.quoted()), offset));
  } catch (const std::bad_alloc&) {
    return Classification(Error::noMemory());
  }
}

}  // namespace vek
