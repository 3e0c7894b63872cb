// What the front end can tell a writer about a source that the tools would
// print without a word, or die on: each rejected literal, the expression
// left open at the end, a ")" with no partner, a parenthesis a literal
// makes count, what stands outside every expression. Built on the tokens,
// so every front end (the check tool, an editor's server, the playground)
// gives the same answers.
#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "detail/findings.hpp"
#include "detail/lex.hpp"
#include "vek.hpp"

namespace vek {

const char detail::kNoPartner[] =
    "')' with no partner: the expression it starts runs on until the depth comes back to 0";
const char detail::kCounted[] =
    "a parenthesis inside a literal counts toward the depth of its expression";
const char detail::kOutside[] =
    "outside every expression: each of these characters is printed as an expression of its own";
const char detail::kLeftOpen[] =
    "this expression is still open at the end of the text: vek drops it without a word";

namespace {

// What each kind of diagnostic is, and how its message tells it: a fixed
// text, or for an error the recognisers' wording (a rejected type name ends
// so, from a definition or a string literal's array alike), in one order.
constexpr std::string_view kTypeNameEnd = " is not a valid data type";
constexpr DiagnosticKind kKinds[] = {
    {"vek/type-name", Severity::Error, "A type name that the recognisers reject"},
    {"vek/untyped", Severity::Error, "A literal of no type"},
    {"vek/left-open", Severity::Warning,
     "An expression still open at the end of the text, which vek drops without a word"},
    {"vek/no-partner", Severity::Warning,
     "A ')' with no partner, which starts an expression that runs on until the depth comes back "
     "to 0"},
    {"vek/paren-in-literal", Severity::Information,
     "A parenthesis inside a literal, which counts toward the depth"},
    {"vek/outside", Severity::Hint,
     "What stands outside every expression, each of whose characters vek prints as an expression "
     "of its own"},
};
struct Telling {
  std::string_view text;
  bool whole;  // the whole message, or how it ends
};
const Telling kTellings[] = {
    {kTypeNameEnd, false},     {{}, false},
    {detail::kLeftOpen, true}, {detail::kNoPartner, true},
    {detail::kCounted, true},  {detail::kOutside, true},
};
static_assert(std::size(kKinds) == std::size(kTellings));

}  // namespace

std::span<const DiagnosticKind> diagnosticKinds() { return kKinds; }

std::string_view codeOf(Severity severity, std::string_view message) {
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    const Telling& t = kTellings[i];
    if (kKinds[i].severity == severity &&
        (t.whole ? message == t.text : message.ends_with(t.text))) {
      return kKinds[i].code;
    }
  }
  return {};
}

void detail::tokenFindings(std::string_view text, TokenKind kind, std::int64_t depth,
                           std::size_t at, std::size_t parens, std::vector<Finding>& out,
                           Verdicts& verdicts) {
  const std::size_t end = at + text.size();
  if (kind == TokenKind::Close && depth == 0) {
    out.push_back({Severity::Warning, at, at, end, kNoPartner, {}});
  }
  if (kind < TokenKind::String) return;  // no candidate
  if (kind != TokenKind::Literal && parens > 0) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '(' || text[i] == ')') {
        out.push_back({Severity::Information, at, at + i, at + i + 1, kCounted, {}});
      }
    }
  }
  // Outside every expression each byte is an expression of its own: the
  // run's hint says so, and the recognisers never see the token.
  if (outside(kind, depth) || verdicts.accepted(text, kind)) return;
  if (const std::string* m = verdicts.stringRejected()) {
    out.push_back({Severity::Error, at, at, end, nullptr, *m});
    return;
  }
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
  out.push_back({Severity::Error, at, begin, stop, nullptr, std::string(e.message())});
}

void detail::FindingsBuilder::token(const Lexeme& t, std::string_view text,
                                    std::vector<Finding>& out) {
  const bool out_ = outside(t.kind, t.depth);
  if (run_ && (!runGoesOn(true, t) || !out_)) close(out);
  if (out_) {
    if (!run_) runBegin_ = t.begin;
    run_ = true;
    runEnd_ = t.end;
  }
  tokenFindings(text, t.kind, t.depth, t.begin, t.parens, out_ ? held_ : out, verdicts_);
  if (t.parens > 0) {
    if (std::size_t p = lastParenFromZero(text, t.depth); p != std::string_view::npos) {
      opener_ = t.begin + p;
    }
  }
}

void detail::FindingsBuilder::close(std::vector<Finding>& out) {
  if (!run_) return;
  out.push_back({Severity::Hint, runBegin_, runBegin_, runEnd_, kOutside, {}});
  for (Finding& f : held_) out.push_back(std::move(f));
  held_.clear();
  run_ = false;
}

void detail::FindingsBuilder::finish(std::int64_t depth, std::vector<Finding>& out) {
  close(out);
  if (depth != 0 && opener_) {
    out.push_back({Severity::Warning, *opener_, *opener_, *opener_ + 1, kLeftOpen, {}});
  }
}

namespace {

// The diagnostics of `source` (cut at its first zero byte) from its tokens,
// given to `each` in order as lexemes.
template <class Each>
Result<std::vector<Diagnostic>> diagnoseFrom(std::string_view source, Each each) {
  try {
    std::vector<Diagnostic> out;
    std::vector<detail::Finding> found;
    detail::FindingsBuilder findings;
    detail::LineCounter place;
    // The expression left open is opened far back: placed apart.
    detail::LineCounter openerPlace;
    auto flush = [&] {
      for (detail::Finding& f : found) {
        detail::LineCounter& p = f.fixed == detail::kLeftOpen ? openerPlace : place;
        out.push_back(
            {f.severity, p.span(source.data(), 0, f.begin, f.end), std::string(f.message())});
      }
      found.clear();
    };
    std::int64_t depth = each([&](const detail::Lexeme& t) {
      findings.token(t, source.substr(t.begin, t.end - t.begin), found);
      flush();
    });
    findings.finish(depth, found);
    flush();
    return Result<std::vector<Diagnostic>>(std::move(out));
  } catch (const std::bad_alloc&) {
    return Result<std::vector<Diagnostic>>(Error::noMemory());
  }
}

}  // namespace

Result<std::vector<Diagnostic>> diagnose(std::string_view source) {
  source = source.substr(0, detail::liveLength(source));
  return diagnoseFrom(source, [&](auto token) {
    detail::Lexer lex;
    lex.run(source.data(), 0, source.size(), true, token);
    return lex.depth();
  });
}

Result<std::vector<Diagnostic>> diagnose(std::string_view source,
                                         const std::vector<Token>& tokens) {
  source = source.substr(0, detail::liveLength(source));
  return diagnoseFrom(source, [&](auto token) {
    std::int64_t depth = 0;
    std::size_t after = 0;
    for (const Token& t : tokens) {
      std::string_view text = source.substr(t.span.begin, t.span.end - t.span.begin);
      std::string_view before = source.substr(after, t.span.begin - std::min(after, t.span.begin));
      std::size_t parens = static_cast<std::size_t>(
          std::count_if(text.begin(), text.end(), [](char c) { return c == '(' || c == ')'; }));
      token(detail::Lexeme{t.span.begin, t.span.end, t.kind, t.depth,
                           before.find('\n') != std::string_view::npos, parens});
      depth = t.depth;
      for (char c : text) depth += detail::depthDelta(c);
      after = t.span.end;
    }
    return depth;
  });
}

}  // namespace vek
