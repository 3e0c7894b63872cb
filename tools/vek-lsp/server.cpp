// The language server's dispatch: requests read with simdjson (a 10 MB
// document arrives as one JSON string), answers built with nlohmann's json,
// and everything it knows of vek from the library: the document's edits,
// the tokens inside expressions, their values and the diagnostics.
#include "server.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "analysis.hpp"
#include "embed/detail/lex.hpp"
#include "embed/vek.hpp"
#include "global/util.hpp"
#include "json_out.hpp"
#include "text.hpp"
#include "vek/version.h"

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
std::string rawResponse(const json& id, const std::string& result) {
  std::string out = "{\"jsonrpc\":\"2.0\",\"id\":" + dump(id) + ",\"result\":";
  out.reserve(out.size() + result.size() + 1);
  out += result;
  out += '}';
  return out;
}

std::string failure(const json& id, int code, const std::string& message) {
  return dump(
      json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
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

// An open document: the server's analysis of it and the library's
// document, made when its expressions are first asked for; edits keep both
// up to date.
struct Open {
  std::optional<vek::Document> doc;
  Analysis a;
  std::int64_t version = 0;
  // The semantic tokens last sent, for a delta against them.
  std::string resultId;

  const Text& text() const { return a.text(); }
  const vek::Expressions& expressions() {
    if (!doc) {
      vek::Result<vek::Document> made = vek::Document::make(a.whole());
      if (!made) throw std::bad_alloc();
      doc = std::move(made.value());
    }
    return doc->expressions();
  }
};

// A message past this size gives its memory back once read.
constexpr std::size_t kLargeMessage = std::size_t{1} << 20;

// The most bytes a document may hold: places are kept in 32 bits.
constexpr std::size_t kLargest = 0xFFFFFFFFu;

}  // namespace

struct Server::State {
  dom::parser parser;
  // What a message without params is read as.
  dom::parser emptyParser;
  dom::element emptyObject = emptyParser.parse(simdjson::padded_string(std::string_view("{}")));
  bool initialized = false;
  Encoding encoding = Encoding::Utf16;
  std::map<std::string, Open, std::less<>> docs;
  // The cancellations noted and not yet handled, by the id each names (as
  // its JSON text): how many, and how many of the first of them a request
  // has been answered by. Each is let go of when it is handled, for by then
  // every request before it is answered.
  struct Cancels {
    std::size_t noted = 0, taken = 0;
  };
  std::map<std::string, Cancels, std::less<>> cancelled;

  json position(const Open& d, std::size_t offset) const {
    Position p = d.text().positionOf(offset, encoding);
    return {{"line", p.line}, {"character", p.character}};
  }
  json range(const Open& d, std::size_t begin, std::size_t end) const {
    return {{"start", position(d, begin)}, {"end", position(d, end)}};
  }
  std::size_t offsetOf(const Open& d, dom::element position) const {
    Position p{countOf(member(position, "line"), "line"),
               countOf(member(position, "character"), "character")};
    return d.text().offsetOf(p, encoding);
  }

  Open& document(dom::element params) {
    std::string_view uri = stringOf(member(member(params, "textDocument"), "uri"), "uri");
    auto it = docs.find(uri);
    if (it == docs.end()) badParams("no open document " + std::string(uri));
    return it->second;
  }

  json initialize(dom::element params);
  std::string diagnostics(const std::string& uri, Open& d);
  json hover(dom::element params);
  std::string symbols(dom::element params);
  std::string folding(dom::element params);
  std::size_t semantic(Open& d, std::size_t from, std::size_t to, bool chained, JsonOut& out,
                       std::size_t* front) const;
  std::string semanticFull(dom::element params);
  std::string semanticDelta(dom::element params);
  std::string semanticRange(dom::element params);
  json selection(dom::element params);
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
  initialized = true;
  return {{"capabilities",
           {{"positionEncoding", encodingName(encoding)},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
            {"hoverProvider", true},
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
  // Written straight into its text: a document may have as many as tokens.
  JsonOut out;
  out.raw("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{");
  out.raw("\"uri\":").string(uri).raw(",\"version\":").integer(d.version);
  out.raw(",\"diagnostics\":[");
  bool first = true;
  auto add = [&](std::size_t begin, std::size_t end, vek::Severity severity, std::string_view m) {
    Position a = d.text().positionOf(begin, encoding);
    Position b = d.text().positionOf(end, encoding);
    out.raw(first ? "{\"range\":{\"start\":" : ",{\"range\":{\"start\":");
    out.position(a.line, a.character).raw(",\"end\":").position(b.line, b.character);
    out.raw("},\"severity\":").number(static_cast<std::uint64_t>(severity));
    out.raw(",\"source\":\"vek\",\"message\":").string(m).raw("}");
    first = false;
  };
  for (const Found& f : d.a.findings()) add(f.begin, f.end, f.severity, f.message);
  // The expression left open is the text's, and last.
  if (std::optional<std::size_t> at = d.a.leftOpen()) {
    add(*at, *at + 1, vek::Severity::Warning, vek::detail::kLeftOpen);
  }
  out.raw("]}}");
  return std::move(out.text());
}

json Server::State::hover(dom::element params) {
  Open& d = document(params);
  std::size_t at = offsetOf(d, member(params, "position"));
  std::size_t i = d.a.tokenAfter(at);
  if (i == d.a.tokenCount()) return nullptr;
  const Tok t = d.a.token(i);
  if (at < t.pos) return nullptr;
  std::string value, scratch;
  if (t.candidate()) {
    vek::Classification c = vek::detail::classifyText(d.a.bytes(t, scratch), t.kind(), t.pos);
    value = c ? c.value().root().text() : std::string(c.error().message());
  } else if ((t.kind() == vek::TokenKind::Open && t.depth() == 0) ||
             (t.kind() == vek::TokenKind::Close && t.depth() == 1)) {
    // The top-level expression the parenthesis opens or closes.
    const vek::Expressions& list = d.expressions();
    if (list.size() == 0) return nullptr;
    std::size_t lo = 0, hi = list.size();
    while (hi - lo > 1) {
      std::size_t mid = (lo + hi) / 2;
      (list.span(mid).begin <= at ? lo : hi) = mid;
    }
    vek::Span s = list.span(lo);
    Position a = d.text().positionOf(s.begin, encoding);
    Position b = d.text().positionOf(s.end, encoding);
    value = "expression " + std::to_string(lo + 1) + ", from " + std::to_string(a.line + 1) + ":" +
            std::to_string(a.character + 1) + " to " + std::to_string(b.line + 1) + ":" +
            std::to_string(b.character);
  } else {
    return nullptr;
  }
  return {{"contents", {{"kind", "plaintext"}, {"value", value}}},
          {"range", range(d, t.pos, t.end())}};
}

std::string Server::State::symbols(dom::element params) {
  Open& d = document(params);
  const Analysis& a = d.a;
  const std::size_t count = a.tokenCount();
  JsonOut out;
  std::string scratch;
  auto place = [&](std::size_t offset) {
    Position p = d.text().positionOf(offset, encoding);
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
  for (std::size_t i = 0; i < count; ++i) {
    const Tok open = a.token(i);
    if (open.kind() != vek::TokenKind::Open || open.depth() != 0) continue;
    out.raw(firstSymbol ? "{\"name\":" : ",{\"name\":");
    firstSymbol = false;
    // Named by the first token, when it is no parenthesis.
    std::size_t j = i + 1;
    Tok named = open;
    if (j < count) {
      const Tok t = a.token(j);
      if (t.depth() > 0 && t.kind() != vek::TokenKind::Open && t.kind() != vek::TokenKind::Close) {
        named = t;
      }
    }
    out.string(named.pos == open.pos ? std::string_view("(") : a.bytes(named, scratch));
    // Positions are asked for in order: each goes on from the one before.
    out.raw(",\"kind\":12,\"range\":{\"start\":");
    place(open.pos);
    const Position nameStart = d.text().positionOf(named.pos, encoding);
    const Position nameEnd = d.text().positionOf(named.end(), encoding);
    std::string children;
    std::size_t end = a.text().size();
    {
      JsonOut kids;
      bool firstChild = true;
      for (; j < count; ++j) {
        const Tok t = a.token(j);
        if (t.depth() <= 0) {
          end = t.pos;
          break;
        }
        if (t.kind() == vek::TokenKind::Close && t.depth() == 1) {
          end = t.end();
          break;
        }
        if (t.kind() != vek::TokenKind::Literal) continue;
        std::string_view text = a.bytes(t, scratch);
        if (text.find(':') == std::string_view::npos) continue;
        vek::Classification c = vek::detail::classifyText(text, t.kind(), t.pos);
        if (!c || c.value().kind() != vek::TVDef) continue;
        vek::ValueRef v = c.value().root();
        std::swap(out, kids);
        out.raw(firstChild ? "{\"name\":" : ",{\"name\":").string(v.name());
        out.raw(",\"detail\":").string(vek::typeName(*v.declared())).raw(",\"kind\":13");
        for (const char* key : {",\"range\":", ",\"selectionRange\":"}) {
          out.raw(key);
          range(t.pos, t.end());
        }
        out.raw("}");
        std::swap(out, kids);
        firstChild = false;
      }
      children = std::move(kids.text());
    }
    out.raw(",\"end\":");
    place(end);
    out.raw("},\"selectionRange\":{\"start\":").position(nameStart.line, nameStart.character);
    out.raw(",\"end\":").position(nameEnd.line, nameEnd.character).raw("}");
    out.raw(",\"children\":[").raw(children).raw("]}");
    i = j;
  }
  out.raw("]");
  return std::move(out.text());
}

std::string Server::State::folding(dom::element params) {
  Open& d = document(params);
  JsonOut out;
  out.raw("[");
  bool first = true;
  for (const vek::Expression& e : d.expressions()) {
    if (e.span.line == e.span.end_line) continue;
    out.raw(first ? "{\"startLine\":" : ",{\"startLine\":");
    out.number(d.text().positionOf(e.span.begin, encoding).line);
    out.raw(",\"endLine\":").number(d.text().positionOf(e.span.end - 1, encoding).line).raw("}");
    first = false;
  }
  out.raw("]");
  return std::move(out.text());
}

// The semantic tokens of tokens [from, to), five numbers a piece as the
// protocol has them, written to `out` with commas between; each placed after
// the one before it: the first after the piece before token `from` when
// `chained`, else after the text's start. Returns the pieces written; when
// `front` is given, it is told how many lie before the token gap.
std::size_t Server::State::semantic(Open& d, std::size_t from, std::size_t to, bool chained,
                                    JsonOut& out, std::size_t* front) const {
  const Analysis& a = d.a;
  std::string scratch;
  Position last{0, 0};
  // The piece before: the last of the nearest token before `from` that has one.
  for (std::size_t i = chained ? from : 0; i-- > 0;) {
    bool found = false;
    piecesOf(a.text(), a.token(i), i > 0 && a.token(i - 1).kind() == vek::TokenKind::Open, scratch,
             [&](std::size_t begin, std::size_t, std::uint32_t, std::uint32_t) {
               last = d.text().positionOf(begin, encoding);
               found = true;
             });
    if (found) break;
  }
  std::size_t pieces = 0;
  auto emit = [&](std::size_t begin, std::size_t end, std::uint32_t type, std::uint32_t mods) {
    Position p = d.text().positionOf(begin, encoding);
    Position q = d.text().positionOf(end, encoding);
    std::size_t line = p.line - last.line;
    if (pieces++ > 0) out.raw(",");
    out.number(line).raw(",").number(line == 0 ? p.character - last.character : p.character);
    out.raw(",").number(q.character - p.character).raw(",").number(type).raw(",").number(mods);
    last = p;
  };
  bool afterOpen = from > 0 && a.token(from - 1).kind() == vek::TokenKind::Open;
  for (std::size_t i = from; i < to; ++i) {
    if (front && i == a.gap()) *front = pieces;
    const Tok t = a.token(i);
    const std::size_t before = pieces;
    piecesOf(a.text(), t, afterOpen, scratch, emit);
    // Sent whole: each token keeps its count, for the edits to come.
    if (front) d.a.sentPiecesOf(i, pieces - before);
    afterOpen = t.kind() == vek::TokenKind::Open;
  }
  if (front && to == a.gap()) *front = pieces;
  return pieces;
}

std::string Server::State::semanticFull(dom::element params) {
  Open& d = document(params);
  std::size_t front = 0;
  d.resultId = std::to_string(++results);
  JsonOut out;
  out.raw("{\"resultId\":").string(d.resultId).raw(",\"data\":[");
  std::size_t pieces = semantic(d, 0, d.a.tokenCount(), false, out, &front);
  out.raw("]}");
  d.a.sent(pieces, front);
  return std::move(out.text());
}

std::string Server::State::semanticDelta(dom::element params) {
  Open& d = document(params);
  std::string_view previous = stringOf(member(params, "previousResultId"), "previousResultId");
  if (previous != d.resultId || !d.a.piecesKnown()) return semanticFull(params);
  // The tokens changed since, and the one after them, whose first piece is
  // placed after theirs.
  const Changed c = d.a.changed();
  d.resultId = std::to_string(++results);
  JsonOut out;
  out.raw("{\"resultId\":").string(d.resultId).raw(",\"edits\":[");
  if (c.any) {
    std::size_t to = std::min(c.to + 1, d.a.tokenCount());
    std::string scratch;
    std::size_t next = c.to < to ? pieceCount(d.text(), d.a.token(c.to), scratch) : 0;
    out.raw("{\"start\":").number(5 * c.before);
    out.raw(",\"deleteCount\":").number(5 * (d.a.sentPieces() - c.before - (c.after - next)));
    out.raw(",\"data\":[");
    semantic(d, c.from, to, true, out, nullptr);
    out.raw("]}");
  }
  out.raw("]}");
  d.a.sentChanges();
  return std::move(out.text());
}

std::string Server::State::semanticRange(dom::element params) {
  Open& d = document(params);
  dom::element r = member(params, "range");
  std::size_t from = offsetOf(d, member(r, "start"));
  std::size_t to = std::max(from, offsetOf(d, member(r, "end")));
  // The tokens that reach into the range.
  std::size_t first = d.a.tokenAfter(from);
  std::size_t last = first;
  while (last < d.a.tokenCount() && d.a.token(last).pos < to) ++last;
  JsonOut out;
  out.raw("{\"data\":[");
  semantic(d, first, last, false, out, nullptr);
  out.raw("]}");
  return std::move(out.text());
}

// The most levels a selection range answers with.
constexpr std::size_t kSelectionLevels = 256;

// For each position, the token under it, then each expression around it,
// outward (the innermost kSelectionLevels of them).
json Server::State::selection(dom::element params) {
  Open& d = document(params);
  const Analysis& a = d.a;
  const std::size_t count = a.tokenCount();
  dom::array positions;
  if (member(params, "positions").get(positions) != simdjson::SUCCESS) {
    badParams("positions is no array");
  }
  json out = json::array();
  for (dom::element p : positions) {
    std::size_t at = offsetOf(d, p);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (std::size_t k = a.tokenAfter(at); k < count && a.token(k).pos <= at) {
      ranges.emplace_back(a.token(k).pos, a.token(k).end());
    }
    // The parentheses open around the position (one under it included),
    // then where each closes, innermost first.
    std::vector<std::size_t> opens;
    std::size_t i = 0;
    for (; i < count && a.token(i).pos <= at; ++i) {
      const Tok t = a.token(i);
      if (t.kind() == vek::TokenKind::Open) {
        opens.push_back(i);
      } else if (t.kind() == vek::TokenKind::Close && !opens.empty()) {
        if (at < t.end()) break;  // it closes the innermost
        opens.pop_back();
      }
    }
    std::vector<std::size_t> ends(opens.size(), a.text().size());
    std::size_t level = opens.size();
    for (std::size_t inner = 0; i < count && level > 0; ++i) {
      const vek::TokenKind kind = a.token(i).kind();
      if (kind == vek::TokenKind::Open) ++inner;
      if (kind != vek::TokenKind::Close) continue;
      if (inner > 0) {
        --inner;
      } else {
        ends[--level] = a.token(i).end();
      }
    }
    for (std::size_t k = opens.size(); k-- > 0;) {
      ranges.emplace_back(a.token(opens[k]).pos, ends[k]);
    }
    if (ranges.empty()) ranges.emplace_back(at, at);
    // The innermost levels alone: a chain as deep as the text would be
    // nested as deep in the answer, past what a JSON reader takes.
    if (ranges.size() > kSelectionLevels) ranges.resize(kSelectionLevels);
    // Each bound's position, worked out in order along the text.
    std::vector<std::size_t> bounds;
    for (const auto& r : ranges) bounds.insert(bounds.end(), {r.first, r.second});
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::vector<json> places;
    places.reserve(bounds.size());
    for (std::size_t b : bounds) places.push_back(position(d, b));
    auto place = [&](std::size_t offset) {
      auto k = std::lower_bound(bounds.begin(), bounds.end(), offset) - bounds.begin();
      return places[static_cast<std::size_t>(k)];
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
  for (char* p = text; p < end;) {
    p = static_cast<char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    if (p == nullptr) return;
    const std::size_t left = static_cast<std::size_t>(end - p);
    const int unit = left >= 6 && p[1] == 'u' ? hex4(p + 2) : -1;
    if (unit < 0xD800 || unit > 0xDFFF) {
      // Past the escape: the backslash and the byte it escapes, or all six.
      p += unit < 0 ? std::min<std::size_t>(left, 2) : 6;
      continue;
    }
    if (unit < 0xDC00 && left >= 12 && p[6] == '\\' && p[7] == 'u') {
      const int low = hex4(p + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        p += 12;
        continue;
      }
    }
    std::memcpy(p, "\\ufffd", 6);
    p += 6;
  }
}

}  // namespace

void Server::noteCancel(std::string_view body) {
  // "$/" may be written "$\/" or escaped: the name's rest is looked for.
  if (body.find("cancelRequest") == std::string_view::npos) return;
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
  std::string copy;
  copy.reserve(body.size() + simdjson::SIMDJSON_PADDING);
  copy.assign(body);
  return handle(std::move(copy));
}

std::vector<std::string> Server::handle(std::string&& body) {
  State& s = *state_;
  std::vector<std::string> out;
  // The parser reads past the end: room for it, in place.
  const std::size_t length = body.size();
  mendSurrogates(body.data(), length);
  body.append(simdjson::SIMDJSON_PADDING, ' ');
  dom::element message;
  if (s.parser.parse(body.data(), length, false).get(message) != simdjson::SUCCESS ||
      message.type() != dom::element_type::OBJECT) {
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
        if (text.size() > kLargest) throw Refused{kInvalidParams, "a document past 4 GiB"};
        std::int64_t version = 0;
        if (auto v = optionalMember(doc, "version"); v && v->get(version) != simdjson::SUCCESS) {
          version = 0;
        }
        s.docs.erase(uri);
        Text copied(text);
        // The message is read: a large one's memory goes before the document
        // is scanned, so that both are never held at once.
        if (length > kLargeMessage) {
          std::string().swap(body);
          s.parser = dom::parser();
        }
        Open& d = s.docs.emplace(uri, Open{std::nullopt, Analysis(std::move(copied)), version, {}})
                      .first->second;
        out.push_back(s.diagnostics(uri, d));
      } else if (method == "textDocument/didChange") {
        std::string uri(stringOf(member(member(params, "textDocument"), "uri"), "uri"));
        Open& d = s.document(params);
        std::int64_t version = 0;
        if (auto v = optionalMember(member(params, "textDocument"), "version");
            v && v->get(version) == simdjson::SUCCESS) {
          d.version = version;
        }
        dom::array changes;
        if (member(params, "contentChanges").get(changes) != simdjson::SUCCESS) {
          badParams("contentChanges is no array");
        }
        for (dom::element change : changes) {
          std::string_view text = stringOf(member(change, "text"), "text");
          std::size_t begin = 0, end = d.text().size();
          if (auto r = optionalMember(change, "range")) {
            begin = s.offsetOf(d, member(*r, "start"));
            end = s.offsetOf(d, member(*r, "end"));
            if (end < begin) std::swap(begin, end);
          }
          if (d.text().size() - (end - begin) + text.size() > kLargest) {
            throw Refused{kInvalidParams, "a document past 4 GiB"};
          }
          if (d.doc) {
            vek::Result<vek::Document::Change> done = d.doc->edit(begin, end, text);
            if (!done) throw std::bad_alloc();
          }
          d.a.edit(begin, end, text);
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
    } else {
      throw Refused{kMethodNotFound, "no method " + std::string(method)};
    }
  } catch (const Refused& r) {
    if (request) out.push_back(failure(id, r.code, r.message));
  } catch (const std::exception& e) {
    if (request) out.push_back(failure(id, kInternalError, e.what()));
  }
  return out;
}

}  // namespace veklsp
