// vek-check end to end: each diagnostic on its line in the form editors
// read, the status that says whether an error was found, and its failures.
#include <gtest/gtest.h>
#include <vek/version.h>

#include <functional>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

using vektest::Options;
using vektest::Result;
using vektest::run;
using vektest::TempDir;

const std::string kTool = VEK_CHECK;

TEST(Check, DiagnosticsStatusAndFailures) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(Options&)> setup;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"good.vek"}, nullptr, "", "", 0},
      {{"bad.vek", "good.vek"},
       nullptr,
       "bad.vek:2:4: error: int is not a valid data type\n"
       "bad.vek:2:11: error: data  2 could not be typed\n"
       "bad.vek:3:1: note: outside every expression: each of these characters is printed as an "
       "expression of its own\n"
       "bad.vek:3:4: warning: this expression is still open at the end of the text: vek drops it "
       "without a word\n",
       "",
       1},
      {{"-e", "bad.vek"},
       nullptr,
       "bad.vek:2:4: error: int is not a valid data type\n"
       "bad.vek:2:11: error: data  2 could not be typed\n",
       "",
       1},
      // Warnings and notes alone are no failure; standard input is "-".
      {{},
       [](Options& o) { o.input("open.vek"); },
       "-:1:1: warning: this expression is still open at the end of the text: vek drops it "
       "without a word\n",
       "",
       0},
      {{"missing.vek", "good.vek"},
       nullptr,
       "",
       "vek-check: missing.vek: No such file or directory\n",
       1},
      {{"bad.vek"},
       [](Options& o) { o.toFile("/dev/full"); },
       "",
       "vek-check: write error: No space left on device\n",
       1},
      {{"--bogus"},
       nullptr,
       "",
       "vek-check: unknown option '--bogus'\nTry 'vek-check --help' for more information.\n",
       2},
      {{"--version"}, nullptr, "vek-check " VEK_VERSION "\n", "", 0},
      // Outside every expression: a hint for each run on a line, and none of
      // the recognisers' errors, though "program:" holds a colon.
      {{"comment.vek"},
       nullptr,
       "comment.vek:1:1: note: outside every expression: each of these characters is printed as "
       "an expression of its own\n",
       "",
       0},
  };
  TempDir dir;
  dir.write("good.vek", "(add 1 2)\n(print \"hi\")\n");
  dir.write("bad.vek", "(a)\n(x:int [1, 2])\nzz (b\n");
  dir.write("open.vek", "(a");
  dir.write("comment.vek", "; a small vek program: geometry helpers\n(p)\n");
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options options = Options::at(dir.path());
    if (c.setup) c.setup(options);
    Result r = run(argv, options);
    std::string what = c.args.empty() ? "(standard input)" : c.args[0];
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.status, c.status) << what;
  }
  Result help = run({kTool, "--help"});
  EXPECT_EQ(help.out.rfind("Usage: vek-check [OPTION]... [FILE]...\n", 0), 0u);
  EXPECT_EQ(help.status, 0);
}

// JSON Lines: each diagnostic's place in bytes, as vek-tokenize counts them
// (a line ends at a newline alone, the end at the last byte), after
// characters of two and four bytes and a lone carriage return, for several
// files, standard input and a file that cannot be read.
TEST(Check, JsonLines) {
  const std::string wide =
      "{\"file\":\"wide.vek\",\"line\":1,\"column\":7,\"end_line\":1,\"end_column\":9,\"begin\":6,"
      "\"end\":9,\"severity\":\"error\",\"code\":\"vek/type-name\",\"message\":\"int is not a "
      "valid "
      "data type\"}\n"
      "{\"file\":\"wide.vek\",\"line\":1,\"column\":16,\"end_line\":1,\"end_column\":18,\"begin\":"
      "15,\"end\":18,\"severity\":\"error\",\"code\":\"vek/type-name\",\"message\":\"int is not a "
      "valid data type\"}\n";
  auto cr = [](const std::string& file) {
    return "{\"file\":\"" + file +
           "\",\"line\":1,\"column\":6,\"end_line\":1,\"end_column\":8,\"begin\":5,\"end\":8,"
           "\"severity\":\"error\",\"code\":\"vek/type-name\",\"message\":\"int is not a valid "
           "data "
           "type\"}\n"
           "{\"file\":\"" +
           file +
           "\",\"line\":2,\"column\":1,\"end_line\":2,\"end_column\":1,\"begin\":11,\"end\":12,"
           "\"severity\":\"warning\",\"code\":\"vek/left-open\",\"message\":\"this expression is "
           "still open at the end of the text: vek drops it without a word\"}\n";
  };
  const std::string outside =
      "{\"file\":\"q\\\"uote.vek\",\"line\":1,\"column\":1,\"end_line\":1,\"end_column\":2,"
      "\"begin\":0,\"end\":2,\"severity\":\"hint\",\"code\":\"vek/outside\",\"message\":\"outside "
      "every expression: each of these characters is printed as an expression of its own\"}\n"
      "{\"file\":\"q\\\"uote.vek\",\"line\":1,\"column\":4,\"end_line\":1,\"end_column\":4,"
      "\"begin\":3,\"end\":4,\"severity\":\"warning\",\"code\":\"vek/no-partner\",\"message\":"
      "\"')' with no partner: the expression it starts runs on until the depth comes back to "
      "0\"}\n"
      "{\"file\":\"q\\\"uote.vek\",\"line\":1,\"column\":4,\"end_line\":1,\"end_column\":4,"
      "\"begin\":3,\"end\":4,\"severity\":\"warning\",\"code\":\"vek/left-open\",\"message\":"
      "\"this expression is still open at the end of the text: vek drops it without a word\"}\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"--format=json", "wide.vek", "missing.vek", "cr.vek"},
       wide + cr("cr.vek"),
       "vek-check: missing.vek: No such file or directory\n",
       1},
      {{"--format", "json"}, cr("-"), "", 1},
      {{"-e", "--format=json", "cr.vek"},
       cr("cr.vek").substr(0, cr("cr.vek").find('\n') + 1),
       "",
       1},
      {{"--format=json", "q\"uote.vek"}, outside, "", 0},
  };
  TempDir dir;
  dir.write("wide.vek", "(\xc3\xa9 x:int \xf0\x9f\x98\x80:int)\n");
  dir.write("cr.vek", "(a\rx:int)\r\n(b\n");
  dir.write("q\"uote.vek", "zz ) ");
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Result r = run(argv, Options::at(dir.path()).input(dir.file("cr.vek")));
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.status, c.status) << c.args.back();
  }
}

