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
