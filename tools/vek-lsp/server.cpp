// The language server's dispatch: requests read with simdjson (a 10 MB
// document arrives as one JSON string), answers built with nlohmann's json,
// and everything it knows of vek from the library: the document's edits,
// the tokens inside expressions, their values and the diagnostics.
#include "server.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "embed/vek.hpp"
#include "global/util.hpp"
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

// The semantic token types, by their place in the legend.
const std::vector<std::string> kTokenTypes = {"number",   "string",   "variable", "type",
                                              "function", "operator", "macro"};
enum TokenType : std::uint32_t { kNumber, kString, kVariable, kType, kFunction, kOperator, kArray };

const char* encodingName(Encoding e) {
  return e == Encoding::Utf8 ? "utf-8" : e == Encoding::Utf32 ? "utf-32" : "utf-16";
}

// An open document: the library's document, the text as the protocol
// addresses it, and the tokens of its current version, made when first
// asked for.
struct Open {
  vek::Document doc;
  Text text;
  std::int64_t version = 0;
  std::optional<std::vector<vek::Token>> tokens;
  // The semantic tokens last sent, for a delta against them.
  std::string resultId;
  std::vector<std::uint32_t> sent;

  const std::vector<vek::Token>& tokensNow() {
    if (!tokens) {
      vek::Result<std::vector<vek::Token>> r = vek::tokensOf(text.bytes());
      if (!r) throw std::bad_alloc();
      tokens = std::move(r.value());
    }
    return *tokens;
  }
};

}  // namespace

struct Server::State {
  dom::parser parser;
  // What a message without params is read as.
  dom::parser emptyParser;
  dom::element emptyObject = emptyParser.parse(simdjson::padded_string(std::string_view("{}")));
  bool initialized = false;
  Encoding encoding = Encoding::Utf16;
  std::map<std::string, Open, std::less<>> docs;
  std::set<std::string> cancelled;  // ids, as their JSON text

  json position(const Open& d, std::size_t offset) const {
    Position p = d.text.positionOf(offset, encoding);
    return {{"line", p.line}, {"character", p.character}};
  }
  json range(const Open& d, std::size_t begin, std::size_t end) const {
    return {{"start", position(d, begin)}, {"end", position(d, end)}};
  }
  std::size_t offsetOf(const Open& d, dom::element position) const {
    Position p{countOf(member(position, "line"), "line"),
               countOf(member(position, "character"), "character")};
    return d.text.offsetOf(p, encoding);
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
  json symbols(dom::element params);
  json folding(dom::element params);
  std::vector<std::uint32_t> semantic(Open& d, std::size_t from, std::size_t to) const;
  json semanticFull(dom::element params);
  json semanticDelta(dom::element params);
  json semanticRange(dom::element params);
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
             {{"legend", {{"tokenTypes", kTokenTypes}, {"tokenModifiers", {"declaration"}}}},
              {"full", {{"delta", true}}},
              {"range", true}}}}},
          {"serverInfo", {{"name", "vek-lsp"}, {"version", VEK_VERSION}}}};
}

std::string Server::State::diagnostics(const std::string& uri, Open& d) {
  vek::Result<std::vector<vek::Diagnostic>> found = vek::diagnose(d.text.bytes(), d.tokensNow());
  if (!found) throw std::bad_alloc();
  json list = json::array();
  for (const vek::Diagnostic& x : found.value()) {
    list.push_back({{"range", range(d, x.span.begin, x.span.end)},
                    {"severity", static_cast<int>(x.severity)},
                    {"source", "vek"},
                    {"message", x.message}});
  }
  return notification("textDocument/publishDiagnostics",
                      {{"uri", uri}, {"version", d.version}, {"diagnostics", std::move(list)}});
}

