// vek-lsp end to end: a scripted session on its standard input, its answers
// read back from its standard output. Positions in both encodings, with 2-,
// 3- and 4-byte characters before them on the line; the session's life,
// its errors, incremental edits and cancellation.
#include <gtest/gtest.h>
#include <vek/version.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/lsp_session.hpp"
#include "support/process.hpp"

namespace {

using json = nlohmann::json;
using vektest::Options;
using vektest::Result;
using vektest::run;
using vektest::TempDir;
using vektest::lsp::at;
using vektest::lsp::change;
using vektest::lsp::changes;
using vektest::lsp::doc;
using vektest::lsp::initialize;
using vektest::lsp::notice;
using vektest::lsp::open;
using vektest::lsp::range;
using vektest::lsp::request;
using vektest::lsp::script;
using vektest::lsp::Session;
using vektest::lsp::talk;

const std::string kTool = VEK_LSP;

// The same wrong type name after characters of every width, as each
// encoding counts them: "é" is 2 bytes and 1 unit, "€" 3 and 1, "😀" 4 and 2.
TEST(Lsp, PositionsInEachEncoding) {
  const std::string line = "(p \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\" x:int)";
  struct Case {
    std::vector<std::string> offered;
    std::string chosen;
    int start, end;  // of "int", the piece the message quotes
  } cases[] = {
      {{"utf-8", "utf-16"}, "utf-8", 17, 20},
      {{"utf-16"}, "utf-16", 12, 15},
      {{}, "utf-16", 12, 15},
      {{"utf-32"}, "utf-32", 11, 14},
  };
  for (const Case& c : cases) {
    Session s = talk(script(
        {initialize(1, c.offered), notice("initialized"), open("(a)\n" + line),
         request(2, "textDocument/hover", {{"textDocument", doc()}, {"position", at(1, c.start)}}),
         request(3, "shutdown"), notice("exit")}));
    EXPECT_EQ(s.status, 0) << c.chosen;
    EXPECT_EQ(s.byId(1)["result"]["capabilities"]["positionEncoding"], c.chosen);
    std::vector<json> d = s.diagnostics();
    ASSERT_EQ(d.size(), 1u) << c.chosen;
    ASSERT_EQ(d[0]["diagnostics"].size(), 1u) << c.chosen;
    const json& bad = d[0]["diagnostics"][0];
    EXPECT_EQ(bad["message"], "int is not a valid data type");
    EXPECT_EQ(bad["source"], "vek");
    EXPECT_EQ(bad["severity"], 1);
    EXPECT_EQ(bad["range"]["start"], at(1, c.start)) << c.chosen;
    EXPECT_EQ(bad["range"]["end"], at(1, c.end)) << c.chosen;
    // The hover on the token answers with the message, over the whole token.
    const json& hover = s.byId(2)["result"];
    EXPECT_EQ(hover["contents"]["value"], "int is not a valid data type") << c.chosen;
    EXPECT_EQ(hover["range"]["start"], at(1, c.start - 2)) << c.chosen;
  }
}

// The session's life and its errors: each answered, and the server goes on.
TEST(Lsp, LifeAndErrors) {
  std::string input =
      script({request(1, "textDocument/hover"), notice("textDocument/didOpen"), initialize(2, {}),
              request(3, "initialize"), request(4, "no/such/method"),
              notice("no/such/notification"), request(5, "textDocument/hover", {{"x", 1}})}) +
      "Content-Length: 5\r\n\r\n{oops" +
      script({request(6, "shutdown"), request(7, "textDocument/hover"), notice("exit")});
  Session s = talk(input);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.byId(1)["error"]["code"], -32002);
  EXPECT_TRUE(s.byId(2).contains("result"));
  EXPECT_EQ(s.byId(3)["error"]["code"], -32600);
  EXPECT_EQ(s.byId(4)["error"]["code"], -32601);
  EXPECT_EQ(s.byId(5)["error"]["code"], -32602);
  EXPECT_TRUE(s.byId(6)["result"].is_null());
  EXPECT_EQ(s.byId(7)["error"]["code"], -32600);
  bool parseError = false;
  for (const json& a : s.answers) {
    parseError =
        parseError || (a.contains("error") && a["error"]["code"] == -32700 && a["id"].is_null());
  }
  EXPECT_TRUE(parseError);
  EXPECT_TRUE(s.diagnostics().empty());  // the didOpen came before initialize

