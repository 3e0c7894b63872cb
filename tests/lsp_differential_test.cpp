// The language server after random edit scripts against a fresh one opened
// on the text the edits made: the same diagnostics, semantic tokens,
// symbols and folding, in both encodings. The server is driven in process,
// a message at a time.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <vek/vek.hpp>

#include "../tools/vek-lsp/framing.hpp"
#include "../tools/vek-lsp/json_out.hpp"
#include "../tools/vek-lsp/open_text.hpp"
#include "../tools/vek-lsp/server.hpp"

namespace {

using json = nlohmann::json;

class Client {
 public:
  explicit Client(const std::string& encoding) {
    send({{"jsonrpc", "2.0"},
          {"id", 0},
          {"method", "initialize"},
          {"params", {{"capabilities", {{"general", {{"positionEncodings", {encoding}}}}}}}}});
  }
  // The answers to one message, parsed.
  std::vector<json> send(const json& message) { return send(message.dump()); }
  std::vector<json> send(const std::string& body) {
    std::vector<json> out;
    for (const std::string& a : server_.handle(body)) out.push_back(json::parse(a));
    return out;
  }
  json ask(const std::string& method, json params = json::object()) {
    params["textDocument"] = {{"uri", "file:///d.vek"}};
    std::vector<json> a =
        send({{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}});
    return a.empty() ? json() : a.back()["result"];
  }
  json diagnostics(const std::vector<json>& answers) {
    for (const json& a : answers) {
      if (a.value("method", "") == "textDocument/publishDiagnostics") {
        return a["params"]["diagnostics"];
      }
    }
    return json();
  }

 private:
  veklsp::Server server_;
  int id_ = 0;
};

json open(const std::string& text) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params",
           {{"textDocument",
             {{"uri", "file:///d.vek"}, {"languageId", "vek"}, {"version", 1}, {"text", text}}}}}};
}

// The semantic tokens a client holds, kept by deltas as a client keeps them.
struct Held {
  std::vector<int> data;
  std::string id;

  void take(const json& result) {
    id = result["resultId"];
    if (result.contains("data")) {
      data = result["data"].get<std::vector<int>>();
      return;
    }
    for (const json& e : result["edits"]) {
      auto at = data.begin() + e["start"].get<int>();
      std::vector<int> with = e.value("data", std::vector<int>());
      at = data.erase(at, at + e["deleteCount"].get<int>());
      data.insert(at, with.begin(), with.end());
    }
  }
};

// Where byte `offset` of `text` stands, as the protocol counts in `encoding`:
// lines end at "\n", "\r\n" or a lone "\r".
json position(const std::string& text, std::size_t offset, const std::string& encoding) {
  std::size_t line = 0, start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line, start = i + 1;
    }
  }
  std::size_t character = 0;
  for (std::size_t i = start; i < offset; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    character += encoding == "utf-8" ? (c >= 0xF0   ? 4
                                        : c >= 0xE0 ? 3
                                        : c >= 0xC0 ? 2
                                                    : 1)
                                     : (encoding == "utf-16" && c >= 0xF0 ? 2 : 1);
  }
  return {{"line", line}, {"character", character}};
}