json Server::State::hover(dom::element params) {
  Open& d = document(params);
  std::size_t at = offsetOf(d, member(params, "position"));
  const std::vector<vek::Token>& tokens = d.tokensNow();
  auto it = std::upper_bound(tokens.begin(), tokens.end(), at,
                             [](std::size_t a, const vek::Token& t) { return a < t.span.begin; });
  if (it == tokens.begin()) return nullptr;
  const vek::Token& t = *(it - 1);
  if (at >= t.span.end) return nullptr;
  std::string value;
  if (t.candidate()) {
    vek::Classification c = vek::classifyToken(d.text.bytes(), t);
    value = c ? c.value().root().text() : std::string(c.error().message());
  } else if ((t.kind == vek::TokenKind::Open && t.depth == 0) ||
             (t.kind == vek::TokenKind::Close && t.depth == 1)) {
    // The top-level expression the parenthesis opens or closes.
    const vek::Expressions& list = d.doc.expressions();
    std::size_t lo = 0, hi = list.size();
    while (hi - lo > 1) {
      std::size_t mid = (lo + hi) / 2;
      (list.span(mid).begin <= at ? lo : hi) = mid;
    }
    if (list.size() == 0) return nullptr;
    vek::Span s = list.span(lo);
    Position a = d.text.positionOf(s.begin, encoding);
    Position b = d.text.positionOf(s.end, encoding);
    value = "expression " + std::to_string(lo + 1) + ", from " + std::to_string(a.line + 1) + ":" +
            std::to_string(a.character + 1) + " to " + std::to_string(b.line + 1) + ":" +
            std::to_string(b.character);
  } else {
    return nullptr;
  }
  return {{"contents", {{"kind", "plaintext"}, {"value", value}}},
          {"range", range(d, t.span.begin, t.span.end)}};
}

json Server::State::symbols(dom::element params) {
  Open& d = document(params);
  const std::vector<vek::Token>& tokens = d.tokensNow();
  json out = json::array();
  const std::string& bytes = d.text.bytes();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const vek::Token& open = tokens[i];
    if (open.kind != vek::TokenKind::Open || open.depth != 0) continue;
    std::size_t j = i + 1;
    std::size_t end = bytes.size();
    json children = json::array();
    std::string name = "(";
    // Positions are asked for in order: each goes on from the one before.
    json start = position(d, open.span.begin);
    json selection = range(d, open.span.begin, open.span.end);
    if (j < tokens.size() && tokens[j].depth > 0 && tokens[j].kind != vek::TokenKind::Open &&
        tokens[j].kind != vek::TokenKind::Close) {
      name = bytes.substr(tokens[j].span.begin, tokens[j].span.end - tokens[j].span.begin);
      selection = range(d, tokens[j].span.begin, tokens[j].span.end);
    }
    for (; j < tokens.size(); ++j) {
      const vek::Token& t = tokens[j];
      if (t.depth <= 0) {
        end = t.span.begin;
        break;
      }
      if (t.kind == vek::TokenKind::Close && t.depth == 1) {
        end = t.span.end;
        break;
      }
      std::string_view text(bytes.data() + t.span.begin, t.span.end - t.span.begin);
      if (t.kind != vek::TokenKind::Literal || text.find(':') == std::string_view::npos) continue;
      vek::Classification c = vek::classifyToken(bytes, t);
      if (!c || c.value().kind() != vek::TVDef) continue;
      vek::ValueRef v = c.value().root();
      json r = range(d, t.span.begin, t.span.end);
      children.push_back({{"name", std::string(v.name())},
                          {"detail", vek::typeName(*v.declared())},
                          {"kind", 13},
                          {"range", r},
                          {"selectionRange", r}});
    }
    out.push_back({{"name", name},
                   {"kind", 12},
                   {"range", {{"start", std::move(start)}, {"end", position(d, end)}}},
                   {"selectionRange", selection},
                   {"children", std::move(children)}});
    i = j;
  }
  return out;
}

json Server::State::folding(dom::element params) {
  Open& d = document(params);
  json out = json::array();
  const vek::Expressions& list = d.doc.expressions();
  for (const vek::Expression& e : list) {
    if (e.span.line == e.span.end_line) continue;
    out.push_back({{"startLine", d.text.positionOf(e.span.begin, encoding).line},
                   {"endLine", d.text.positionOf(e.span.end - 1, encoding).line}});
  }
  return out;
}

