// vek-lsp reading its input: the memory it holds while long messages come
// back to back, or a header claims more than comes, or cancellations name
// no request; cancellations that count for a request still waiting alone;
// lone surrogate escapes, in any string of a message, taken as U+FFFD; what
// has come answered while a long body is still on its way.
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
using vektest::lsp::framed;
using vektest::lsp::Session;
using vektest::lsp::talk;

const std::string kInitialize =
    framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
const std::string kShutdownAndExit = framed(R"({"jsonrpc":"2.0","id":"end","method":"shutdown"})") +
                                     framed(R"({"jsonrpc":"2.0","method":"exit"})");

// A didOpen of `uri` with `text`, each the inside of a JSON string as written.
std::string open(const std::string& uri, const std::string& text) {
  return framed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
                R"({"uri":")" +
                uri + R"(","languageId":"vek","version":1,"text":")" + text + R"("}}})");
}

// A hover on file:///a.vek with `id`, as JSON text.
std::string hover(const std::string& id) {
  return framed(R"({"jsonrpc":"2.0","id":)" + id +
                R"(,"method":"textDocument/hover","params":{"textDocument":)"
                R"({"uri":"file:///a.vek"},"position":{"line":0,"character":1}}})");
}

std::string cancel(const std::string& id, const std::string& method = "$/cancelRequest") {
  return framed(R"({"jsonrpc":"2.0","method":")" + method + R"(","params":{"id":)" + id + "}}");
}

// A whole-text change of file:///a.vek to `text`.
std::string change(const std::string& text, int version) {
  return framed(json{{"jsonrpc", "2.0"},
                     {"method", "textDocument/didChange"},
                     {"params",
                      {{"textDocument", {{"uri", "file:///a.vek"}, {"version", version}}},
                       {"contentChanges", json::array({{{"text", text}}})}}}}
                    .dump());
}

// Under an address-space limit far below what holding every message that
// has come, or every cancellation, or the length a header claims would
// take, the server still answers: 61 MB of long changes back to back, 50 MB
// of cancellations, a claim of 1 GiB, in 48 MB.
TEST(LspReading, MemoryIsBoundedByOneMessage) {
#if defined(VEK_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#endif
  if (!vektest::addressSpaceLimitHolds()) GTEST_SKIP() << "an address-space limit is ignored here";
  constexpr long kLimit = 48L << 20;
  constexpr int kChanges = 100;
  std::string text;
  while (text.size() < (std::size_t{1} << 19)) text += "(a 1)\n";
  std::string changes = kInitialize + open("file:///a.vek", "");
  for (int k = 0; k < kChanges; ++k) changes += change(text, 2 + k);
  // Cancellations of requests never sent, each naming an id of 4 KB.
  std::string cancels = kInitialize;
  const std::string longId = std::string(4096, 'x');
  for (int k = 0; k < 12000; ++k) cancels += cancel("\"" + longId + std::to_string(k) + "\"");
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::string err;
    std::size_t diagnostics;
  } cases[] = {
      {"long changes back to back", changes + kShutdownAndExit, 0, "", kChanges + 1},
      {"a header claiming 1 GiB", kInitialize + "Content-Length: 1073741824\r\n\r\n{\"jsonrpc\"", 1,
       "vek-lsp: the input ended inside a message's body\n", 0},
      {"cancellations of no request", cancels + kShutdownAndExit, 0, "", 0},
  };
  // A case's assertion ends that case alone.
  auto check = [&](const Case& c) {
    Session s = talk(c.input, kLimit);
    EXPECT_EQ(s.status, c.status) << c.name;
    EXPECT_EQ(s.err, c.err) << c.name;
    std::vector<json> r = s.responses();
    ASSERT_FALSE(r.empty()) << c.name;
    EXPECT_TRUE(r[0].contains("result")) << c.name;  // the initialize
    if (c.status == 0) {
      ASSERT_EQ(r.size(), 2u) << c.name;
      EXPECT_EQ(r[1]["id"], "end") << c.name;
      EXPECT_TRUE(r[1].contains("result")) << c.name;
    }
    std::vector<json> d = s.diagnostics();
    ASSERT_EQ(d.size(), c.diagnostics) << c.name;
    if (!d.empty()) {
      EXPECT_EQ(d.back()["version"], kChanges + 1) << c.name;
    }
  };
  for (const Case& c : cases) check(c);
}

// What has come is answered while the body of a long message is still on
// its way: the server reads such a body when its turn comes, not ahead.
TEST(LspReading, ALongBodyOnItsWayHoldsNoAnswerBack) {
  vektest::Piped server({VEK_LSP, "--stdio"});
  const std::string longChange = change(std::string(300000, 'x'), 2);
  const std::size_t half = longChange.size() / 2;
  ASSERT_TRUE(server.write(kInitialize + open("file:///a.vek", "(a)") + hover("2") +
                           longChange.substr(0, half)));
  std::string got;
  EXPECT_TRUE(server.readUntil(
      got, [](const std::string& g) { return g.find(R"("id":2)") != std::string::npos; }))
      << "no answer before the long body came: " << got;
  ASSERT_TRUE(server.write(longChange.substr(half) + kShutdownAndExit));
  EXPECT_EQ(server.finish(got), 0);
  EXPECT_NE(got.find(R"("id":"end")"), std::string::npos) << got;
}

