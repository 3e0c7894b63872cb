// vek-lsp helping one write: the code of each diagnostic it publishes; the
// type names it completes where a definition's type name goes, and nowhere
// else; the quick fixes of a rejected type name, after 4-byte characters,
// with and without the diagnostics in the request, applied back; and the
// definitions of every open document that a query names.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include <vek/vek.hpp>

#include "support/lsp_session.hpp"
#include "support/process.hpp"

namespace {

using json = nlohmann::json;
using vektest::lsp::at;
using vektest::lsp::change;
using vektest::lsp::doc;
using vektest::lsp::initialize;
using vektest::lsp::notice;
using vektest::lsp::open;
using vektest::lsp::range;
using vektest::lsp::request;
using vektest::lsp::script;
using vektest::lsp::Session;
using vektest::lsp::talk;

std::vector<std::string> typeNames() {
  const std::span<const std::string_view> names = vek::typeNames();
  return {names.begin(), names.end()};
}

// Each diagnostic carries the library's code for it; the line that counts
// those not shown is of no kind, and has none.
TEST(LspAssist, DiagnosticsCarryTheirCodes) {
  const std::string text = "(p x:int 1e5 \"(\")) ab )\n((q";
  Session s = talk(script({initialize(1, {"utf-16"}, {{"maxDiagnostics", 0}}), open(text),
                           request(2, "shutdown"), notice("exit")}));
  Session cut = talk(script({initialize(1, {"utf-16"}, {{"maxDiagnostics", 2}}), open(text),
                             request(2, "shutdown"), notice("exit")}));
  ASSERT_EQ(s.diagnostics().size(), 1u);
  const json all = s.diagnostics()[0]["diagnostics"];
  std::map<std::string, int> codes;
  for (const json& d : all) {
    ASSERT_TRUE(d.contains("code")) << d.dump();
    EXPECT_EQ(d["code"], vek::codeOf(static_cast<vek::Severity>(d["severity"].get<int>()),
                                     d["message"].get<std::string>()));
    ++codes[d["code"]];
  }
  EXPECT_EQ(codes, (std::map<std::string, int>{{"vek/type-name", 1},
                                               {"vek/untyped", 1},
                                               {"vek/paren-in-literal", 1},
                                               {"vek/no-partner", 1},
                                               {"vek/outside", 1},
                                               {"vek/left-open", 1}}));
  ASSERT_EQ(cut.diagnostics().size(), 1u);
  const json shown = cut.diagnostics()[0]["diagnostics"];
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0]["code"], "vek/type-name");
  EXPECT_EQ(shown[2]["message"], "4 more diagnostics not shown");
  EXPECT_FALSE(shown[2].contains("code"));
}

// Where a completion is asked, in UTF-16 columns: the range of the type
// name it replaces, or nothing. "😀" is 4 bytes and 2 units, so in UTF-8
// every column after it is 2 more.
TEST(LspAssist, CompletesTypeNamesWhereOneGoes) {
  const std::string text =
      "(p \"\xF0\x9F\x98\x80\" x: y:i6 z:i64:w :a b::u \"s:\" [q:)\nv: (r 'c:'";
  struct Case {
    const char* where;
    int line, column;
    std::optional<std::pair<int, int>> replaced;  // the columns of the name replaced
  } cases[] = {
      {"just after a colon", 0, 10, {{10, 10}}},
      {"before the colon", 0, 9, std::nullopt},
      {"after a partial name", 0, 15, {{13, 15}}},
      {"inside a partial name", 0, 14, {{13, 15}}},
      {"just after the colon, before a name", 0, 13, {{13, 15}}},
      {"inside a whole name", 0, 20, {{18, 21}}},
      {"after the colon that ends the type name", 0, 22, std::nullopt},
      {"in a third run", 0, 23, std::nullopt},
      {"after a colon before the name", 0, 25, std::nullopt},
      {"between two colons", 0, 29, std::nullopt},
      {"after two colons", 0, 30, {{30, 31}}},
      {"inside a string literal", 0, 35, std::nullopt},
      {"inside an array literal", 0, 40, std::nullopt},
      {"in a space", 0, 16, std::nullopt},
      {"at the start", 0, 0, std::nullopt},
      {"outside every expression", 1, 2, std::nullopt},
      {"in a quoted definition, before its closing quote", 1, 9, {{9, 9}}},
  };
  for (const char* encoding : {"utf-16", "utf-8"}) {
    const int wide = std::string(encoding) == "utf-8" ? 2 : 0;  // past the 4-byte character
    auto column = [&](int line, int c) { return line == 0 && c > 5 ? c + wide : c; };
    std::vector<json> messages = {initialize(1, {encoding}), open(text)};
    int id = 2;
    for (const Case& c : cases) {
      messages.push_back(
          request(id++, "textDocument/completion",
                  {{"textDocument", doc()}, {"position", at(c.line, column(c.line, c.column))}}));
    }
    messages.push_back(request(id, "shutdown"));
    messages.push_back(notice("exit"));
    Session s = talk(script(messages));
    EXPECT_EQ(s.status, 0);
    const json& caps = s.byId(1)["result"]["capabilities"];
    EXPECT_EQ(caps["completionProvider"]["triggerCharacters"], json::array({":"}));
    id = 2;
    for (const Case& c : cases) {
      const json& items = s.byId(id++)["result"];
      ASSERT_TRUE(items.is_array()) << c.where << ": " << items.dump();
      if (!c.replaced) {
        EXPECT_TRUE(items.empty()) << encoding << ", " << c.where << ": " << items.dump();
        continue;
      }
      std::vector<std::string> labels;
      for (const json& item : items) {
        labels.push_back(item["label"]);
        EXPECT_TRUE(item["kind"] == 25 || item["kind"] == 14) << item.dump();
        EXPECT_EQ(item["textEdit"]["newText"], item["label"]);
        EXPECT_EQ(item["textEdit"]["range"], range(at(c.line, column(c.line, c.replaced->first)),
                                                   at(c.line, column(c.line, c.replaced->second))))
            << encoding << ", " << c.where;
      }
      EXPECT_EQ(labels, typeNames()) << encoding << ", " << c.where;
    }
  }
}