  // Exit without shutdown ends with 1; so does the end of the input, and a
  // closed standard input is an end like any other.
  EXPECT_EQ(talk(script({initialize(1, {}), notice("exit")})).status, 1);
  EXPECT_EQ(talk(script({initialize(1, {})})).status, 1);
  Result closed = run({kTool, "--stdio"}, Options().closedStdin());
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "");
  EXPECT_EQ(closed.out, "");
  // An answer that cannot be written ends the server, saying why.
  TempDir dir;
  dir.write("in", script({initialize(1, {})}));
  Result deaf =
      run({kTool, "--stdio"}, Options::at(dir.path()).input(dir.file("in")).closedStdout());
  EXPECT_EQ(deaf.status, 1);
  EXPECT_EQ(deaf.err, "vek-lsp: the client's end of the output is closed\n");
  // A header without a usable length, or a body cut short, ends the server
  // with a message.
  for (const std::string& broken :
       {std::string("Content-Type: x\r\n\r\n{}"), std::string("Content-Length: -1\r\n\r\n"),
        std::string("Content-Length: 50\r\n\r\n{}")}) {
    Session b = talk(script({initialize(1, {})}) + broken);
    EXPECT_EQ(b.status, 1) << broken;
    EXPECT_EQ(b.err.rfind("vek-lsp: ", 0), 0u) << broken;
    EXPECT_TRUE(b.byId(1).contains("result")) << broken;
  }
  // A header as a client may write it: the name in any case, the length
  // between spaces and tabs, another field after it.
  const std::string body = initialize(1, {}).dump();
  Session written = talk("content-LENGTH:\t " + std::to_string(body.size()) +
                         " \t\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" +
                         body + script({request(2, "shutdown"), notice("exit")}));
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(written.byId(1).contains("result"));
}

// Incremental changes reach the document: the diagnostics after each are
// those of the text it now holds; a whole-text change works too; a request
// cancelled before it is answered is answered as cancelled.
TEST(Lsp, ChangesAndCancellation) {
  Session s = talk(
      script({initialize(1, {"utf-16"}), open("(a x:i32)\n(b"),
              change(2, range(at(0, 5), at(0, 8)), "int"),  // x:int
              change(2, range(at(1, 2), at(1, 2)), ")"),    // (b) closes
              changes(2, json::array({{{"text", "(c n:u32 \"a,b\") (d)"}}})),
              request(2, "textDocument/documentSymbol", {{"textDocument", doc()}}),
              request(3, "textDocument/foldingRange", {{"textDocument", doc()}}),
              request(4, "textDocument/hover", {{"textDocument", doc()}, {"position", at(0, 0)}}),
              notice("$/cancelRequest", {{"id", 4}}), request(5, "shutdown"), notice("exit")}));
  std::vector<json> d = s.diagnostics();
  ASSERT_EQ(d.size(), 4u);
  ASSERT_EQ(d[0]["diagnostics"].size(), 1u);  // (b left open
  EXPECT_EQ(d[0]["diagnostics"][0]["severity"], 2);
  ASSERT_EQ(d[1]["diagnostics"].size(), 2u);
  EXPECT_EQ(d[1]["diagnostics"][0]["message"], "int is not a valid data type");
  ASSERT_EQ(d[2]["diagnostics"].size(), 1u);
  EXPECT_EQ(d[2]["diagnostics"][0]["message"], "int is not a valid data type");
  ASSERT_EQ(d[3]["diagnostics"].size(), 1u);
  EXPECT_EQ(d[3]["diagnostics"][0]["message"], "data  could not be typed");
  EXPECT_EQ(d[3]["version"], 2);
  // The definitions, under their expressions; (d) holds none.
  const json& symbols = s.byId(2)["result"];
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0]["name"], "c");
  ASSERT_EQ(symbols[0]["children"].size(), 1u);
  EXPECT_EQ(symbols[0]["children"][0]["name"], "n");
  EXPECT_EQ(symbols[0]["children"][0]["detail"], "u32");
  EXPECT_EQ(symbols[0]["children"][0]["kind"], 13);
  EXPECT_TRUE(s.byId(3)["result"].empty());
  EXPECT_EQ(s.byId(4)["error"]["code"], -32800);
  EXPECT_EQ(s.status, 0);
}

