// A scripted session with vek-lsp: messages framed as the protocol frames
// them, given on its standard input as one file (so that all of them have
// come before the server reads any), and its answers read back from its
// standard output. For test targets that define VEK_LSP, the server's path.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.hpp"

namespace vektest::lsp {

using json = nlohmann::json;

// A body as written: it may hold what a json value cannot, a lone surrogate.
inline std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline json request(json id, const std::string& method, json params = json::object()) {
  return {
      {"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", method}, {"params", std::move(params)}};
}

inline json notice(const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

inline std::string script(const std::vector<json>& messages) {
  std::string s;
  for (const json& m : messages) s += framed(m.dump());
  return s;
}

// An initialize offering `encodings`, with `options` as its
// initializationOptions when they are not null.
inline json initialize(json id, std::vector<std::string> encodings, json options = nullptr) {
  json params = {{"capabilities", {{"general", {{"positionEncodings", std::move(encodings)}}}}}};
  if (!options.is_null()) params["initializationOptions"] = std::move(options);
  return request(std::move(id), "initialize", std::move(params));
}

// The document the sessions open, file:///a.vek unless told, and a place
// in it.
inline json doc(const std::string& uri = "file:///a.vek") { return {{"uri", uri}}; }
inline json open(const std::string& text, const std::string& uri = "file:///a.vek") {
  return notice(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "vek"}, {"version", 1}, {"text", text}}}});
}
inline json at(int line, int character) { return {{"line", line}, {"character", character}}; }
inline json range(json start, json end) {
  return {{"start", std::move(start)}, {"end", std::move(end)}};
}

// A didChange of file:///a.vek to `version`, of `changes` as they are; of
// one change of the bytes in `where` to `text`.
inline json changes(int version, json list) {
  return notice("textDocument/didChange",
                {{"textDocument", {{"uri", "file:///a.vek"}, {"version", version}}},
                 {"contentChanges", std::move(list)}});
}
inline json change(int version, json where, const std::string& text) {
  return changes(version, json::array({{{"range", std::move(where)}, {"text", text}}}));
}

struct Session {
  std::vector<json> answers;
  std::string err;
  int status;

  const json& byId(const json& id) const {
    for (const json& a : answers) {
      if (a.contains("id") && a["id"] == id && !a.contains("method")) return a;
    }
    static const json none;
    return none;
  }
  // The answers to requests, in order.
  std::vector<json> responses() const {
    std::vector<json> out;
    for (const json& a : answers) {
      if (a.contains("id")) out.push_back(a);
    }
    return out;
  }
  // The params of each notification of `method`, in order.
  std::vector<json> notices(const std::string& method) const {
    std::vector<json> out;
    for (const json& a : answers) {
      if (a.value("method", "") == method) out.push_back(a["params"]);
    }
    return out;
  }
  std::vector<json> diagnostics() const { return notices("textDocument/publishDiagnostics"); }
};

// The server run on `input`, under an address-space limit of `limit` bytes
// when it is not 0.
inline Session talk(const std::string& input, long limit = 0) {
  TempDir dir;
  dir.write("in", input);
  Result r = run({VEK_LSP, "--stdio"}, Options::at(dir.path()).input(dir.file("in")).limit(limit));
  Session s{{}, r.err, r.status};
  std::string_view out = r.out;
  while (!out.empty()) {
    std::size_t blank = out.find("\r\n\r\n");
    if (blank == std::string_view::npos) break;
    std::size_t n = std::stoul(std::string(out.substr(16, blank - 16)));
    s.answers.push_back(json::parse(out.substr(blank + 4, n)));
    out.remove_prefix(blank + 4 + n);
  }
  return s;
}

}  // namespace vektest::lsp
