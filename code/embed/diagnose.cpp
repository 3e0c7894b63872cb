// What the front end can tell a writer about a source that the tools would
// print without a word, or die on: each rejected literal, the expression
// left open at the end, a ")" with no partner, a parenthesis a literal
// makes count, what stands outside every expression. Built on the tokens,
// so every front end (the check tool, an editor's server, the playground)
// gives the same answers.
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "detail/lex.hpp"
#include "vek.hpp"

namespace vek {

namespace {

// Spans of byte ranges of one token, from the token's own span, each range
// counted on from the one before (a range before it counts again from the
// token's start), so that the many ranges of one long literal cost its
// length, not that times their number.
class Within {
 public:
  Within(std::string_view source, const Token& t) : s_(source), t_(t), lines_(start()) {}

  Span of(std::size_t begin, std::size_t end) {
    if (begin < lines_.at()) lines_ = start();
    Span s{begin, end, 0, 0, 0, 0};
    std::tie(s.line, s.column) = lines_.of(begin);
    std::tie(s.end_line, s.end_column) = lines_.of(end - 1);
    return s;
  }

 private:
  detail::LineCounter start() const {
    return detail::LineCounter(s_, t_.span.begin, t_.span.line, t_.span.column);
  }

  std::string_view s_;
  const Token& t_;
  detail::LineCounter lines_;
};

constexpr char kNoPartner[] =
    "')' with no partner: the expression it starts runs on until the depth comes back to 0";
constexpr char kCounted[] =
    "a parenthesis inside a literal counts toward the depth of its expression";
constexpr char kOutside[] =
    "outside every expression: each of these characters is printed as an expression of its own";

}  // namespace

const char detail::kLeftOpen[] =
    "this expression is still open at the end of the text: vek drops it without a word";

void detail::tokenFindings(std::string_view text, TokenKind kind, std::int64_t depth,
                           std::size_t at, std::vector<Finding>& out, Verdicts& verdicts) {
  const std::size_t end = at + text.size();
  if (kind == TokenKind::Close && depth == 0)
    out.push_back({Severity::Warning, at, end, kNoPartner});
  if (depth == 0 && kind != TokenKind::Open && kind != TokenKind::Close) {
    out.push_back({Severity::Hint, at, end, kOutside});
  }
  if (kind < TokenKind::String) return;  // no candidate
  if (kind != TokenKind::Literal) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '(' || text[i] == ')') {
        out.push_back({Severity::Information, at + i, at + i + 1, kCounted});
      }
    }
  }
  if (verdicts.accepted(text, kind)) return;
  std::optional<Error> known = verdicts.rejected(at);
  Classification value = known ? Classification(std::move(*known)) : classifyText(text, kind, at);
  if (value) return;
  const Error& e = value.error();
  if (e.kind() == ErrorKind::NoMemory) throw std::bad_alloc();
  // The quoted piece where it stands in the token's own bytes (a string
  // literal's quoted piece is of its array, so the whole literal).
  std::size_t begin = e.offset(), stop = begin + e.quoted().size();
  if (kind == TokenKind::String || begin < at || stop > end || stop <= begin) {
    begin = at;
    stop = end;
  }
  out.push_back({Severity::Error, begin, stop, std::string(e.message())});
}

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
    std::vector<detail::Finding> found;
    detail::Verdicts verdicts;
    // Where the expression still open started: the parenthesis that took
    // the depth away from 0 last, inside a literal or not.
    const Token* opener = nullptr;
    std::size_t opened = 0;
    for (const Token& t : tokens) {
      std::string_view text = source.substr(t.span.begin, t.span.end - t.span.begin);
      if (std::size_t p = detail::lastParenFromZero(text, t.depth); p != std::string_view::npos) {
        opener = &t;
        opened = t.span.begin + p;
      }
      found.clear();
      detail::tokenFindings(text, t.kind, t.depth, t.span.begin, found, verdicts);
      Within within(source, t);
      for (detail::Finding& f : found) {
        Span at =
            f.begin == t.span.begin && f.end == t.span.end ? t.span : within.of(f.begin, f.end);
        out.push_back({f.severity, at, std::move(f.message)});
      }
    }
    std::int64_t depth = 0;
    if (!tokens.empty()) {
      const Token& last = tokens.back();
      depth = last.depth;
      for (std::size_t i = last.span.begin; i < last.span.end; ++i) {
        depth += (source[i] == '(') - (source[i] == ')');
      }
    }
    if (depth != 0 && opener != nullptr) {
      out.push_back(
          {Severity::Warning, Within(source, *opener).of(opened, opened + 1), detail::kLeftOpen});
    }
    return Result<std::vector<Diagnostic>>(std::move(out));
  } catch (const std::bad_alloc&) {
    return Result<std::vector<Diagnostic>>(Error::noMemory());
  }
}

}  // namespace vek