// A cancellation read while the request it names waits answers that request
// as cancelled, through the messages between them; one of a request not
// waiting (not sent yet, or answered already) cancels none that comes after
// it.
TEST(LspReading, ACancellationCountsForARequestStillWaiting) {
  enum Answer { Cancelled, Answered, Either };
  struct Case {
    const char* name;
    std::string messages;
    // The responses between the initialize's and the shutdown's.
    std::vector<std::pair<json, Answer>> expected;
  } cases[] = {
      {"cancelled while it waits",
       hover("2") + change("(b)", 2) + hover("3") + cancel("2"),
       {{2, Cancelled}, {3, Answered}}},
      {"a cancellation before its request",
       cancel("4") + hover("4") + hover("5"),
       {{4, Answered}, {5, Answered}}},
      {"an id used again after its cancellation",
       hover("6") + cancel("6") + hover("6") + cancel("7") + hover("7"),
       {{6, Cancelled}, {6, Answered}, {7, Answered}}},
      {"an id used again and cancelled again",
       hover("10") + cancel("10") + hover("10") + cancel("10"),
       {{10, Cancelled}, {10, Cancelled}}},
      // A long message between them: the first 8 may be answered before the
      // cancellation is read.
      {"a cancellation after its request is answered",
       hover("8") + change(std::string(1 << 20, 'a'), 3) + cancel("8") + hover("8"),
       {{8, Either}, {8, Answered}}},
      {"a cancellation sent as a request, before its request",
       framed(R"({"jsonrpc":"2.0","id":12,"method":"$/cancelRequest","params":{"id":13}})") +
           hover("13"),
       {{12, Answered}, {13, Answered}}},
      {"the method's slash escaped",
       hover("9") + cancel("9", "$\\/cancelRequest"),
       {{9, Cancelled}}},
      {"a lone surrogate in the id",
       hover(R"("\ud800")") + cancel(R"("\ud800")"),
       {{"\xEF\xBF\xBD", Cancelled}}},
  };
  auto check = [](const Case& c) {
    Session s = talk(kInitialize + open("file:///a.vek", "(a)") + c.messages + kShutdownAndExit);
    EXPECT_EQ(s.status, 0) << c.name;
    std::vector<json> r = s.responses();
    ASSERT_EQ(r.size(), c.expected.size() + 2) << c.name;  // the initialize's and shutdown's too
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const json& a = r[i + 1];
      EXPECT_EQ(a["id"], c.expected[i].first) << c.name << ", response " << i;
      if (c.expected[i].second == Either) continue;
      EXPECT_EQ(a.contains("error") && a["error"]["code"] == -32800,
                c.expected[i].second == Cancelled)
          << c.name << ", response " << i << ": " << a.dump();
    }
  };
  for (const Case& c : cases) check(c);
}

// A \u escape of a surrogate that is not half of a pair stands for U+FFFD, in
// the text and in any other string of the message; a pair, and what an
// escaped backslash starts, are kept. The wrong type name after "x:" is
// quoted by its diagnostic.
TEST(LspReading, LoneSurrogatesAreReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string name;  // as written in the JSON text
    std::string read;  // as the diagnostic quotes it
  } cases[] = {
      {R"(a\ud800b)", "a" + fffd + "b"},
      {R"(a\udc00b)", "a" + fffd + "b"},
      {R"(a\uD83D)", "a" + fffd},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\ud800\ud800\udc00)", fffd + "\xF0\x90\x80\x80"},
      {R"(\udbff\u0041)", fffd + "A"},
      {R"(\\ud800)", R"(\ud800)"},
      {R"(\ud800\\udc00)", fffd + R"(\udc00)"},
  };
  std::string input = kInitialize;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    input += open("file:///" + std::to_string(i) + ".vek", "(p x:" + cases[i].name + ")");
  }
  // In the uri, and in a member nobody reads.
  input += open(R"(file:///\udc00.vek)", "(p)");
  input += framed(R"j({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"note":"\ud800",)j"
                  R"j("textDocument":{"uri":"file:///n.vek","languageId":"vek","text":"(p)"}}})j");
  Session s = talk(input + kShutdownAndExit);
  EXPECT_EQ(s.status, 0);
  std::map<std::string, json> published;
  for (const json& d : s.diagnostics()) published[d["uri"]] = d["diagnostics"];
  EXPECT_EQ(published.size(), std::size(cases) + 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto d = published.find("file:///" + std::to_string(i) + ".vek");
    if (d == published.end()) {
      ADD_FAILURE() << cases[i].name << " was not opened";
      continue;
    }
    ASSERT_EQ(d->second.size(), 1u) << cases[i].name;
    EXPECT_EQ(d->second[0]["message"], cases[i].read + " is not a valid data type")
        << cases[i].name;
  }
  EXPECT_EQ(published.count("file:///" + fffd + ".vek"), 1u);
  EXPECT_EQ(published.count("file:///n.vek"), 1u);
}

}  // namespace