// The semantic tokens of source bytes [from, to), five numbers each as the
// protocol has them: a token over several lines is a piece a line. A
// parenthesis is an operator, an expression's first name a function and any
// other name a variable; a number-shaped candidate a number; a string or
// character literal a string; an array literal a macro; a definition its
// name a declared variable and its type a type.
std::vector<std::uint32_t> Server::State::semantic(Open& d, std::size_t from,
                                                   std::size_t to) const {
  const std::vector<vek::Token>& tokens = d.tokensNow();
  const std::string& bytes = d.text.bytes();
  std::vector<std::uint32_t> data;
  Position last{0, 0};
  auto emit = [&](std::size_t begin, std::size_t end, std::uint32_t type, std::uint32_t mods) {
    // One piece a line.
    while (begin < end) {
      Position a = d.text.positionOf(begin, encoding);
      // The piece's end: the token's, or a line break inside it.
      std::size_t stop = begin;
      while (stop < end && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
      if (stop > begin) {
        Position b = d.text.positionOf(stop, encoding);
        std::uint32_t line = static_cast<std::uint32_t>(a.line - last.line);
        std::uint32_t start =
            static_cast<std::uint32_t>(line == 0 ? a.character - last.character : a.character);
        data.insert(data.end(), {line, start, static_cast<std::uint32_t>(b.character - a.character),
                                 type, mods});
        last = a;
      }
      begin = stop;
      while (begin < end && (bytes[begin] == '\r' || bytes[begin] == '\n')) ++begin;
    }
  };
  auto it = std::lower_bound(tokens.begin(), tokens.end(), from,
                             [](const vek::Token& t, std::size_t a) { return t.span.end <= a; });
  for (; it != tokens.end() && it->span.begin < to; ++it) {
    const vek::Token& t = *it;
    std::string_view text(bytes.data() + t.span.begin, t.span.end - t.span.begin);
    switch (t.kind) {
      case vek::TokenKind::Open:
      case vek::TokenKind::Close:
        emit(t.span.begin, t.span.end, kOperator, 0);
        break;
      case vek::TokenKind::Name: {
        bool first = it != tokens.begin() && (it - 1)->kind == vek::TokenKind::Open;
        emit(t.span.begin, t.span.end, first ? kFunction : kVariable, 0);
        break;
      }
      case vek::TokenKind::String:
      case vek::TokenKind::Character:
        emit(t.span.begin, t.span.end, kString, 0);
        break;
      case vek::TokenKind::Array:
        emit(t.span.begin, t.span.end, kArray, 0);
        break;
      case vek::TokenKind::Literal: {
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
          emit(t.span.begin, t.span.end, text[0] == '\'' ? kString : kNumber, 0);
          break;
        }
        // A definition: its name, then its type up to the next colon.
        std::size_t next = text.find(':', colon + 1);
        std::size_t typeEnd = next == std::string_view::npos ? text.size() : next;
        emit(t.span.begin, t.span.begin + colon, kVariable, 1);
        emit(t.span.begin + colon + 1, t.span.begin + typeEnd, kType, 0);
        break;
      }
    }
  }
  return data;
}

json Server::State::semanticFull(dom::element params) {
  Open& d = document(params);
  d.sent = semantic(d, 0, d.text.bytes().size());
  d.resultId = std::to_string(++results);
  return {{"resultId", d.resultId}, {"data", d.sent}};
}

json Server::State::semanticDelta(dom::element params) {
  Open& d = document(params);
  std::string_view previous = stringOf(member(params, "previousResultId"), "previousResultId");
  std::vector<std::uint32_t> now = semantic(d, 0, d.text.bytes().size());
  if (previous != d.resultId) {
    d.sent = std::move(now);
    d.resultId = std::to_string(++results);
    return {{"resultId", d.resultId}, {"data", d.sent}};
  }
  // One edit: what lies between the common start and the common end.
  std::size_t head = 0;
  while (head < now.size() && head < d.sent.size() && now[head] == d.sent[head]) ++head;
  std::size_t tail = 0;
  while (tail < now.size() - head && tail < d.sent.size() - head &&
         now[now.size() - 1 - tail] == d.sent[d.sent.size() - 1 - tail]) {
    ++tail;
  }
  json edits = json::array();
  if (head < now.size() - tail || head < d.sent.size() - tail) {
    edits.push_back(
        {{"start", head},
         {"deleteCount", d.sent.size() - tail - head},
         {"data", std::vector<std::uint32_t>(now.begin() + static_cast<std::ptrdiff_t>(head),
                                             now.end() - static_cast<std::ptrdiff_t>(tail))}});
  }
  d.sent = std::move(now);
  d.resultId = std::to_string(++results);
  return {{"resultId", d.resultId}, {"edits", std::move(edits)}};
}

json Server::State::semanticRange(dom::element params) {
  Open& d = document(params);
  dom::element r = member(params, "range");
  std::size_t from = offsetOf(d, member(r, "start"));
  std::size_t to = offsetOf(d, member(r, "end"));
  return {{"data", semantic(d, from, std::max(from, to))}};
}

// The most levels a selection range answers with.
constexpr std::size_t kSelectionLevels = 256;