// SARIF: each result's file and region, columns in UTF-16 code units (two
// for a character of four bytes, one for one of two) and lines ended at a
// lone carriage return too, as the log's columnKind and SARIF have them;
// the end column one past the end.
TEST(Check, SarifRegions) {
  auto regions = [](const std::string& log) {
    std::vector<std::string> found;
    for (std::size_t at = 0; (at = log.find("\"artifactLocation\":", at)) != std::string::npos;) {
      const std::size_t region = log.find("\"region\":", at);
      const std::size_t end = log.find('}', region);
      if (region == std::string::npos || end == std::string::npos) break;
      found.push_back(log.substr(at, end + 1 - at));
      at = end;
    }
    return found;
  };
  auto place = [](const std::string& location, int line, int column, int endLine, int endColumn,
                  int offset, int length) {
    return "\"artifactLocation\":{" + location +
           "},\"region\":{\"startLine\":" + std::to_string(line) +
           ",\"startColumn\":" + std::to_string(column) +
           ",\"endLine\":" + std::to_string(endLine) +
           ",\"endColumn\":" + std::to_string(endColumn) +
           ",\"byteOffset\":" + std::to_string(offset) +
           ",\"byteLength\":" + std::to_string(length) + "}";
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> regions;
  } cases[] = {
      {{"wide.vek"},
       {place("\"uri\":\"wide.vek\"", 1, 6, 1, 9, 6, 3),
        place("\"uri\":\"wide.vek\"", 1, 13, 1, 16, 15, 3)}},
      {{"cr.vek", "a b%.vek"},
       {place("\"uri\":\"cr.vek\"", 2, 3, 2, 6, 5, 3),
        place("\"uri\":\"cr.vek\"", 3, 1, 3, 2, 11, 1),
        place("\"uri\":\"a%20b%25.vek\"", 1, 4, 1, 7, 3, 3),
        place("\"uri\":\"a%20b%25.vek\"", 1, 1, 1, 2, 0, 1)}},
      {{"-"},
       {place("\"description\":{\"text\":\"standard input\"}", 2, 3, 2, 6, 5, 3),
        place("\"description\":{\"text\":\"standard input\"}", 3, 1, 3, 2, 11, 1)}},
  };
  TempDir dir;
  dir.write("wide.vek", "(\xc3\xa9 x:int \xf0\x9f\x98\x80:int)\n");
  dir.write("cr.vek", "(a\rx:int)\r\n(b\n");
  dir.write("a b%.vek", "(x:int");
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool, "--format=sarif"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Result r = run(argv, Options::at(dir.path()).input(dir.file("cr.vek")));
    EXPECT_EQ(regions(r.out), c.regions) << c.args[0];
    EXPECT_NE(r.out.find("\"columnKind\":\"utf16CodeUnits\""), std::string::npos);
    EXPECT_EQ(r.status, 1) << c.args[0];
  }
  // A file that cannot be read: reported, told of in the log, which still
  // closes, and the status of a failure.
  Result r = run({kTool, "--format=sarif", "missing.vek"}, Options::at(dir.path()));
  EXPECT_EQ(r.err, "vek-check: missing.vek: No such file or directory\n");
  EXPECT_NE(r.out.find("\"results\":[],\"invocations\":[{\"executionSuccessful\":false,"
                       "\"exitCode\":1,\"toolExecutionNotifications\":[{\"level\":\"error\","
                       "\"message\":{\"text\":\"missing.vek: No such file or directory\"}"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 5), "]}]}\n");
  EXPECT_EQ(r.status, 1);
}

// From a pipe, each diagnostic comes out once its token is read, before the
// input ends; the expression left open, which only the end can tell, last.
TEST(Check, DiagnosticsComeAsTheInputDoes) {
  vektest::Piped tool({kTool});
  ASSERT_TRUE(tool.write("(x:int)\n(y (z"));
  // The first diagnostic, while the input is still open.
  std::string got;
  ASSERT_TRUE(tool.readUntil(got, [](const std::string& g) { return g.find('\n') != g.npos; }))
      << "nothing came before the input ended";
  EXPECT_EQ(got, "-:1:4: error: int is not a valid data type\n");
  ASSERT_TRUE(tool.write(" q:int"));
  const int status = tool.finish(got);
  EXPECT_EQ(got,
            "-:1:4: error: int is not a valid data type\n"
            "-:2:9: error: int is not a valid data type\n"
            "-:2:1: warning: this expression is still open at the end of the text: vek drops it "
            "without a word\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
