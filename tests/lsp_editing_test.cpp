// vek-lsp through edits: where lines break, as the client asks; how many
// diagnostics a publication holds; a semantic delta after a token that makes
// no piece; lines added in the middle; and a change that cannot be applied,
// after which the document waits for its whole text.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/lsp_session.hpp"
#include "support/process.hpp"

namespace {

using json = nlohmann::json;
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

// The start of each diagnostic of a publication, as line and character.
std::vector<std::pair<int, int>> starts(const json& published) {
  std::vector<std::pair<int, int>> out;
  for (const json& d : published["diagnostics"]) {
    out.emplace_back(d["range"]["start"]["line"], d["range"]["start"]["character"]);
  }
  return out;
}

// A lone "\r" ends a line as the protocol counts, and does not as an editor
// that counts "\n" alone does; the same positions then name other bytes, and
// each edit below lands where that client's buffer has it.
TEST(LspEditing, LineBreaksAsTheClientCounts) {
  using Starts = std::vector<std::pair<int, int>>;
  struct Case {
    json options;
    std::vector<Starts> published;  // after the open and after each edit
  } cases[] = {
      {nullptr,  // "lsp", the default
       {{{0, 5}, {1, 5}, {2, 5}}, {{0, 5}, {2, 5}}, {{0, 5}, {1, 5}}, {{0, 5}, {2, 5}}}},
      {{{"lineBreaks", "lsp"}},
       {{{0, 5}, {1, 5}, {2, 5}}, {{0, 5}, {2, 5}}, {{0, 5}, {1, 5}}, {{0, 5}, {2, 5}}}},
      {{{"lineBreaks", "lf"}}, {{{0, 5}, {0, 15}, {1, 5}}, {{0, 5}, {0, 15}}, {{0, 5}}, {{0, 5}}}},
  };
  for (const Case& c : cases) {
    Session s =
        talk(script({initialize(1, {"utf-16"}, c.options), open("(a x:int)\r(b y:int)\n(c z:int)"),
                     change(2, range(at(1, 5), at(1, 8)), "i32"),  // line 1's type
                     change(3, range(at(0, 9), at(1, 0)), ""),     // from line 0's end to line 1
                     change(4, range(at(0, 9), at(0, 9)), "\r"),   // a lone "\r" again
                     request(2, "shutdown"), notice("exit")}));
    std::vector<json> d = s.diagnostics();
    ASSERT_EQ(d.size(), c.published.size()) << c.options;
    for (std::size_t i = 0; i < d.size(); ++i) {
      EXPECT_EQ(starts(d[i]), c.published[i]) << c.options << ", publication " << i;
    }
    EXPECT_EQ(s.status, 0);
  }
}

// Line breaks where the server's reading of a long text moves on (at
// 64 KiB, then 48 KiB further): a "\r\n" split there is one break, and a
// lone "\r" before it one too, as the protocol counts.
TEST(LspEditing, LineBreaksWhereTheReadingMovesOn) {
  std::string text = "(a x:int)";
  text.resize(65535, ' ');
  text += "\r\n(b y:int)";
  text.resize(114687, ' ');
  text += "\r(c z:int)";
  using Starts = std::vector<std::pair<int, int>>;
  const std::pair<const char*, Starts> cases[] = {
      {"lsp", {{0, 5}, {1, 5}, {2, 5}}},
      {"lf", {{0, 5}, {1, 5}, {1, 114688 - 65537 + 5}}},
  };
  for (const auto& [breaks, published] : cases) {
    Session s = talk(script({initialize(1, {"utf-16"}, {{"lineBreaks", breaks}}), open(text),
                             request(2, "shutdown"), notice("exit")}));
    std::vector<json> d = s.diagnostics();
    ASSERT_EQ(d.size(), 1u) << breaks;
    EXPECT_EQ(starts(d[0]), published) << breaks;
  }
}

// The "\r" of a "\r\n" is part of the line break as the protocol counts,
// and the line's last character for an editor that ends lines at "\n"
// alone (Emacs shows it as ^M): a change after it, or over it, lands after
// it, or over it, in that editor's lines.
TEST(LspEditing, ACarriageReturnBeforeALineFeed) {
  using Starts = std::vector<std::pair<int, int>>;
  struct Case {
    const char* lineBreaks;
    std::vector<json> edits;
    std::vector<Starts> published;  // after the open and after each edit
  } cases[] = {
      {"lsp",
       {change(2, range(at(0, 10), at(0, 10)), "(c y:int)")},  // past the end: before "\r"
       {{{0, 5}}, {{0, 5}, {0, 14}}}},
      {"lf",
       {change(2, range(at(0, 10), at(0, 10)), "(c y:int)"),  // after "\r"
        change(3, range(at(0, 9), at(0, 10)), "")},           // the "\r"
       {{{0, 5}}, {{0, 5}, {0, 15}}, {{0, 5}, {0, 14}}}},
  };
  for (const Case& c : cases) {
    std::vector<json> messages = {initialize(1, {"utf-16"}, {{"lineBreaks", c.lineBreaks}}),
                                  open("(a x:int)\r\n(b)")};
    messages.insert(messages.end(), c.edits.begin(), c.edits.end());
    messages.push_back(request(2, "shutdown"));
    messages.push_back(notice("exit"));
    Session s = talk(script(messages));
    std::vector<json> d = s.diagnostics();
    ASSERT_EQ(d.size(), c.published.size()) << c.lineBreaks;
    for (std::size_t i = 0; i < d.size(); ++i) {
      EXPECT_EQ(starts(d[i]), c.published[i]) << c.lineBreaks << ", publication " << i;
    }
    EXPECT_EQ(s.status, 0);
  }
}

// Folds where a lone "\r" ends lines, as the protocol counts them: each
// expression from its first line to the line of its last byte.
TEST(LspEditing, FoldsCountLinesAsTheClientDoes) {
  Session s = talk(script({initialize(1, {"utf-16"}), open("(a\rb)\r(c\rd)"),
                           request(2, "textDocument/foldingRange", {{"textDocument", doc()}}),
                           request(3, "shutdown"), notice("exit")}));
  std::vector<std::pair<int, int>> folds;
  for (const json& f : s.byId(2)["result"]) folds.emplace_back(f["startLine"], f["endLine"]);
  EXPECT_EQ(folds, (std::vector<std::pair<int, int>>{{0, 1}, {2, 3}}));
}

// Lines added before others, many at once, after an edit has left lines on
// both sides of it: those after stay where their text is, and an edit on
// them lands there. A position past a line's end stands for its end.
TEST(LspEditing, LinesAddedInTheMiddleKeepWhatFollows) {
  Session s = talk(script({initialize(1, {"utf-16"}), open("(a)\n(b)\n(c x:int)"),
                           change(2, range(at(0, 99), at(0, 99)), "(z:int)"),
                           change(3, range(at(1, 0), at(1, 0)), "\n"),
                           change(4, range(at(1, 0), at(1, 0)), std::string(3000, '\n')),
                           change(5, range(at(3003, 5), at(3003, 8)), "i32"),
                           request(2, "shutdown"), notice("exit")}));
  using Starts = std::vector<std::pair<int, int>>;
  std::vector<json> d = s.diagnostics();
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(starts(d[1]), (Starts{{0, 6}, {2, 5}}));
  EXPECT_EQ(starts(d[2]), (Starts{{0, 6}, {3, 5}}));
  EXPECT_EQ(starts(d[3]), (Starts{{0, 6}, {3003, 5}}));
  EXPECT_EQ(starts(d[4]), (Starts{{0, 6}}));
  EXPECT_EQ(s.status, 0);
  // Opened with far more lines than its bytes suggest.
  Session lines =
      talk(script({initialize(1, {"utf-16"}), open(std::string(5000, '\n') + "(c x:int)"),
                   request(2, "shutdown"), notice("exit")}));
  ASSERT_EQ(lines.diagnostics().size(), 1u);
  EXPECT_EQ(starts(lines.diagnostics()[0]), (Starts{{5000, 5}}));
}

// On a line far longer than the stretch its counts are kept for, of
// characters of two bytes (one UTF-16 unit), a place is counted in the
// encoding chosen, and an edit there lands where the client has it.
TEST(LspEditing, ALongLineOfWideCharacters) {
  std::string wide;
  for (int i = 0; i < 30001; ++i) wide += "\u00e9";
  const std::string text = "(a \"b" + wide + "\" x:int)";  // each at an odd byte
  for (auto [encoding, at_] : {std::pair<const char*, int>{"utf-16", 30010}, {"utf-8", 60011}}) {
    Session s = talk(script({initialize(1, {encoding}), open(text),
                             change(2, range(at(0, at_), at(0, at_ + 3)), "i32"),
                             request(2, "shutdown"), notice("exit")}));
    std::vector<json> d = s.diagnostics();
    ASSERT_EQ(d.size(), 2u) << encoding;
    EXPECT_EQ(starts(d[0]), (std::vector<std::pair<int, int>>{{0, at_}})) << encoding;
    EXPECT_TRUE(d[1]["diagnostics"].empty()) << encoding << d[1];
  }
}

// A publication holds at most maxDiagnostics, the gravest first, and then
// one that says how many are not shown; 0 is no bound.
TEST(LspEditing, PublicationsAreBounded) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += "x\n";  // a hint each
  text += "(a x:int)\n(b";                       // an error, and a warning at the end
  struct Case {
    json options;
    std::size_t shown;  // before the one that counts the others
    bool counted;
  } cases[] = {
      {nullptr, 1000, true},
      {{{"maxDiagnostics", 2}}, 2, true},
      {{{"maxDiagnostics", 1501}}, 1501, true},
      {{{"maxDiagnostics", 1502}}, 1502, false},
      {{{"maxDiagnostics", 0}}, 1502, false},
      {{{"maxDiagnostics", -1}}, 1000, true},  // no bound given: the default
  };
  for (const Case& c : cases) {
    Session s = talk(script({initialize(1, {"utf-16"}, c.options), open(text), notice("exit")}));
    std::vector<json> d = s.diagnostics();
    ASSERT_EQ(d.size(), 1u);
    const json& list = d[0]["diagnostics"];
    ASSERT_EQ(list.size(), c.shown + (c.counted ? 1 : 0)) << c.options;
    EXPECT_EQ(list[0]["severity"], 1) << c.options;
    EXPECT_EQ(list[0]["range"]["start"], at(1500, 5)) << c.options;
    EXPECT_EQ(list[1]["severity"], 2) << c.options;
    for (std::size_t i = 2; i < c.shown; ++i) {
      ASSERT_EQ(list[i]["severity"], 4) << c.options << ", at " << i;
      ASSERT_EQ(list[i]["range"]["start"], at(static_cast<int>(i - 2), 0)) << c.options;
    }
    if (c.counted) {
      const json& more = list[c.shown];
      EXPECT_EQ(more["severity"], 3);
      EXPECT_EQ(more["range"], range(at(0, 0), at(0, 0)));
      EXPECT_EQ(more["message"], std::to_string(1502 - c.shown) + " more diagnostics not shown");
    }
  }
}