// A definition is its expression's child; a hover on a top-level
// parenthesis gives the expression's place.
TEST(Lsp, StructureAndHovers) {
  Session s = talk(
      script({initialize(1, {"utf-8"}), open("(let n:u32 [1,2]\n  \"hi\")"),
              request(2, "textDocument/documentSymbol", {{"textDocument", doc()}}),
              request(3, "textDocument/foldingRange", {{"textDocument", doc()}}),
              request(4, "textDocument/hover", {{"textDocument", doc()}, {"position", at(0, 0)}}),
              request(5, "textDocument/hover", {{"textDocument", doc()}, {"position", at(1, 3)}}),
              request(6, "textDocument/hover", {{"textDocument", doc()}, {"position", at(0, 12)}}),
              request(7, "textDocument/hover", {{"textDocument", doc()}, {"position", at(0, 2)}}),
              notice("exit")}));
  const json& symbols = s.byId(2)["result"];
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0]["name"], "let");
  ASSERT_EQ(symbols[0]["children"].size(), 1u);
  EXPECT_EQ(symbols[0]["children"][0]["name"], "n");
  EXPECT_EQ(symbols[0]["children"][0]["detail"], "u32");
  EXPECT_EQ(s.byId(3)["result"], json::parse(R"([{"startLine":0,"endLine":1}])"));
  EXPECT_EQ(s.byId(4)["result"]["contents"]["value"],
            "expression 1, from 1:1 to 2:7 (lines and byte columns as vek-check counts them)");
  EXPECT_EQ(s.byId(5)["result"]["contents"]["value"], "arr [char 'h', char 'i']");
  EXPECT_EQ(s.byId(6)["result"]["contents"]["value"], "arr [i64 1, i64 2]");
  EXPECT_TRUE(s.byId(7)["result"].is_null());  // a name has nothing to show
  EXPECT_EQ(s.status, 1);                      // exit without shutdown
}

// Semantic tokens, whole, as a delta after an edit (a small edit that turns
// the old list into the new), and for a range; the selection around a
// position, from the token outward.
TEST(Lsp, SemanticTokensAndSelection) {
  json edit = change(2, range(at(1, 3), at(1, 4)), "12");
  Session s = talk(script(
      {initialize(1, {"utf-16"}), open("(let n:u32 \"h\xC3\xA9\")\n(f 1)"),
       request(2, "textDocument/semanticTokens/full", {{"textDocument", doc()}}), edit,
       request(3, "textDocument/semanticTokens/full/delta",
               {{"textDocument", doc()}, {"previousResultId", "1"}}),
       request(4, "textDocument/semanticTokens/full", {{"textDocument", doc()}}),
       request(5, "textDocument/semanticTokens/range",
               {{"textDocument", doc()}, {"range", {{"start", at(1, 0)}, {"end", at(2, 0)}}}}),
       request(6, "textDocument/selectionRange",
               {{"textDocument", doc()}, {"positions", json::array({at(0, 12), at(1, 1)})}}),
       notice("exit")}));
  const json& caps = s.byId(1)["result"]["capabilities"]["semanticTokensProvider"];
  EXPECT_EQ(caps["legend"]["tokenTypes"][5], "operator");
  const std::vector<int> before = {0, 0, 1, 5, 0, 0, 1, 3, 4, 0, 0, 4, 1, 2, 1, 0, 2,
                                   3, 3, 0, 0, 4, 4, 1, 0, 0, 4, 1, 5, 0, 1, 0, 1, 5,
                                   0, 0, 1, 1, 4, 0, 0, 2, 1, 0, 0, 0, 1, 1, 5, 0};
  EXPECT_EQ(s.byId(2)["result"]["data"], before);
  EXPECT_EQ(s.byId(2)["result"]["resultId"], "1");
  // The delta's one edit turns the list sent into the list now.
  const json& delta = s.byId(3)["result"];
  ASSERT_EQ(delta["edits"].size(), 1u);
  const json& e = delta["edits"][0];
  EXPECT_LE(e["deleteCount"].get<int>(), 10);
  std::vector<int> patched = before;
  auto start = patched.begin() + e["start"].get<int>();
  patched.erase(start, start + e["deleteCount"].get<int>());
  std::vector<int> inserted = e["data"];
  patched.insert(patched.begin() + e["start"].get<int>(), inserted.begin(), inserted.end());
  EXPECT_EQ(patched, s.byId(4)["result"]["data"].get<std::vector<int>>());
  EXPECT_EQ(s.byId(5)["result"]["data"],
            std::vector<int>({1, 0, 1, 5, 0, 0, 1, 1, 4, 0, 0, 2, 2, 0, 0, 0, 2, 1, 5, 0}));
  const json& sel = s.byId(6)["result"];
  ASSERT_EQ(sel.size(), 2u);
  EXPECT_EQ(sel[0]["range"], (json{{"start", at(0, 11)}, {"end", at(0, 15)}}));
  EXPECT_EQ(sel[0]["parent"]["range"], (json{{"start", at(0, 0)}, {"end", at(0, 16)}}));
  EXPECT_FALSE(sel[0]["parent"].contains("parent"));
  EXPECT_EQ(sel[1]["range"], (json{{"start", at(1, 1)}, {"end", at(1, 2)}}));
  EXPECT_EQ(sel[1]["parent"]["range"], (json{{"start", at(1, 0)}, {"end", at(1, 6)}}));
}

