// The language server's dispatch: requests read with simdjson (a 10 MB
// document arrives as one JSON string), answers built with nlohmann's json
// or written straight into their text, and everything it knows of vek from
// the library's document: its edits, tokens, values, diagnostics and
// expressions. The server keeps of its own only what the protocol asks:
// its lines and positions, and the semantic tokens it has sent.
#include "server.hpp"

#include <simdjson.h>
#include <vek/version.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vek/global/util.hpp>
#include <vek/vek.hpp>

#include "../common/json.hpp"
#include "assist.hpp"
#include "json_out.hpp"
#include "lines.hpp"
#include "open_text.hpp"
#include "semantic.hpp"
#include "walk.hpp"

namespace veklsp {

namespace {

using json = nlohmann::json;
namespace dom = simdjson::dom;

// The protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kNotInitialized = -32002;
constexpr int kCancelled = -32800;
constexpr int kRequestFailed = -32803;

// A request that cannot be answered, with the error to answer it with.
struct Refused {
  int code;
  std::string message;
};

[[noreturn]] void badParams(std::string what) { throw Refused{kInvalidParams, std::move(what)}; }

dom::element member(dom::element object, const char* key) {
  dom::element value;
  if (object.type() != dom::element_type::OBJECT || object[key].get(value) != simdjson::SUCCESS) {
    badParams(std::string("no \"") + key + "\"");
  }
  return value;
}

std::optional<dom::element> optionalMember(dom::element object, const char* key) {
  dom::element value;
  if (object.type() != dom::element_type::OBJECT || object[key].get(value) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return value;
}

std::string_view stringOf(dom::element e, const char* what) {
  std::string_view s;
  if (e.get(s) != simdjson::SUCCESS) badParams(std::string(what) + " is no string");
  return s;
}

std::size_t countOf(dom::element e, const char* what) {
  std::uint64_t u = 0;
  if (e.get(u) != simdjson::SUCCESS) badParams(std::string(what) + " is no unsigned integer");
  return static_cast<std::size_t>(u);
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string response(const json& id, json result) {
  return dump(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

// A response whose result is written already, as JSON text.
// The result's own text is the response's, its head put before it in
// place: an answer as large as the document is not copied.
std::string rawResponse(const json& id, std::string&& result) {
  result.insert(0, "{\"jsonrpc\":\"2.0\",\"id\":" + dump(id) + ",\"result\":");
  result += '}';
  return std::move(result);
}

std::string failure(const json& id, int code, const std::string& message) {
  return dump(
      json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// What a document out of step waits for, told with what put it there.
constexpr char kOutOfStep[] =
    ": the document is out of step with the editor's, its diagnostics and answers waiting for its "
    "whole text (reopen it)";

std::string notification(const char* method, json params);

// An error the client is told of in its log: a notification has no answer.
std::string logError(const std::string& message) {
  return notification("window/logMessage", {{"type", 1}, {"message", "vek-lsp: " + message}});
}

std::string notification(const char* method, json params) {
  return dump(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

// An id as the request gave it: a number or a string.
std::optional<json> idOf(dom::element id) {
  std::int64_t i = 0;
  std::uint64_t u = 0;
  std::string_view s;
  if (id.get(i) == simdjson::SUCCESS) return json(i);
  if (id.get(u) == simdjson::SUCCESS) return json(u);
  if (id.get(s) == simdjson::SUCCESS) return json(std::string(s));
  return std::nullopt;
}

const char* encodingName(Encoding e) {
  return e == Encoding::Utf8 ? "utf-8" : e == Encoding::Utf32 ? "utf-32" : "utf-16";
}

// An open document: the library's document, the protocol's lines over it
// and the semantic tokens last sent, for a delta against them. A document
// whose change could not be applied is out of step with the client's until
// its whole text comes again: it publishes nothing and answers nothing.
struct Open {
  Open(vek::Document d, LineBreaks breaks, std::int64_t v)
      : doc(std::move(d)), lines(doc, breaks), version(v) {}
  Open(const Open&) = delete;
  Open& operator=(const Open&) = delete;

  vek::Document doc;
  Lines lines;
  std::int64_t version = 0;
  std::string resultId;
  SentPieces pieces;
  bool outOfStep = false;
};

// A message past this size gives its memory back once read.
constexpr std::size_t kLargeMessage = std::size_t{1} << 20;

// The most bytes a document may hold: places are kept in 32 bits.
constexpr std::size_t kLargest = 0xFFFFFFFEu;

}  // namespace

struct Server::State {
  dom::parser parser;
  // What a message without params is read as.
  dom::parser emptyParser;
  dom::element emptyObject = emptyParser.parse(simdjson::padded_string(std::string_view("{}")));
  bool initialized = false;
  Encoding encoding = Encoding::Utf16;
  // The initialization options: where lines end, and the most diagnostics a
  // publication holds (0 for no bound).
  LineBreaks lineBreaks = LineBreaks::Lsp;
  std::size_t maxDiagnostics = 1000;
  std::map<std::string, std::unique_ptr<Open>, std::less<>> docs;
  // The cancellations noted and not yet handled, by the id each names (as
  // its JSON text): how many, and how many of the first of them a request
  // has been answered by. Each is let go of when it is handled, for by then
  // every request before it is answered.
  struct Cancels {
    std::size_t noted = 0, taken = 0;
  };
  std::map<std::string, Cancels, std::less<>> cancelled;

  json position(const Open& d, std::size_t offset) const {
    Position p = d.lines.positionOf(offset, encoding);
    return {{"line", p.line}, {"character", p.character}};
  }
  json range(const Open& d, std::size_t begin, std::size_t end) const {
    return {{"start", position(d, begin)}, {"end", position(d, end)}};
  }
  std::size_t offsetOf(const Open& d, dom::element position) const {
    Position p{countOf(member(position, "line"), "line"),
               countOf(member(position, "character"), "character")};
    return d.lines.offsetOf(p, encoding);
  }

  // The open document a request names, in step with the client's.
  Open& document(dom::element params) {
    std::string_view uri = stringOf(member(member(params, "textDocument"), "uri"), "uri");
    auto it = docs.find(uri);
    if (it == docs.end()) badParams("no open document " + std::string(uri));
    if (it->second->outOfStep) {
      throw Refused{kRequestFailed,
                    "the document is out of step with the client's: send its whole "
                    "text, or open it again"};
    }
    return *it->second;
  }

  // A document out of step: what was sent of it is let go, and its
  // diagnostics and answers wait for its whole text.
  void loseStep(Open& d) {
    d.outOfStep = true;
    d.pieces = SentPieces();
    d.resultId.clear();
  }

  // The message read is let go of, and the parser's room for it.
  void letGo(Body& body) {
    body = Body();
    parser = dom::parser();
  }

  json initialize(dom::element params);
  // The document's whole text replaced by `text`.
  void replace(const std::string& uri, Open& d, const std::string& text,
               std::vector<std::string>& out);
  std::string diagnostics(const std::string& uri, Open& d);
  void change(const std::string& uri, Open& d, dom::array changes, std::vector<std::string>& out);
  json hover(dom::element params);
  std::string symbols(dom::element params);
  std::string folding(dom::element params);
  std::size_t semantic(Open& d, std::size_t from, std::size_t to, bool chained, JsonOut& out,
                       std::vector<std::uint32_t>* counts) const;
  std::string semanticFull(dom::element params);
  std::string semanticDelta(dom::element params);
  std::string semanticRange(dom::element params);
  json selection(dom::element params);
  std::string complete(dom::element params);
  std::string codeActions(dom::element params);
  std::string workspaceSymbols(dom::element params);
  std::uint64_t results = 0;  // semantic results made, for their ids
};

json Server::State::initialize(dom::element params) {
  // utf-8 when the client offers it; else utf-16, the protocol's own, unless
  // utf-32 is all it offers.
  bool utf8 = false, utf16 = false, utf32 = false, offered = false;
  if (auto general = optionalMember(params, "capabilities")) {
    if (auto g = optionalMember(*general, "general")) {
      if (auto list = optionalMember(*g, "positionEncodings")) {
        dom::array a;
        if (list->get(a) == simdjson::SUCCESS) {
          for (dom::element e : a) {
            std::string_view name;
            if (e.get(name) != simdjson::SUCCESS) continue;
            offered = true;
            utf8 = utf8 || name == "utf-8";
            utf16 = utf16 || name == "utf-16";
            utf32 = utf32 || name == "utf-32";
          }
        }
      }
    }
  }
  encoding = utf8                           ? Encoding::Utf8
             : (offered && utf32 && !utf16) ? Encoding::Utf32
                                            : Encoding::Utf16;
  // The options; a value of another kind is the default's.
  if (auto options = optionalMember(params, "initializationOptions")) {
    std::string_view breaks;
    if (auto b = optionalMember(*options, "lineBreaks"); b && b->get(breaks) == simdjson::SUCCESS) {
      if (breaks == "lf") lineBreaks = LineBreaks::Lf;
      if (breaks == "lsp") lineBreaks = LineBreaks::Lsp;
    }
    std::uint64_t most = 0;
    if (auto m = optionalMember(*options, "maxDiagnostics");
        m && m->get(most) == simdjson::SUCCESS) {
      maxDiagnostics = static_cast<std::size_t>(most);
    }
  }
  initialized = true;
  return {{"capabilities",
           {{"positionEncoding", encodingName(encoding)},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
            {"hoverProvider", true},
            {"completionProvider", {{"triggerCharacters", {":"}}}},
            {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
            {"workspaceSymbolProvider", true},
            {"documentSymbolProvider", true},
            {"foldingRangeProvider", true},
            {"selectionRangeProvider", true},
            {"semanticTokensProvider",
             {{"legend",
               {{"tokenTypes",
                 std::vector<std::string>(std::begin(kTokenTypes), std::end(kTokenTypes))},
                {"tokenModifiers", {"declaration"}}}},
              {"full", {{"delta", true}}},
              {"range", true}}}}},
          {"serverInfo", {{"name", "vek-lsp"}, {"version", VEK_VERSION}}}};
}

std::string Server::State::diagnostics(const std::string& uri, Open& d) {
  // Written straight into its text: a publication may hold many. The
  // gravest first, as many as the client takes, and then how many are not
  // shown; none for a document out of step, whose places would be wrong.
  const std::size_t count = d.outOfStep ? 0 : d.doc.diagnosticCount();
  const std::size_t shown = maxDiagnostics == 0 ? count : std::min(count, maxDiagnostics);
  std::vector<vek::DiagnosticRef> list(shown);
  d.doc.gravest(shown, list.data());
  JsonOut out;
  out.raw("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{");
  out.raw("\"uri\":").string(uri).raw(",\"version\":").integer(d.version);
  out.raw(",\"diagnostics\":[");
  for (const vek::DiagnosticRef& f : list) {
    if (&f != list.data()) out.raw(",");
    putDiagnostic(out, d.lines.positionOf(f.span.begin, encoding),
                  d.lines.positionOf(f.span.end, encoding), f.severity, f.message, vek::codeOf(f));
  }
  if (shown < count) {
    // A count, of no kind of diagnostic: it has no code.
    if (shown > 0) out.raw(",");
    putDiagnostic(out, {0, 0}, {0, 0}, vek::Severity::Information,
                  std::to_string(count - shown) + " more diagnostics not shown", {});
  }
  out.raw("]}}");
  return std::move(out.text());
}

// The changes of a didChange, each applied in turn. One that is no change
// (a missing text, a range that is no range) is found before any is
// applied, and none is; with one the heap cannot hold, those before it
// stand. Either way the document is out of step with the client's, and the
// client is told so.
void Server::State::change(const std::string& uri, Open& d, dom::array changes,
                           std::vector<std::string>& out) {
  struct Step {
    std::string_view text;
    std::optional<std::pair<Position, Position>> range;
  };
  std::vector<Step> steps;
  std::string wrong;
  auto positionIn = [&](dom::element r, const char* key) -> std::optional<Position> {
    std::optional<dom::element> p = optionalMember(r, key);
    std::uint64_t line = 0, character = 0;
    if (!p || !optionalMember(*p, "line") || !optionalMember(*p, "character") ||
        (*p)["line"].get(line) != simdjson::SUCCESS ||
        (*p)["character"].get(character) != simdjson::SUCCESS) {
      return std::nullopt;
    }
    return Position{static_cast<std::size_t>(line), static_cast<std::size_t>(character)};
  };
  for (dom::element change : changes) {
    Step step;
    std::optional<dom::element> text = optionalMember(change, "text");
    if (!text || text->get(step.text) != simdjson::SUCCESS) {
      wrong = "a change without its text";
      break;
    }
    if (auto r = optionalMember(change, "range")) {
      std::optional<Position> a = positionIn(*r, "start"), b = positionIn(*r, "end");
      if (!a || !b) {
        wrong = "a change whose range is no range";
        break;
      }
      step.range.emplace(*a, *b);
    }
    steps.push_back(step);
  }
  // Applied in turn, each all or nothing: the room its line starts need is
  // found before the document changes. One that fails leaves the document
  // out of step, as its text is then not the client's.
  if (wrong.empty() && !(d.outOfStep && (steps.empty() || steps.front().range))) {
    try {
      for (const Step& step : steps) {
        std::size_t begin = 0, end = d.doc.size();
        if (step.range) {
          begin = d.lines.offsetOf(step.range->first, encoding);
          end = d.lines.offsetOf(step.range->second, encoding);
          if (end < begin) std::swap(begin, end);
        }
        if (d.doc.size() - (end - begin) + step.text.size() > kLargest) {
          wrong = "a change that makes the document 4 GiB or more";
          break;
        }
        d.lines.reserveFor(step.text);
        if (!d.doc.edit(begin, end, step.text)) throw std::bad_alloc();
        d.lines.edit(begin, end, step.text.size());
        // The pieces sent are a record the next delta goes from: one that
        // cannot be kept is let go, and the next delta is whole.
        try {
          const vek::Document::Change c = d.doc.lastChange().tokens;
          d.pieces.edit(c.first, c.removed, c.added,
                        [&](std::size_t i) { return pieceCount(d.lines, d.doc.token(i)); });
        } catch (const std::bad_alloc&) {
          d.pieces = SentPieces();
          d.resultId.clear();
        }
        // A whole text brings a document out of step back into it.
        if (!step.range) d.outOfStep = false;
      }
    } catch (const std::bad_alloc&) {
      wrong = "a change the memory could not hold";
    }
  } else if (wrong.empty()) {
    wrong = "a change to a document out of step";
  }
  if (!wrong.empty()) {
    loseStep(d);
    out.push_back(logError(uri + ": " + wrong + kOutOfStep));
  }
}

void Server::State::replace(const std::string& uri, Open& d, const std::string& text,
                            std::vector<std::string>& out) {
  const std::size_t oldSize = d.doc.size();
  const char* wrong = nullptr;
  try {
    if (text.size() > kLargest) {
      wrong = "a change that makes the document 4 GiB or more";
    } else {
      vek::Result<vek::Document> empty = vek::Document::make("");
      if (!empty) throw std::bad_alloc();
      d.doc = std::move(empty.value());
      d.lines.edit(0, oldSize, 0);
      d.pieces = SentPieces();
      d.resultId.clear();
      d.outOfStep = true;  // until the new text is in
      vek::Result<vek::Document> made = vek::Document::make(text);
      if (!made) throw std::bad_alloc();
      d.lines.reserveFor(text);
      d.doc = std::move(made.value());
      d.lines.edit(0, 0, d.doc.size());
      d.outOfStep = false;
    }
  } catch (const std::bad_alloc&) {
    wrong = "a change the memory could not hold";
  }
  if (wrong != nullptr) {
    loseStep(d);
    out.push_back(logError(uri + ": " + wrong + kOutOfStep));
  }
}

json Server::State::hover(dom::element params) {
  Open& d = document(params);
  const std::size_t at = offsetOf(d, member(params, "position"));
  const std::size_t i = d.doc.tokenAfter(at);
  if (i == d.doc.tokenCount()) return nullptr;
  const vek::Token t = d.doc.token(i);
  if (at < t.span.begin) return nullptr;
  std::string value;
  if (t.candidate()) {
    vek::Classification c = d.doc.classifyToken(i);
    value = c ? c.value().root().text() : std::string(c.error().message());
  } else if ((t.kind == vek::TokenKind::Open && t.depth == 0) ||
             (t.kind == vek::TokenKind::Close && t.depth == 1)) {
    // The top-level expression the parenthesis opens or closes, placed as
    // vek-check places things: lines from 1, columns in bytes from 1.
    const vek::Expressions& list = d.doc.expressions();
    if (list.size() == 0) return nullptr;
    std::size_t lo = 0, hi = list.size();
    while (hi - lo > 1) {
      std::size_t mid = (lo + hi) / 2;
      (list.span(mid).begin <= at ? lo : hi) = mid;
    }
    const vek::Span s = list.span(lo);
    value = "expression " + std::to_string(lo + 1) + ", from " + std::to_string(s.line) + ":" +
            std::to_string(s.column) + " to " + std::to_string(s.end_line) + ":" +
            std::to_string(s.end_column) + " (lines and byte columns as vek-check counts them)";
  } else {
    return nullptr;
  }
  return {{"contents", {{"kind", "plaintext"}, {"value", value}}},
          {"range", range(d, t.span.begin, t.span.end)}};
}

// The definitions, each a child of its top-level expression: a candidate
// the library gives a definition's value, named by its name, of kind
// Variable, its declared type its detail; the expression named by its first
// word. An expression with no definition is no symbol.
std::string Server::State::symbols(dom::element params) {
  Open& d = document(params);
  JsonOut out;
  auto place = [&](std::size_t offset) {
    Position p = d.lines.positionOf(offset, encoding);
    out.position(p.line, p.character);
  };
  auto range = [&](std::size_t begin, std::size_t end) {
    out.raw("{\"start\":");
    place(begin);
    out.raw(",\"end\":");
    place(end);
    out.raw("}");
  };
  out.raw("[");
  bool firstSymbol = true;
  // The top-level expression being read: its "(", its name, its children.
  struct Top {
    std::size_t open = 0, nameBegin = 0, nameEnd = 0;
    JsonOut children;
    bool any = false, named = false;
  } top;
  bool inside = false;
  auto close = [&](std::size_t end) {
    inside = false;
    if (!top.any) return;
    std::string name(top.nameEnd - top.nameBegin, '\0');
    d.doc.copySource(top.nameBegin, name.size(), name.data());
    out.raw(firstSymbol ? "{\"name\":" : ",{\"name\":").string(top.named ? name : "(");
    out.raw(",\"kind\":12,\"range\":");
    range(top.open, end);
    out.raw(",\"selectionRange\":");
    range(top.nameBegin, top.nameEnd);
    out.raw(",\"children\":[").raw(top.children.text()).raw("]}");
    firstSymbol = false;
  };
  eachToken(d.doc, 0, d.doc.tokenCount(), [&](std::size_t i, const vek::Token& t) {
    if (inside && t.depth <= 0) close(t.span.begin);
    if (t.kind == vek::TokenKind::Open && t.depth == 0) {
      inside = true;
      top = Top{};
      top.open = top.nameBegin = t.span.begin;
      top.nameEnd = t.span.end;
      return;
    }
    if (!inside) return;
    if (t.kind == vek::TokenKind::Close && t.depth == 1) {
      close(t.span.end);
      return;
    }
    if (!top.named && t.depth == 1 && t.kind != vek::TokenKind::Open) {
      // The first word names the expression.
      if (t.kind == vek::TokenKind::Name || t.kind == vek::TokenKind::Literal) {
        top.nameBegin = t.span.begin;
        top.nameEnd = t.span.end;
        top.named = true;
      }
    }
    const std::optional<vek::Value> definition = definitionOf(d.doc, d.lines, i, t);
    if (!definition) return;
    const vek::ValueRef v = definition->root();
    std::swap(out, top.children);
    out.raw(top.any ? ",{\"name\":" : "{\"name\":").string(v.name());
    out.raw(",\"detail\":").string(vek::typeName(*v.declared())).raw(",\"kind\":13");
    for (const char* key : {",\"range\":", ",\"selectionRange\":"}) {
      out.raw(key);
      range(t.span.begin, t.span.end);
    }
    out.raw("}");
    std::swap(out, top.children);
    top.any = true;
  });
  if (inside) close(d.doc.size());
  out.raw("]");
  return std::move(out.text());
}

std::string Server::State::folding(dom::element params) {
  Open& d = document(params);
  JsonOut out;
  out.raw("[");
  bool first = true;
  // The document's lines are the protocol's when no lone "\r" ends one.
  const bool same = d.lines.lineCount() == d.doc.lineCount();
  for (const vek::Expression& e : d.doc.expressions()) {
    if (same && e.span.line == e.span.end_line) continue;  // (else a lone "\r" may break it)
    const std::size_t a = same ? e.span.line - 1 : d.lines.positionOf(e.span.begin, encoding).line;
    const std::size_t b =
        same ? e.span.end_line - 1 : d.lines.positionOf(e.span.end - 1, encoding).line;
    if (a == b) continue;
    out.raw(first ? "{\"startLine\":" : ",{\"startLine\":");
    out.number(a).raw(",\"endLine\":").number(b).raw("}");
    first = false;
  }
  out.raw("]");
  return std::move(out.text());
}

// The semantic tokens of tokens [from, to), five numbers a piece as the
// protocol has them, written to `out` with commas between; each placed after
// the one before it: the first after the piece before token `from` when
// `chained`, else after the text's start. Returns the pieces written; with
// `counts`, each token's count is put there.
std::size_t Server::State::semantic(Open& d, std::size_t from, std::size_t to, bool chained,
                                    JsonOut& out, std::vector<std::uint32_t>* counts) const {
  Position last{0, 0};
  // The piece before: the last of the nearest token before `from` that has one.
  for (std::size_t i = chained ? from : 0; i-- > 0;) {
    bool found = false;
    const bool afterOpen = i > 0 && d.doc.token(i - 1).kind == vek::TokenKind::Open;
    piecesOf(d.lines, d.doc.token(i), afterOpen,
             [&](std::size_t begin, std::size_t, std::uint32_t, std::uint32_t) {
               last = d.lines.positionOf(begin, encoding);
               found = true;
             });
    if (found) break;
  }
  std::size_t pieces = 0;
  auto emit = [&](std::size_t begin, std::size_t end, std::uint32_t type, std::uint32_t mods) {
    Position p = d.lines.positionOf(begin, encoding);
    Position q = d.lines.positionOf(end, encoding);
    std::size_t line = p.line - last.line;
    if (pieces++ > 0) out.raw(",");
    out.number(line).raw(",").number(line == 0 ? p.character - last.character : p.character);
    out.raw(",").number(q.character - p.character).raw(",").number(type).raw(",").number(mods);
    last = p;
  };
  bool afterOpen = from > 0 && d.doc.token(from - 1).kind == vek::TokenKind::Open;
  eachToken(d.doc, from, to, [&](std::size_t, const vek::Token& t) {
    const std::size_t before = pieces;
    piecesOf(d.lines, t, afterOpen, emit);
    if (counts != nullptr) counts->push_back(static_cast<std::uint32_t>(pieces - before));
    afterOpen = t.kind == vek::TokenKind::Open;
  });
  return pieces;
}

std::string Server::State::semanticFull(dom::element params) {
  Open& d = document(params);
  d.resultId = std::to_string(++results);
  JsonOut out;
  out.raw("{\"resultId\":").string(d.resultId).raw(",\"data\":[");
  std::vector<std::uint32_t> counts;
  counts.reserve(d.doc.tokenCount());
  semantic(d, 0, d.doc.tokenCount(), false, out, &counts);
  out.raw("]}");
  d.pieces.sent(std::move(counts));
  return std::move(out.text());
}

std::string Server::State::semanticDelta(dom::element params) {
  Open& d = document(params);
  std::string_view previous = stringOf(member(params, "previousResultId"), "previousResultId");
  if (previous != d.resultId || !d.pieces.known()) return semanticFull(params);
  // The tokens changed since, and those after them up to one that makes a
  // piece, whose first piece is placed after theirs.
  const SentPieces::Changed c = d.pieces.changed();
  d.resultId = std::to_string(++results);
  JsonOut out;
  out.raw("{\"resultId\":").string(d.resultId).raw(",\"edits\":[");
  if (c.any) {
    std::size_t to = c.to, next = 0;
    for (; to < d.doc.tokenCount() && next == 0; ++to) {
      next = pieceCount(d.lines, d.doc.token(to));
    }
    std::size_t resent = 0;
    for (std::size_t i = c.to; i < to; ++i) resent += pieceCount(d.lines, d.doc.token(i));
    out.raw("{\"start\":").number(5 * c.before);
    out.raw(",\"deleteCount\":").number(5 * (d.pieces.sentTotal() - c.before - (c.after - resent)));
    out.raw(",\"data\":[");
    semantic(d, c.from, to, true, out, nullptr);
    out.raw("]}");
  }
  out.raw("]}");
  d.pieces.sentChanges();
  return std::move(out.text());
}

std::string Server::State::semanticRange(dom::element params) {
  Open& d = document(params);
  dom::element r = member(params, "range");
  const std::size_t from = offsetOf(d, member(r, "start"));
  const std::size_t to = std::max(from, offsetOf(d, member(r, "end")));
  // The tokens that reach into the range.
  const std::size_t first = d.doc.tokenAfter(from);
  std::size_t last = first;
  while (last < d.doc.tokenCount() && d.doc.token(last).span.begin < to) ++last;
  JsonOut out;
  out.raw("{\"data\":[");
  semantic(d, first, last, false, out, nullptr);
  out.raw("]}");
  return std::move(out.text());
}

// The most levels a selection range answers with.
constexpr std::size_t kSelectionLevels = 256;

// For each position, the token under it, then each expression around it,
// outward (the innermost kSelectionLevels of them): the parentheses open
// around it found by walking back from it, and where each closes by walking
// on, so that a position costs the expressions around it, not the text.
json Server::State::selection(dom::element params) {
  Open& d = document(params);
  const std::size_t count = d.doc.tokenCount();
  dom::array positions;
  if (member(params, "positions").get(positions) != simdjson::SUCCESS) {
    badParams("positions is no array");
  }
  json out = json::array();
  for (dom::element p : positions) {
    const std::size_t at = offsetOf(d, p);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    const std::size_t k = d.doc.tokenAfter(at);
    const bool under = k < count && d.doc.token(k).span.begin <= at;
    if (under) ranges.emplace_back(d.doc.token(k).span.begin, d.doc.token(k).span.end);
    // The depth at the position: a "(" under it is around it.
    std::int64_t depth = 0;
    std::size_t back = k;  // tokens before this are before the position
    if (under) {
      const vek::Token t = d.doc.token(k);
      depth = t.depth + (t.kind == vek::TokenKind::Open ? 1 : 0);
      back = t.kind == vek::TokenKind::Open ? k + 1 : k;
    } else if (k < count) {
      depth = d.doc.token(k).depth;
    } else if (k > 0) {
      const vek::Token t = d.doc.token(k - 1);
      depth = t.depth + (t.kind == vek::TokenKind::Open) - (t.kind == vek::TokenKind::Close);
    }
    // The "(" of each level around, innermost first: the last one before
    // the position at the depth the level stands on.
    std::vector<std::pair<std::size_t, std::int64_t>> opens;  // place, the depth inside it
    // The innermost levels alone: a chain as deep as the text would be
    // nested as deep in the answer, past what a JSON reader takes.
    const std::size_t most = kSelectionLevels - ranges.size();
    for (std::size_t i = back; i-- > 0 && depth > 0 && opens.size() < most;) {
      const vek::Token t = d.doc.token(i);
      if (t.kind == vek::TokenKind::Open && t.depth == depth - 1) {
        opens.emplace_back(t.span.begin, depth);
        --depth;
      }
    }
    // Where each closes: the first ")" after the position that takes the
    // depth back out of it.
    std::vector<std::size_t> ends(opens.size(), d.doc.size());
    std::size_t level = 0;
    for (std::size_t i = back; i < count && level < opens.size(); ++i) {
      const vek::Token t = d.doc.token(i);
      if (t.kind == vek::TokenKind::Close && t.depth == opens[level].second) {
        ends[level++] = t.span.end;
      }
    }
    for (std::size_t q = 0; q < opens.size(); ++q) ranges.emplace_back(opens[q].first, ends[q]);
    if (ranges.empty()) ranges.emplace_back(at, at);
    // Each bound's position, worked out in order along the text.
    std::vector<std::size_t> bounds;
    for (const auto& r : ranges) bounds.insert(bounds.end(), {r.first, r.second});
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::vector<json> places;
    places.reserve(bounds.size());
    for (std::size_t b : bounds) places.push_back(position(d, b));
    auto place = [&](std::size_t offset) {
      auto q = std::lower_bound(bounds.begin(), bounds.end(), offset) - bounds.begin();
      return places[static_cast<std::size_t>(q)];
    };
    json range = nullptr;
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
      json here = {{"range", {{"start", place(r->first)}, {"end", place(r->second)}}}};
      if (!range.is_null()) here["parent"] = std::move(range);
      range = std::move(here);
    }
    out.push_back(std::move(range));
  }
  return out;
}

std::string Server::State::complete(dom::element params) {
  Open& d = document(params);
  return completion(d.doc, d.lines, encoding, offsetOf(d, member(params, "position")));
}

// The quick fixes over the range, unless the client asks for other kinds
// alone.
std::string Server::State::codeActions(dom::element params) {
  Open& d = document(params);
  dom::element r = member(params, "range");
  const std::size_t from = offsetOf(d, member(r, "start"));
  const std::size_t to = std::max(from, offsetOf(d, member(r, "end")));
  if (auto context = optionalMember(params, "context")) {
    dom::array only;
    if (auto o = optionalMember(*context, "only"); o && o->get(only) == simdjson::SUCCESS) {
      bool wanted = false;
      for (dom::element kind : only) {
        std::string_view k;
        // "quickfix", or the empty kind, which holds every other.
        wanted = wanted || (kind.get(k) == simdjson::SUCCESS && (k.empty() || k == "quickfix"));
      }
      if (!wanted) return "[]";
    }
  }
  const std::string_view uri = stringOf(member(member(params, "textDocument"), "uri"), "uri");
  return quickFixes(uri, d.doc, d.lines, encoding, from, to);
}

// Every open document in step, in the order of their URIs, the first
// kMostSymbols definitions that match.
std::string Server::State::workspaceSymbols(dom::element params) {
  const std::string_view query = stringOf(member(params, "query"), "query");
  JsonOut out;
  out.raw("[");
  std::size_t written = 0;
  for (const auto& [uri, d] : docs) {
    if (d->outOfStep) continue;
    definitions(uri, d->doc, d->lines, encoding, query, kMostSymbols, out, written);
    if (written == kMostSymbols) break;
  }
  out.raw("]");
  return std::move(out.text());
}

Server::Server() : state_(std::make_unique<State>()) {}
Server::~Server() = default;

namespace {

// The value of the four hexadecimal digits at `p`, or -1.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = static_cast<unsigned char>(p[i]);
    const int lower = c | 0x20;  // of a letter
    const int digit = c >= '0' && c <= '9'           ? c - '0'
                      : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                     : -1;
    if (digit < 0) return -1;
    value = value << 4 | digit;
  }
  return value;
}

// Rewrites in place each \u escape in `text` of a surrogate that is not
// half of a pair as \ufffd, of the same six bytes: the parser refuses a
// message with one, and a lone surrogate is no character, as a byte that
// begins no whole UTF-8 character is none. Every backslash outside an
// escape begins one, so escapes are found from the start.
void mendSurrogates(char* text, std::size_t size) {
  char* const end = text + size;
  const std::string_view all(text, size);
  for (std::size_t at = 0;;) {
    // The next "\u": an escape where the run of backslashes it ends is odd
    // (before it, each pair is an escaped backslash).
    at = vektool::findPair(all, at, '\\', 'u');
    if (at == std::string_view::npos) return;
    std::size_t run = 1;
    while (run <= at && text[at - run] == '\\') ++run;
    char* p = text + at;
    if (run % 2 == 0) {
      at += 2;
      continue;
    }
    const std::size_t left = static_cast<std::size_t>(end - p);
    const int unit = left >= 6 ? hex4(p + 2) : -1;
    if (unit < 0xD800 || unit > 0xDFFF) {
      // Past the escape: the backslash and the "u", or all six.
      at += unit < 0 ? 2 : 6;
      continue;
    }
    if (unit < 0xDC00 && left >= 12 && p[6] == '\\' && p[7] == 'u') {
      const int low = hex4(p + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        at += 12;
        continue;
      }
    }
    static constexpr char kReplacement[] = {'\\', 'u', 'f', 'f', 'f', 'd'};
    std::memcpy(p, kReplacement, sizeof kReplacement);
    at += sizeof kReplacement;
  }
}

}  // namespace

void Server::noteCancel(std::string_view body) {
  // "$/" may be written "$\/" or escaped: the name's rest is looked for.
  static constexpr std::string_view kRest = "cancelRequest";
  bool named = false;
  // Looked for by its "lR", rare in a program's text.
  for (std::size_t at = 0; !named;) {
    at = vektool::findPair(body, at, 'l', 'R');
    if (at == std::string_view::npos) return;
    named = at >= 5 && body.substr(at - 5).starts_with(kRest);
    ++at;
  }
  simdjson::padded_string padded(body);
  mendSurrogates(padded.data(), padded.size());
  dom::element message;
  if (state_->parser.parse(padded).get(message) != simdjson::SUCCESS) return;
  auto method = optionalMember(message, "method");
  std::string_view name;
  if (!method || method->get(name) != simdjson::SUCCESS || name != "$/cancelRequest") return;
  auto params = optionalMember(message, "params");
  if (!params) return;
  auto id = optionalMember(*params, "id");
  if (!id) return;
  if (std::optional<json> j = idOf(*id)) ++state_->cancelled[dump(*j)].noted;
}

std::vector<std::string> Server::handle(std::string_view body) {
  return handle(Body(body, simdjson::SIMDJSON_PADDING));
}

std::vector<std::string> Server::handle(Body&& body) {
  State& s = *state_;
  std::vector<std::string> out;
  // The parser reads past the end: room for it, in place.
  const std::size_t length = body.size();
  mendSurrogates(body.data(), length);
  static_assert(MessageReader::kRoomAfter >= simdjson::SIMDJSON_PADDING);
  body.reserve(length + simdjson::SIMDJSON_PADDING);
  std::memset(body.data() + length, ' ', simdjson::SIMDJSON_PADDING);
  // A large document's text is unescaped once, into a block of its own.
  std::size_t parsedLength = length;
  // Where the memory cannot hold the text's block, the message is parsed
  // whole, and its parse tells of the memory if it cannot either.
  std::optional<Body> taken;
  try {
    if (length > kLargeMessage) taken = takeOpenText(body, parsedLength);
  } catch (const std::bad_alloc&) {
    taken.reset();
  }
  dom::element message;
  const simdjson::error_code parsed = s.parser.parse(body.data(), parsedLength, false).get(message);
  if (parsed == simdjson::MEMALLOC) {
    // Which message it was is not known: it may have changed any document,
    // so each is out of step until its whole text comes; the client is told
    // as of a failure of no request.
    s.parser = dom::parser();
    out.push_back(failure(nullptr, kInternalError, "the memory could not hold a message"));
    for (auto& [uri, d] : s.docs) {
      if (d->outOfStep) continue;
      s.loseStep(*d);
      out.push_back(logError(uri + ": a message the memory could not hold" + kOutOfStep));
      out.push_back(s.diagnostics(uri, *d));
    }
    return out;
  }
  if (parsed != simdjson::SUCCESS || message.type() != dom::element_type::OBJECT) {
    out.push_back(failure(nullptr, kParseError, "the message is no JSON object"));
    return out;
  }
  auto methodField = optionalMember(message, "method");
  auto idField = optionalMember(message, "id");
  std::string_view method;
  if (!methodField || methodField->get(method) != simdjson::SUCCESS) {
    // A response to a request of ours (there are none), or nonsense.
    if (idField && !optionalMember(message, "result") && !optionalMember(message, "error")) {
      out.push_back(failure(idOf(*idField).value_or(nullptr), kInvalidRequest, "no method"));
    }
    return out;
  }
  dom::element params = optionalMember(message, "params").value_or(s.emptyObject);
  if (method == "$/cancelRequest") {
    // Noted as it was read, and handled now: every request before it is
    // answered, and it counts for none after it.
    std::optional<dom::element> named = optionalMember(params, "id");
    std::optional<json> j = named ? idOf(*named) : std::nullopt;
    if (auto c = j ? s.cancelled.find(dump(*j)) : s.cancelled.end(); c != s.cancelled.end()) {
      if (c->second.taken > 0) --c->second.taken;
      if (--c->second.noted == 0) s.cancelled.erase(c);
    }
  }
  const bool request = idField.has_value();
  json id = nullptr;
  if (request) {
    std::optional<json> given = idOf(*idField);
    if (!given) {
      out.push_back(failure(nullptr, kInvalidRequest, "an id that is no number or string"));
      return out;
    }
    id = *given;
  }
  if (method == "exit") {
    exited_ = true;
    return out;
  }
  try {
    if (!request) {
      // Notifications: before initialize, and after shutdown, only exit counts.
      if (!s.initialized || shutdown_) return out;
      if (method == "textDocument/didOpen") {
        dom::element doc = member(params, "textDocument");
        std::string uri(stringOf(member(doc, "uri"), "uri"));
        std::string_view text = stringOf(member(doc, "text"), "text");
        if (taken) text = taken->view();
        if (text.size() > kLargest) throw Refused{kInvalidParams, "a document past 4 GiB"};
        std::int64_t version = 0;
        if (auto v = optionalMember(doc, "version"); v && v->get(version) != simdjson::SUCCESS) {
          version = 0;
        }
        s.docs.erase(uri);
        // A text the memory cannot hold opens out of step, empty, until its
        // whole text comes again.
        std::unique_ptr<Open> opened;
        bool lost = false;
        try {
          // A large message's memory goes before the document is made, its
          // text taken out of it.
          std::string held;
          if (taken) {
            s.letGo(body);
          } else if (length > kLargeMessage) {
            held.assign(text);
            text = held;
            s.letGo(body);
          }
          vek::Result<vek::Document> made = vek::Document::make(text);
          if (!made) throw std::bad_alloc();
          std::string().swap(held);
          taken.reset();
          opened = std::make_unique<Open>(std::move(made.value()), s.lineBreaks, version);
        } catch (const std::bad_alloc&) {
          lost = true;
          s.letGo(body);
          vek::Result<vek::Document> empty = vek::Document::make("");
          if (!empty) throw;
          opened = std::make_unique<Open>(std::move(empty.value()), s.lineBreaks, version);
        }
        Open& d = *s.docs.emplace(uri, std::move(opened)).first->second;
        d.outOfStep = lost;
        if (lost) out.push_back(logError(uri + ": a text the memory could not hold" + kOutOfStep));
        out.push_back(s.diagnostics(uri, d));
      } else if (method == "textDocument/didChange") {
        std::string uri(stringOf(member(member(params, "textDocument"), "uri"), "uri"));
        auto it = s.docs.find(uri);
        if (it == s.docs.end()) badParams("no open document " + uri);
        Open& d = *it->second;
        std::int64_t version = 0;
        if (auto v = optionalMember(member(params, "textDocument"), "version");
            v && v->get(version) == simdjson::SUCCESS) {
          d.version = version;
        }
        dom::array changes;
        if (member(params, "contentChanges").get(changes) != simdjson::SUCCESS) {
          badParams("contentChanges is no array");
        }
        // A large whole text alone: copied out of the message, whose memory
        // goes, and made afresh once the old document is let go, so that one
        // is held at a time.
        std::string_view whole;
        if (dom::element only; length > kLargeMessage && changes.size() == 1 &&
                               changes.at(0).get(only) == simdjson::SUCCESS &&
                               !optionalMember(only, "range") && optionalMember(only, "text") &&
                               only["text"].get(whole) == simdjson::SUCCESS) {
          std::string text(whole);
          s.letGo(body);
          s.replace(uri, d, text, out);
        } else {
          s.change(uri, d, changes, out);
        }
        out.push_back(s.diagnostics(uri, d));
      } else if (method == "textDocument/didClose") {
        std::string uri(stringOf(member(member(params, "textDocument"), "uri"), "uri"));
        if (s.docs.erase(uri) > 0) {
          out.push_back(notification("textDocument/publishDiagnostics",
                                     {{"uri", uri}, {"diagnostics", json::array()}}));
        }
      }
      return out;  // any other notification is let be
    }
    // Requests.
    // Cancelled by a cancellation noted after it, not yet handled nor taken.
    if (auto c = s.cancelled.find(dump(id));
        c != s.cancelled.end() && c->second.taken < c->second.noted) {
      ++c->second.taken;
      out.push_back(failure(id, kCancelled, "the request was cancelled"));
      return out;
    }
    if (method == "initialize") {
      if (s.initialized) throw Refused{kInvalidRequest, "the server is initialized already"};
      out.push_back(response(id, s.initialize(params)));
      return out;
    }
    if (!s.initialized) throw Refused{kNotInitialized, "the server is not initialized yet"};
    if (shutdown_) throw Refused{kInvalidRequest, "the server is shut down"};
    if (method == "shutdown") {
      shutdown_ = true;
      out.push_back(response(id, nullptr));
    } else if (method == "textDocument/hover") {
      out.push_back(response(id, s.hover(params)));
    } else if (method == "textDocument/documentSymbol") {
      out.push_back(rawResponse(id, s.symbols(params)));
    } else if (method == "textDocument/semanticTokens/full") {
      out.push_back(rawResponse(id, s.semanticFull(params)));
    } else if (method == "textDocument/semanticTokens/full/delta") {
      out.push_back(rawResponse(id, s.semanticDelta(params)));
    } else if (method == "textDocument/semanticTokens/range") {
      out.push_back(rawResponse(id, s.semanticRange(params)));
    } else if (method == "textDocument/selectionRange") {
      out.push_back(response(id, s.selection(params)));
    } else if (method == "textDocument/foldingRange") {
      out.push_back(rawResponse(id, s.folding(params)));
    } else if (method == "textDocument/completion") {
      out.push_back(rawResponse(id, s.complete(params)));
    } else if (method == "textDocument/codeAction") {
      out.push_back(rawResponse(id, s.codeActions(params)));
    } else if (method == "workspace/symbol") {
      out.push_back(rawResponse(id, s.workspaceSymbols(params)));
    } else {
      throw Refused{kMethodNotFound, "no method " + std::string(method)};
    }
  } catch (const Refused& r) {
    out.push_back(request ? failure(id, r.code, r.message)
                          : logError(std::string(method) + ": " + r.message));
  } catch (const std::exception& e) {
    out.push_back(request ? failure(id, kInternalError, e.what())
                          : logError(std::string(method) + ": " + e.what()));
  }
  return out;
}

}  // namespace veklsp