// Random texts, small and larger, each edited by a random script; the
// semantic tokens are asked for as a delta after some edits, so that a delta
// may span several edits.
TEST(LspDifferential, IncrementalEqualsFresh) {
  std::mt19937 rng(20);
  const std::vector<std::string> pieces = {"(",        ")",
                                           "\"",       "'",
                                           "[",        "]",
                                           ",",        ":",
                                           " ",        "\n",
                                           "\r\n",     "\r",
                                           "x:i32",    "x:int",
                                           "12",       "a",
                                           "\xC3\xA9", "\xF0\x9F\x98\x80",
                                           "[1, 2]",   "'ab'",
                                           "(f 1)",    "'('",
                                           "\"(\"",    "'''",
                                           "[\"a\"]",  std::string(1, '\0')};
  for (const std::string encoding : {"utf-8", "utf-16"}) {
    for (int round = 0; round < 40; ++round) {
      std::string text;
      const int length = round % 4 == 3 ? 300 : 30;
      for (int i = 0; i < length; ++i) text += pieces[rng() % pieces.size()];
      Client live(encoding);
      live.send(open(text));
      Held held;
      held.take(live.ask("textDocument/semanticTokens/full"));
      for (int e = 0; e < 12; ++e) {
        // An edit at character boundaries of the text as it stands (never
        // inside a "\r\n", where no position stands).
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i <= text.size(); ++i) {
          if (i > 0 && i < text.size() && text[i - 1] == '\r' && text[i] == '\n') continue;
          if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
          }
        }
        std::size_t a = starts[rng() % starts.size()], b = starts[rng() % starts.size()];
        if (a > b) std::swap(a, b);
        // Mostly small edits, as typing makes them.
        if (rng() % 4 != 0) b = *std::lower_bound(starts.begin(), starts.end(), std::min(b, a + 2));
        std::string with = rng() % 3 == 0 ? "" : pieces[rng() % pieces.size()];
        json change = {
            {"range",
             {{"start", position(text, a, encoding)}, {"end", position(text, b, encoding)}}},
            {"text", with}};
        std::vector<json> answers =
            live.send({{"jsonrpc", "2.0"},
                       {"method", "textDocument/didChange"},
                       {"params",
                        {{"textDocument", {{"uri", "file:///d.vek"}, {"version", 2 + e}}},
                         {"contentChanges", json::array({change})}}}});
        text.replace(a, b - a, with);
        Client fresh(encoding);
        json want = fresh.diagnostics(fresh.send(open(text)));
        ASSERT_EQ(live.diagnostics(answers), want) << encoding << " " << json(text);
        const json full = fresh.ask("textDocument/semanticTokens/full");
        if (rng() % 2 == 0) {
          held.take(
              live.ask("textDocument/semanticTokens/full/delta", {{"previousResultId", held.id}}));
          ASSERT_EQ(held.data, full["data"].get<std::vector<int>>())
              << "delta " << encoding << " " << json(text);
        }
        if (rng() % 4 == 0) {
          held.take(live.ask("textDocument/semanticTokens/full"));
          ASSERT_EQ(held.data, full["data"].get<std::vector<int>>())
              << "full " << encoding << " " << json(text);
        }
        for (const char* method : {"textDocument/documentSymbol", "textDocument/foldingRange"}) {
          ASSERT_EQ(live.ask(method), fresh.ask(method))
              << method << " " << encoding << " " << json(text);
        }
      }
    }
  }
}

}  // namespace

namespace {

// The server's diagnostics of a text it opens are the library's, placed
// alike: random texts of the language's pieces and of random bytes (strings,
// arrays and characters holding anything, a zero byte that ends the text).
TEST(LspDifferential, OpenAgreesWithTheLibrary) {
  std::mt19937 rng(21);
  const std::vector<std::string> pieces = {
      "(",     ")",     " ",      "\n",    "\"", "'",    "[",   "]",
      ",",     ":",     "x:i32",  "y:int", "12", "-3.5", "'a'", "'ab'",
      "[1,2]", "[[1]]", "[x:u8]", "[]",    "a",  ".",    "-",   std::string(1, '\0')};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
      if (rng() % 3 == 0) {
        text += static_cast<char>(rng() % 96 + 32);  // a printable byte, alone
      } else {
        text += pieces[rng() % pieces.size()];
      }
    }
    vek::Result<std::vector<vek::Diagnostic>> want = vek::diagnose(text);
    ASSERT_TRUE(want);
    // Published the gravest first, each severity in text order.
    std::stable_sort(want.value().begin(), want.value().end(),
                     [](const vek::Diagnostic& a, const vek::Diagnostic& b) {
                       if (a.severity != b.severity) return a.severity < b.severity;
                       return a.span.begin < b.span.begin;
                     });
    json expected = json::array();
    for (const vek::Diagnostic& d : want.value()) {
      expected.push_back({{"range",
                           {{"start", position(text, d.span.begin, "utf-8")},
                            {"end", position(text, d.span.end, "utf-8")}}},
                          {"severity", static_cast<int>(d.severity)},
                          {"code", vek::codeOf(d)},
                          {"source", "vek"},
                          {"message", d.message}});
    }
    Client server("utf-8");
    ASSERT_EQ(server.diagnostics(server.send(open(text))), expected) << json(text);
  }
}