// A selection deep in a document nested deeper than any JSON reader takes
// answers with its innermost levels alone.
TEST(Lsp, DeepSelectionIsCut) {
  const std::string deep = std::string(300, '(') + "a" + std::string(300, ')');
  Session s =
      talk(script({initialize(1, {"utf-8"}), open(deep),
                   request(2, "textDocument/selectionRange",
                           {{"textDocument", doc()}, {"positions", json::array({at(0, 300)})}}),
                   notice("exit")}));
  const json* level = &s.byId(2)["result"][0];
  int levels = 1;
  EXPECT_EQ((*level)["range"], (json{{"start", at(0, 300)}, {"end", at(0, 301)}}));
  while (level->contains("parent")) level = &(*level)["parent"], ++levels;
  EXPECT_EQ(levels, 256);
  EXPECT_EQ((*level)["range"]["start"], at(0, 300 - 255));
}

TEST(Lsp, HelpVersionAndOptions) {
  Result help = run({kTool, "--help"});
  EXPECT_EQ(help.out.rfind("Usage: vek-lsp [--stdio]\n", 0), 0u);
  EXPECT_EQ(help.status, 0);
  Result version = run({kTool, "--version"});
  EXPECT_EQ(version.out, "vek-lsp " VEK_VERSION "\n");
  EXPECT_EQ(version.status, 0);
  Result bogus = run({kTool, "--bogus"});
  EXPECT_EQ(bogus.status, 2);
  EXPECT_EQ(bogus.err.rfind("vek-lsp: unknown option '--bogus'", 0), 0u);
}

}  // namespace

namespace {

// A body far longer than what comes with its header is read whole: the
// diagnostic at its very end is found, and the message after it answered.
TEST(Lsp, ALargeBodyIsReadWhole) {
  std::string text;
  while (text.size() < (std::size_t{1} << 19)) text += "(define total:i64 (add 1 2.5))\n";
  text += "(x:int)";
  Session s =
      talk(script({initialize(1, {"utf-8"}), open(text), request(2, "shutdown"), notice("exit")}));
  EXPECT_EQ(s.status, 0);
  std::vector<json> d = s.diagnostics();
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0]["diagnostics"].size(), 1u);
  EXPECT_EQ(d[0]["diagnostics"][0]["range"]["start"],
            at(static_cast<int>(std::count(text.begin(), text.end(), '\n')), 3));
  EXPECT_TRUE(s.byId(2).contains("result"));
}

}  // namespace
