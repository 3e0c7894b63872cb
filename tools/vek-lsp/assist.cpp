// Completion of type names, quick fixes of rejected ones, and the
// definitions of open documents. Where a type name goes, which names there
// are and which is nearest are the library's to say (vek::definitionIn,
// typeNames, nearestTypeNames); the server reads the tokens and the
// diagnostics of the document, and places them as the protocol counts.
#include "assist.hpp"

#include <optional>
#include <string>
#include <vector>

#include "walk.hpp"

namespace veklsp {

namespace {

// The protocol's kinds: a completion of a type parameter, a symbol of a
// variable.
constexpr int kTypeParameter = 25;
constexpr int kVariable = 13;

// Bytes [begin, end) of the document, read.
std::string textOf(const vek::Document& doc, std::size_t begin, std::size_t end) {
  std::string text(end - begin, '\0');
  text.resize(doc.copySource(begin, text.size(), text.data()));
  return text;
}

void putRange(JsonOut& out, const Lines& lines, Encoding e, std::size_t begin, std::size_t end) {
  const Position a = lines.positionOf(begin, e);
  const Position b = lines.positionOf(end, e);
  out.raw("{\"start\":").position(a.line, a.character);
  out.raw(",\"end\":").position(b.line, b.character).raw("}");
}

}  // namespace

void putDiagnostic(JsonOut& out, Position a, Position b, vek::Severity severity,
                   std::string_view message, std::string_view code) {
  out.raw("{\"range\":{\"start\":").position(a.line, a.character);
  out.raw(",\"end\":").position(b.line, b.character);
  out.raw("},\"severity\":").number(static_cast<std::uint64_t>(severity));
  if (!code.empty()) out.raw(",\"code\":").string(code);
  out.raw(",\"source\":\"vek\",\"message\":").string(message).raw("}");
}

// The token that holds the byte before `at` (or ends there): a literal
// candidate inside an expression; there, the type name as the library places
// it, when `at` stands in it or just after the colons before it.
std::string completion(const vek::Document& doc, const Lines& lines, Encoding e, std::size_t at) {
  if (at == 0) return "[]";
  const std::size_t i = doc.tokenAfter(at - 1);
  if (i >= doc.tokenCount()) return "[]";
  const vek::Token t = doc.token(i);
  if (t.kind != vek::TokenKind::Literal || t.outside() || t.span.begin >= at) return "[]";
  const std::optional<vek::DefinitionPlace> place =
      vek::definitionIn(textOf(doc, t.span.begin, t.span.end));
  const std::size_t here = at - t.span.begin;
  if (!place || here < place->type.begin || here > place->type.end) return "[]";
  JsonOut range;
  putRange(range, lines, e, t.span.begin + place->type.begin, t.span.begin + place->type.end);
  JsonOut out;
  out.raw("[");
  std::size_t order = 0;
  for (std::string_view name : vek::typeNames()) {
    // sortText keeps the recognisers' order where a client sorts by it.
    out.raw(order == 0 ? "{\"label\":" : ",{\"label\":").string(name);
    out.raw(",\"kind\":").number(kTypeParameter);
    out.raw(",\"sortText\":").string(std::to_string(order++));
    out.raw(",\"textEdit\":{\"range\":").raw(range.text());
    out.raw(",\"newText\":").string(name).raw("}}");
  }
  out.raw("]");
  return std::move(out.text());
}

// The diagnostics that reach to `from` or past it, from the first the
// document says may, up to the first that starts past `to` (the list is in
// the order of the tokens, and a token's diagnostics lie in it).
std::string quickFixes(std::string_view uri, const vek::Document& doc, const Lines& lines,
                       Encoding e, std::size_t from, std::size_t to) {
  JsonOut out;
  out.raw("[");
  bool first = true;
  std::size_t fixed = 0;
  const std::size_t count = doc.diagnosticCount();
  for (std::size_t k = doc.diagnosticAfter(from == 0 ? 0 : from - 1);
       k < count && fixed < kMostFixed; ++k) {
    const vek::DiagnosticRef d = doc.diagnostic(k);
    if (d.span.begin > to) break;
    if (d.span.end < from || vek::codeOf(d) != "vek/type-name") continue;
    // In a definition token alone: in an array the type name runs into the
    // closing bracket, and in a string literal the diagnostic is the whole
    // literal's.
    if (doc.token(doc.tokenAfter(d.span.begin)).kind != vek::TokenKind::Literal) continue;
    ++fixed;
    JsonOut diagnostic;
    putDiagnostic(diagnostic, lines.positionOf(d.span.begin, e), lines.positionOf(d.span.end, e),
                  d.severity, d.message, vek::codeOf(d));
    JsonOut range;
    putRange(range, lines, e, d.span.begin, d.span.end);
    for (std::string_view name : vek::nearestTypeNames(textOf(doc, d.span.begin, d.span.end))) {
      out.raw(first ? "{\"title\":" : ",{\"title\":");
      out.string("Change to '" + std::string(name) + "'");
      out.raw(",\"kind\":\"quickfix\",\"diagnostics\":[").raw(diagnostic.text()).raw("]");
      out.raw(",\"edit\":{\"changes\":{").string(uri).raw(":[{\"range\":").raw(range.text());
      out.raw(",\"newText\":").string(name).raw("}]}}}");
      first = false;
    }
  }
  out.raw("]");
  return std::move(out.text());
}

void definitions(std::string_view uri, const vek::Document& doc, const Lines& lines, Encoding e,
                 std::string_view query, std::size_t most, JsonOut& out, std::size_t& written) {
  if (written >= most) return;
  // The tokens a block at a time, until enough are written. The library
  // says where a token's name stands, and is asked whether it defines it
  // only when the name holds the query.
  const std::size_t count = doc.tokenCount();
  std::string text;
  for (std::size_t from = 0; from < count && written < most; from += kBlock) {
    eachToken(doc, from, std::min(count, from + kBlock), [&](std::size_t i, const vek::Token& t) {
      if (written >= most || t.kind != vek::TokenKind::Literal || t.outside()) return;
      text.resize(t.span.end - t.span.begin);
      text.resize(doc.copySource(t.span.begin, text.size(), text.data()));
      const std::optional<vek::DefinitionPlace> place = vek::definitionIn(text);
      if (!place) return;
      const vek::TextRange n = place->name;
      if (std::string_view(text).substr(n.begin, n.end - n.begin).find(query) ==
          std::string_view::npos) {
        return;
      }
      const vek::Classification c = doc.classifyToken(i);
      if (!c || c.value().kind() != vek::TVDef) return;
      const std::string_view name = c.value().root().name();
      out.raw(written++ == 0 ? "{\"name\":" : ",{\"name\":").string(name);
      out.raw(",\"kind\":").number(kVariable).raw(",\"location\":{\"uri\":").string(uri);
      out.raw(",\"range\":");
      putRange(out, lines, e, t.span.begin, t.span.end);
      out.raw("}}");
    });
  }
}

}  // namespace veklsp