// A delta after an edit whose next token makes no piece (a lone ":") still
// moves the pieces after it: applied to the list sent, it gives the list now.
TEST(LspEditing, ADeltaMovesWhatFollowsTheChange) {
  const std::vector<std::pair<std::string, json>> edits = {
      {"x:int :(a)", range(at(0, 3), at(0, 5))},  // "nt" deleted: x:i :(a)
      {"x:int :(a)", range(at(0, 5), at(0, 5))},  // text at the ":" itself
      {"(a \"b\" : c)", range(at(0, 3), at(0, 6))},
  };
  for (const auto& [text, where] : edits) {
    Session s =
        talk(script({initialize(1, {"utf-16"}), open(text),
                     request(2, "textDocument/semanticTokens/full", {{"textDocument", doc()}}),
                     change(2, where, ""),
                     request(3, "textDocument/semanticTokens/full/delta",
                             {{"textDocument", doc()}, {"previousResultId", "1"}}),
                     request(4, "textDocument/semanticTokens/full", {{"textDocument", doc()}}),
                     notice("exit")}));
    std::vector<int> patched = s.byId(2)["result"]["data"];
    for (const json& e : s.byId(3)["result"]["edits"]) {
      auto from = patched.begin() + e["start"].get<int>();
      patched.erase(from, from + e["deleteCount"].get<int>());
      std::vector<int> inserted = e["data"];
      patched.insert(patched.begin() + e["start"].get<int>(), inserted.begin(), inserted.end());
    }
    EXPECT_EQ(patched, s.byId(4)["result"]["data"].get<std::vector<int>>()) << text << " " << where;
  }
}