// For each position, the token under it, then each expression around it,
// outward (the innermost kSelectionLevels of them).
json Server::State::selection(dom::element params) {
  Open& d = document(params);
  const std::vector<vek::Token>& tokens = d.tokensNow();
  dom::array positions;
  if (member(params, "positions").get(positions) != simdjson::SUCCESS) {
    badParams("positions is no array");
  }
  json out = json::array();
  for (dom::element p : positions) {
    std::size_t at = offsetOf(d, p);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    auto it = std::upper_bound(tokens.begin(), tokens.end(), at,
                               [](std::size_t a, const vek::Token& t) { return a < t.span.begin; });
    if (it != tokens.begin() && at < (it - 1)->span.end) {
      ranges.emplace_back((it - 1)->span.begin, (it - 1)->span.end);
    }
    // The parentheses open around the position (one under it included),
    // then where each closes, innermost first.
    std::vector<std::size_t> opens;
    std::size_t i = 0;
    for (; i < tokens.size() && tokens[i].span.begin <= at; ++i) {
      if (tokens[i].kind == vek::TokenKind::Open) {
        opens.push_back(i);
      } else if (tokens[i].kind == vek::TokenKind::Close && !opens.empty()) {
        if (at < tokens[i].span.end) break;  // it closes the innermost
        opens.pop_back();
      }
    }
    std::vector<std::size_t> ends(opens.size(), d.text.bytes().size());
    std::size_t level = opens.size();
    for (std::size_t inner = 0; i < tokens.size() && level > 0; ++i) {
      if (tokens[i].kind == vek::TokenKind::Open) ++inner;
      if (tokens[i].kind != vek::TokenKind::Close) continue;
      if (inner > 0) {
        --inner;
      } else {
        ends[--level] = tokens[i].span.end;
      }
    }
    for (std::size_t k = opens.size(); k-- > 0;) {
      ranges.emplace_back(tokens[opens[k]].span.begin, ends[k]);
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

void Server::noteCancel(std::string_view body) {
  if (body.find("$/cancelRequest") == std::string_view::npos) return;
  simdjson::padded_string padded(body);
  dom::element message;
  if (state_->parser.parse(padded).get(message) != simdjson::SUCCESS) return;
  auto method = optionalMember(message, "method");
  std::string_view name;
  if (!method || method->get(name) != simdjson::SUCCESS || name != "$/cancelRequest") return;
  auto params = optionalMember(message, "params");
  if (!params) return;
  auto id = optionalMember(*params, "id");
  if (!id) return;
  if (std::optional<json> j = idOf(*id)) state_->cancelled.insert(dump(*j));
}

std::vector<std::string> Server::handle(std::string_view body) {
  State& s = *state_;
  std::vector<std::string> out;
  simdjson::padded_string padded(body);
  dom::element message;
  if (s.parser.parse(padded).get(message) != simdjson::SUCCESS ||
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
        vek::Result<vek::Document> made = vek::Document::make(text);
        if (!made) throw std::bad_alloc();
        std::int64_t version = 0;
        if (auto v = optionalMember(doc, "version"); v && v->get(version) != simdjson::SUCCESS) {
          version = 0;
        }
        s.docs.erase(uri);
        Open& d = s.docs
                      .emplace(uri, Open{std::move(made.value()),
                                         Text(std::string(text)),
                                         version,
                                         std::nullopt,
                                         {},
                                         {}})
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
          std::size_t begin = 0, end = d.text.bytes().size();
          if (auto r = optionalMember(change, "range")) {
            begin = s.offsetOf(d, member(*r, "start"));
            end = s.offsetOf(d, member(*r, "end"));
            if (end < begin) std::swap(begin, end);
          }
          vek::Result<vek::Document::Change> done = d.doc.edit(begin, end, text);
          if (!done) throw std::bad_alloc();
          d.text.edit(begin, end, text);
          d.tokens.reset();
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
    if (s.cancelled.erase(dump(id)) > 0) {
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
      out.push_back(response(id, s.symbols(params)));
    } else if (method == "textDocument/semanticTokens/full") {
      out.push_back(response(id, s.semanticFull(params)));
    } else if (method == "textDocument/semanticTokens/full/delta") {
      out.push_back(response(id, s.semanticDelta(params)));
    } else if (method == "textDocument/semanticTokens/range") {
      out.push_back(response(id, s.semanticRange(params)));
    } else if (method == "textDocument/selectionRange") {
      out.push_back(response(id, s.selection(params)));
    } else if (method == "textDocument/foldingRange") {
      out.push_back(response(id, s.folding(params)));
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