// A code action request over `where`, with `context` when it is not null.
json codeAction(int id, json where, json context = nullptr) {
  json params = {{"textDocument", doc()}, {"range", std::move(where)}};
  if (!context.is_null()) params["context"] = std::move(context);
  return request(id, "textDocument/codeAction", std::move(params));
}

// The rejected type names after two 4-byte characters (4 UTF-16 units, 8
// bytes): each fix names its diagnostic as published, and replaces the
// rejected name with an accepted one, the nearest first; applied back, it
// leaves the name accepted.
TEST(LspAssist, QuickFixesOfARejectedTypeName) {
  const std::string text =
      "(p \"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\" x:int)\n(q y:flaot [z:i32] a:b:c)";
  for (const char* encoding : {"utf-16", "utf-8"}) {
    const int wide = std::string(encoding) == "utf-8" ? 4 : 0;
    const json intRange = range(at(0, 12 + wide), at(0, 15 + wide));
    Session s = talk(
        script({initialize(1, {encoding}), open(text), request(2, "shutdown"), notice("exit")}));
    ASSERT_EQ(s.diagnostics().size(), 1u);
    const json published = s.diagnostics()[0]["diagnostics"];
    ASSERT_EQ(published.size(), 4u) << published.dump();
    ASSERT_EQ(published[0]["range"], intRange) << encoding;

    struct Case {
      const char* what;
      json request;
      // For each diagnostic fixed, its index in the publication and the names
      // in order.
      std::vector<std::pair<int, std::vector<std::string>>> fixes;
    } cases[] = {
        {"over the name, the diagnostic given",
         codeAction(10, intRange, {{"diagnostics", json::array({published[0]})}}),
         {{0, {"i64", "i32", "u64", "u32", "char", "float"}}}},
        {"a cursor at the name's end, no context",
         codeAction(11, range(at(0, 15 + wide), at(0, 15 + wide))),
         {{0, {"i64", "i32", "u64", "u32", "char", "float"}}}},
        {"a cursor at the name's start, no diagnostics in the context",
         codeAction(12, range(at(0, 12 + wide), at(0, 12 + wide)),
                    {{"diagnostics", json::array()}}),
         {{0, {"i64", "i32", "u64", "u32", "char", "float"}}}},
        {"a cursor on the definition's name",
         codeAction(13, range(at(0, 10 + wide), at(0, 10 + wide))),
         {}},
        {"the whole text",
         codeAction(14, range(at(0, 0), at(2, 0))),
         {{0, {"i64", "i32", "u64", "u32", "char", "float"}},
          {1, {"float", "char", "i64", "i32", "u64", "u32"}},
          {3, {"i64", "i32", "u64", "u32", "char", "float"}}}},
        {"a name inside an array, which no name mends",
         codeAction(15, range(at(1, 14), at(1, 15))),
         {}},
        {"other kinds alone asked for",
         codeAction(16, intRange, {{"diagnostics", json::array()}, {"only", {"refactor"}}}),
         {}},
        {"quick fixes asked for",
         codeAction(17, intRange, {{"diagnostics", json::array()}, {"only", {"quickfix"}}}),
         {{0, {"i64", "i32", "u64", "u32", "char", "float"}}}},
    };
    std::vector<json> messages = {initialize(1, {encoding}), open(text)};
    for (const Case& c : cases) messages.push_back(c.request);
    messages.push_back(request(2, "shutdown"));
    messages.push_back(notice("exit"));
    Session asked = talk(script(messages));
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.byId(1)["result"]["capabilities"]["codeActionProvider"]["codeActionKinds"],
              json::array({"quickfix"}));
    for (const Case& c : cases) {
      const json& actions = asked.byId(c.request["id"])["result"];
      ASSERT_TRUE(actions.is_array()) << c.what << ": " << actions.dump();
      std::size_t k = 0;
      for (const auto& [index, names] : c.fixes) {
        for (const std::string& name : names) {
          ASSERT_LT(k, actions.size()) << encoding << ", " << c.what;
          const json& a = actions[k++];
          EXPECT_EQ(a["title"], "Change to '" + name + "'") << encoding << ", " << c.what;
          EXPECT_EQ(a["kind"], "quickfix");
          EXPECT_EQ(a["diagnostics"], json::array({published[index]})) << c.what;
          const json edits = a["edit"]["changes"]["file:///a.vek"];
          ASSERT_EQ(edits.size(), 1u) << a.dump();
          EXPECT_EQ(edits[0]["range"], published[index]["range"]) << encoding << ", " << c.what;
          EXPECT_EQ(edits[0]["newText"], name);
        }
      }
      EXPECT_EQ(k, actions.size()) << encoding << ", " << c.what << ": " << actions.dump();
    }
    // The fixes to u32 of the whole text's answer, applied as an editor
    // would, the last first so that each range still names its bytes, leave
    // each name accepted: the array's diagnostic is all that is left.
    std::vector<json> fixes;
    for (const json& a : asked.byId(14)["result"]) {
      if (a["title"] == "Change to 'u32'")
        fixes.push_back(a["edit"]["changes"]["file:///a.vek"][0]);
    }
    EXPECT_EQ(fixes.size(), 3u);
    std::vector<json> apply = {initialize(1, {encoding}), open(text)};
    int version = 2;
    for (auto e = fixes.rbegin(); e != fixes.rend(); ++e) {
      apply.push_back(change(version++, (*e)["range"], (*e)["newText"]));
    }
    apply.push_back(request(2, "shutdown"));
    apply.push_back(notice("exit"));
    Session applied = talk(script(apply));
    ASSERT_FALSE(applied.diagnostics().empty());
    const json last = applied.diagnostics().back()["diagnostics"];
    ASSERT_EQ(last.size(), 1u) << encoding << ": " << last.dump();
    EXPECT_EQ(last[0]["message"], "i32] is not a valid data type");
  }
}