// A didChange one of whose changes is no change applies none: the client
// is told, the document's diagnostics are withdrawn, and requests and
// incremental changes refused until its whole text comes.
TEST(LspEditing, AChangeThatIsNoChangeAppliesNone) {
  const json good = {{"range", range(at(0, 5), at(0, 8))}, {"text", "i32"}};
  struct Case {
    const char* name;
    json second;  // after a good one
    const char* logged;
  } cases[] = {
      {"no text", {{"range", range(at(0, 1), at(0, 2))}}, "a change without its text"},
      {"a text that is no string", {{"text", 7}}, "a change without its text"},
      {"a range without its end",
       {{"range", {{"start", at(0, 1)}}}, {"text", "x"}},
       "a change whose range is no range"},
      {"a line that is no number",
       {{"range", range({{"line", "0"}, {"character", 1}}, at(0, 2))}, {"text", "x"}},
       "a change whose range is no range"},
  };
  for (const Case& c : cases) {
    Session s = talk(script(
        {initialize(1, {"utf-16"}), open("(a x:int)"), changes(2, json::array({good, c.second})),
         request(2, "textDocument/hover", {{"textDocument", doc()}, {"position", at(0, 5)}}),
         change(3, range(at(0, 1), at(0, 1)), "b"),
         changes(4, json::array({{{"text", "(a x:int) (b y:i32 z:int)"}}})),
         request(3, "textDocument/hover", {{"textDocument", doc()}, {"position", at(0, 5)}}),
         notice("exit")}));
    std::vector<json> logs = s.notices("window/logMessage");
    ASSERT_EQ(logs.size(), 2u) << c.name;
    EXPECT_EQ(logs[0]["type"], 1) << c.name;
    const std::string first = logs[0]["message"];
    EXPECT_NE(first.find(std::string(c.logged) + ": the document is out of step"),
              std::string::npos)
        << first;
    const std::string second = logs[1]["message"];
    EXPECT_NE(second.find("a change to a document out of step"), std::string::npos) << second;
    std::vector<json> d = s.diagnostics();
    ASSERT_EQ(d.size(), 4u) << c.name;
    EXPECT_EQ(d[0]["diagnostics"].size(), 1u) << c.name;
    EXPECT_TRUE(d[1]["diagnostics"].empty()) << c.name;
    EXPECT_TRUE(d[2]["diagnostics"].empty()) << c.name;
    EXPECT_EQ(starts(d[3]), (std::vector<std::pair<int, int>>{{0, 5}, {0, 21}})) << c.name;
    EXPECT_EQ(s.byId(2)["error"]["code"], -32803) << c.name;
    EXPECT_EQ(s.byId(3)["result"]["contents"]["value"], "int is not a valid data type") << c.name;
  }
}

