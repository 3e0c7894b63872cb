// What the front end can tell a writer about a source that the tools would
// print without a word, or die on: each rejected literal, the expression
// left open at the end, a ")" with no partner, a parenthesis a literal
// makes count, what stands outside every expression. Built on the tokens,
// so every front end (the check tool, an editor's server, the playground)
// gives the same answers.
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "vek.hpp"

namespace vek {

namespace {

// The span of bytes [begin, end) of a token, from the token's own span:
// its lines and columns counted over the token's bytes.
Span within(std::string_view source, const Token& t, std::size_t begin, std::size_t end) {
  Span s{begin, end, t.span.line, t.span.column, 0, 0};
  std::size_t line = t.span.line, column = t.span.column;
  for (std::size_t i = t.span.begin; i < end; ++i) {
    if (i == begin) s.line = line, s.column = column;
    if (i + 1 == end) s.end_line = line, s.end_column = column;
    if (source[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return s;
}

constexpr char kLeftOpen[] =
    "this expression is still open at the end of the text: vek drops it without a word";
constexpr char kNoPartner[] =
    "')' with no partner: the expression it starts runs on until the depth comes back to 0";
constexpr char kCounted[] =
    "a parenthesis inside a literal counts toward the depth of its expression";
constexpr char kOutside[] =
    "outside every expression: each of these characters is printed as an expression of its own";

}  // namespace

Result<std::vector<Diagnostic>> diagnose(std::string_view source) {
  source = source.substr(0, std::min(source.find('\0'), source.size()));
  Result<std::vector<Token>> tokens = tokensOf(source);
  if (!tokens) return Result<std::vector<Diagnostic>>(tokens.error());
  return diagnose(source, tokens.value());
}

Result<std::vector<Diagnostic>> diagnose(std::string_view source,
                                         const std::vector<Token>& tokens) {
  source = source.substr(0, std::min(source.find('\0'), source.size()));
  try {
    std::vector<Diagnostic> out;
    // Where the expression still open started: the byte that took the depth
    // away from 0 last, inside a literal or not.
    std::int64_t depth = 0;
    const Token* opener = nullptr;
    std::size_t opened = 0;
    for (const Token& t : tokens) {
      for (std::size_t i = t.span.begin; i < t.span.end; ++i) {
        if (source[i] != '(' && source[i] != ')') continue;
        if (depth == 0) opener = &t, opened = i;
        depth += source[i] == '(' ? 1 : -1;
      }
      if (t.kind == TokenKind::Close && t.depth == 0) {
        out.push_back({Severity::Warning, t.span, kNoPartner});
      }
      if (t.outside()) out.push_back({Severity::Hint, t.span, kOutside});
      if (!t.candidate()) continue;
      if (t.kind != TokenKind::Literal) {
        for (std::size_t i = t.span.begin; i < t.span.end; ++i) {
          if (source[i] == '(' || source[i] == ')') {
            out.push_back({Severity::Information, within(source, t, i, i + 1), kCounted});
          }
        }
      }
      Classification value = classifyToken(source, t);
      if (value) continue;
      const Error& e = value.error();
      if (e.kind() == ErrorKind::NoMemory) return Result<std::vector<Diagnostic>>(e);
      // The quoted piece where it stands in the token's own bytes (a string
      // literal's quoted piece is of its array, so the whole literal).
      std::size_t begin = e.offset(), end = begin + e.quoted().size();
      Span at = t.span;
      if (t.kind != TokenKind::String && begin >= t.span.begin && end <= t.span.end &&
          end > begin) {
        at = within(source, t, begin, end);
      }
      out.push_back({Severity::Error, at, std::string(e.message())});
    }
    if (depth != 0 && opener != nullptr) {
      out.push_back({Severity::Warning, within(source, *opener, opened, opened + 1), kLeftOpen});
    }
    return Result<std::vector<Diagnostic>>(std::move(out));
  } catch (const std::bad_alloc&) {
    return Result<std::vector<Diagnostic>>(Error::noMemory());
  }
}

}  // namespace vek