// The definitions of both open documents whose names hold the query, each
// where its token stands ("😀" is 2 UTF-16 units); a rejected definition, a
// string literal and a token outside every expression define nothing. A
// document closed is no longer searched; a query that matches very many
// answers with the first 1000.
TEST(LspAssist, WorkspaceSymbolsOfEveryOpenDocument) {
  const std::string a = "(let n:u32 x:int \"m:i64\")\n(f \"\xF0\x9F\x98\x80\" count:i64)";
  const std::string b = "(g n2:char)\nk:i64";
  std::string many = "(d";
  for (int i = 0; i < 1500; ++i) many += " v" + std::to_string(i) + ":i64";
  many += ")";
  auto symbols = [](int id, const std::string& query) {
    return request(id, "workspace/symbol", {{"query", query}});
  };
  Session s = talk(script(
      {initialize(1, {"utf-16"}), open(a, "file:///a.vek"), open(b, "file:///b.vek"),
       symbols(2, ""), symbols(3, "n"), symbols(4, "N"), symbols(5, "ou"), symbols(6, "n2"),
       notice("textDocument/didClose", {{"textDocument", doc("file:///a.vek")}}), symbols(7, ""),
       open(many, "file:///many.vek"), symbols(8, "v"), request(9, "shutdown"), notice("exit")}));
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.byId(1)["result"]["capabilities"]["workspaceSymbolProvider"], true);
  auto names = [&](int id) {
    std::vector<std::string> out;
    for (const json& symbol : s.byId(id)["result"]) out.push_back(symbol["name"]);
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(2), (Names{"n", "count", "n2"}));
  EXPECT_EQ(names(3), (Names{"n", "count", "n2"}));
  EXPECT_EQ(names(4), Names{});
  EXPECT_EQ(names(5), Names{"count"});
  EXPECT_EQ(names(6), Names{"n2"});
  EXPECT_EQ(names(7), Names{"n2"});
  EXPECT_EQ(s.byId(8)["result"].size(), 1000u);
  const json& all = s.byId(2)["result"];
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]["kind"], 13);
  EXPECT_EQ(all[1]["location"],
            (json{{"uri", "file:///a.vek"}, {"range", range(at(1, 8), at(1, 17))}}));
  EXPECT_EQ(all[2]["location"],
            (json{{"uri", "file:///b.vek"}, {"range", range(at(0, 3), at(0, 10))}}));
}

}  // namespace