// Under an address-space limit, a text too large for the memory left, in a
// didOpen or in the second change of a didChange: whichever allocation
// fails, in reading the message or in taking its text, the client is told,
// and a document it names is out of step until its whole text brings it
// back; a text that fits is taken. Each way of failing is seen at one of
// the sizes.
TEST(LspEditing, TextTheMemoryCannotHoldPutsTheDocumentOutOfStep) {
#if defined(VEK_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#endif
  if (!vektest::addressSpaceLimitHolds()) GTEST_SKIP() << "an address-space limit is ignored here";
  constexpr long kLimit = 48L << 20;
  const json hover = {{"textDocument", doc()}, {"position", at(0, 5)}};
  std::map<std::string, bool> seen = {{"a text the memory could not hold", false},
                                      {"a change the memory could not hold", false},
                                      {"a message the memory could not hold", false}};
  for (std::size_t bytes : {1000000, 1500000, 2000000, 2200000, 2400000, 2600000, 2800000, 3000000,
                            3300000, 3600000, 4000000, 4500000, 5000000}) {
    std::string big;
    while (big.size() < bytes) big += "(a 1)\n";
    for (bool opening : {true, false}) {
      std::vector<json> messages = {initialize(1, {"utf-16"}), open(opening ? big : "(a x:int)")};
      if (!opening) {
        messages.push_back(
            changes(2, json::array({{{"range", range(at(0, 5), at(0, 8))}, {"text", "i32"}},
                                    {{"range", range(at(0, 9), at(0, 9))}, {"text", big}}})));
      }
      for (json m : {request(2, "textDocument/hover", hover),
                     changes(3, json::array({{{"text", "(a x:int) (b y:i32 z:int)"}}})),
                     request(3, "textDocument/hover", hover), notice("exit")}) {
        messages.push_back(std::move(m));
      }
      const std::string name = std::to_string(bytes) + (opening ? " opened" : " changed");
      Session s = talk(script(messages), kLimit);
      if (const json& lost = s.byId(nullptr); opening && lost.contains("error")) {
        EXPECT_EQ(lost["error"]["code"], -32603) << name;
        // The didOpen was not read: the client is told of a message lost.
        seen["a message the memory could not hold"] = true;
        continue;
      }
      EXPECT_EQ(s.byId(3)["result"]["contents"]["value"], "int is not a valid data type") << name;
      std::vector<json> logs = s.notices("window/logMessage");
      if (logs.empty() && s.byId(2).contains("result")) continue;  // it fit
      ASSERT_EQ(logs.size(), 1u) << name << ": " << s.err;
      const std::string logged = logs[0]["message"];
      bool known = false;
      for (auto& [why, met] : seen) {
        if (logged.find(why + ": the document is out of step") == std::string::npos) continue;
        met = known = true;
      }
      EXPECT_TRUE(known) << name << ": " << logged;
      EXPECT_EQ(s.byId(2)["error"]["code"], -32803) << name;
      std::vector<json> d = s.diagnostics();
      ASSERT_GE(d.size(), 2u) << name;
      EXPECT_TRUE(d[d.size() - 2]["diagnostics"].empty()) << name;
      EXPECT_EQ(starts(d.back()), (std::vector<std::pair<int, int>>{{0, 5}, {0, 21}})) << name;
    }
  }
  for (const auto& [why, met] : seen) EXPECT_TRUE(met) << why;
}

}  // namespace