// A large document's text, taken out of its didOpen by a pass of its own:
// unescaped as the message's parse unescapes it, the first member of each
// name, and its string left empty in the message, which parses as before;
// nothing taken from another message, or from a text the parse refuses.
TEST(LspDifferential, ALargeOpenIsItsOwnText) {
  // Past a megabyte, as it stands in the message and as text.
  std::string tail = "\n", escaped = "\\n";
  while (tail.size() < (std::size_t{3} << 19)) {
    tail += "(x 1)\n";
    escaped += "(x 1)\\n";
  }
  const std::string opened = R"("method":"textDocument/didOpen")";
  struct Case {
    std::string before, escaped, after;  // the body around the text's escaped bytes
    std::optional<std::string> text;     // the text taken
  } cases[] = {
      {R"({"jsonrpc":"2.0",)" + opened +
           R"(,"params":{"textDocument":{"uri":"file:///d.vek","version":1,"text":")",
       R"((x \"a,b\" 'ab'\n\u0041\/ \ud83d\ude00 \\ \t[1, 2] 'é')" + escaped, R"("}}})",
       "(x \"a,b\" 'ab'\nA/ \xF0\x9F\x98\x80 \\ \t[1, 2] '\xC3\xA9'" + tail},
      // The first of two texts, the method after the params.
      {R"({"params":{"textDocument":{"uri":"file:///d.vek","te\u0078t":")", "(y" + escaped,
       R"(", "text" : "z"}, "textDocument":{}} ,)" + opened + R"(,"jsonrpc":"2.0"} )", "(y" + tail},
      {R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"text":")",
       escaped, R"("}}})", std::nullopt},
      {R"({"jsonrpc":"2.0",)" + opened + R"(,"params":{"textDocument":{"text":")", "\xFF" + escaped,
       R"("}}})", std::nullopt},
      {R"({"jsonrpc":"2.0",)" + opened + R"(,"params":{"textDocument":{"text":")", "\\q" + escaped,
       R"("}}})", std::nullopt},
      {R"({"jsonrpc":"2.0",)" + opened + R"(,"params":{"textDocument":{"text":3}},"x":")", escaped,
       R"("})", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string message = c.before + c.escaped + c.after;
    veklsp::Body body(message, simdjson::SIMDJSON_PADDING);
    std::memset(body.data() + body.size(), ' ', simdjson::SIMDJSON_PADDING);
    std::size_t length = body.size();
    std::optional<veklsp::Body> taken = veklsp::takeOpenText(body, length);
    ASSERT_EQ(taken.has_value(), c.text.has_value()) << c.before;
    if (!taken) {
      EXPECT_EQ(body.view(), message);
      EXPECT_EQ(length, message.size());
      continue;
    }
    EXPECT_TRUE(taken->view() == *c.text) << c.before;
    // The same message, its text empty.
    json was = json::parse(c.before + "(" + c.after);
    json now = json::parse(body.view().substr(0, length));
    EXPECT_EQ(body.view().substr(length, simdjson::SIMDJSON_PADDING),
              std::string(simdjson::SIMDJSON_PADDING, ' '));
    if (was["params"]["textDocument"].contains("text")) was["params"]["textDocument"]["text"] = "";
    EXPECT_EQ(now, was) << c.before;
  }
  // Through the server: the diagnostics of the text taken, published.
  for (const Case& c : cases) {
    if (!c.text) continue;
    vek::Result<std::vector<vek::Diagnostic>> want = vek::diagnose(*c.text);
    ASSERT_TRUE(want);
    Client server("utf-8");
    const json d = server.diagnostics(server.send(c.before + c.escaped + c.after));
    ASSERT_TRUE(d.is_array()) << c.before;
    std::multiset<std::string> published, wanted;
    for (const json& one : d) published.insert(one["message"].get<std::string>());
    for (const vek::Diagnostic& one : want.value()) wanted.insert(one.message);
    EXPECT_EQ(published, wanted) << c.before;
    EXPECT_FALSE(d.empty()) << c.before;
  }
}

}  // namespace

namespace {

// The answers written straight into their text are JSON a client reads:
// quotes, backslashes and control bytes escaped, UTF-8 kept, and a byte
// that begins no whole UTF-8 character written as U+FFFD.
TEST(JsonOut, StringsAreJsonAClientReads) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x01\n\x1f", 3), "\"\\u0001\\u000a\\u001f\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b",
       "\"a" + r + "b\""},
      {"\xC3", "\"" + r + "\""},                  // cut short
      {"\xE0\x80\x80", "\"" + r + r + r + "\""},  // overlong
      {"\xED\xA0\x80", "\"" + r + r + r + "\""},  // a surrogate
  };
  for (const Case& c : cases) {
    veklsp::JsonOut out;
    out.string(c.in);
    EXPECT_EQ(out.text(), c.out) << json(c.out);
    json parsed;
    EXPECT_NO_THROW(parsed = json::parse(out.text())) << out.text();
  }
}

}  // namespace
