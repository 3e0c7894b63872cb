// The tools' command lines, read by one reader: an option that takes a value
// has it after "=" or as the next argument, and one that has none is a usage
// error, in every tool alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

using vektest::Options;
using vektest::Result;
using vektest::run;
using vektest::TempDir;

TEST(Options, ValuesAfterEqualsOrApart) {
  const std::string tokenize = VEK_TOKENIZE, check = VEK_CHECK, classify = VEK_CLASSIFY;
  auto needs = [](const std::string& tool, const std::string& option) {
    return tool + ": option '" + option + "' needs an argument\nTry '" + tool +
           " --help' for more information.\n";
  };
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::vector<std::string> same;  // arguments that give the same output, when any
    std::string err;
    int status;
  } cases[] = {
      {tokenize, {"--format", "json", "in.vek"}, {"--format=json", "in.vek"}, "", 0},
      {tokenize, {"in.vek", "--format", "text"}, {"in.vek"}, "", 0},
      {check, {"--format", "json", "in.vek"}, {"--format=json", "in.vek"}, "", 1},
      {check, {"--format", "sarif", "-e", "in.vek"}, {"-e", "--format=sarif", "in.vek"}, "", 1},
      {tokenize, {"in.vek", "--format"}, {}, needs("vek-tokenize", "--format"), 2},
      {check, {"--format"}, {}, needs("vek-check", "--format"), 2},
      // The next argument is the value, whatever it is; after "--" an
      // option is a file.
      {check,
       {"--format", "--", "in.vek"},
       {},
       "vek-check: unknown format '--' (text, json or sarif)\nTry 'vek-check --help' for more "
       "information.\n",
       2},
      {check, {"--", "--format"}, {}, "vek-check: --format: No such file or directory\n", 1},
      {tokenize,
       {"--format", "xml"},
       {},
       "vek-tokenize: unknown format 'xml' (text or json)\nTry 'vek-tokenize --help' for more "
       "information.\n",
       2},
      // A tool with no such option says so, and takes no value for it.
      {classify,
       {"--format", "json"},
       {},
       "vek-classify: unknown option '--format'\nTry 'vek-classify --help' for more "
       "information.\n",
       2},
  };
  TempDir dir;
  dir.write("in.vek", "(a x:int)\n(b");
  for (const Case& c : cases) {
    std::vector<std::string> argv = {c.tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line = c.tool.substr(c.tool.rfind('/') + 1);
    for (const std::string& a : c.args) line += " " + a;
    Result r = run(argv, Options::at(dir.path()));
    EXPECT_EQ(r.err, c.err) << line;
    EXPECT_EQ(r.status, c.status) << line;
    if (!c.same.empty()) {
      std::vector<std::string> other = {c.tool};
      other.insert(other.end(), c.same.begin(), c.same.end());
      Result s = run(other, Options::at(dir.path()));
      EXPECT_FALSE(s.out.empty()) << line;
      EXPECT_EQ(r.out, s.out) << line;
    } else if (c.status == 2) {
      EXPECT_EQ(r.out, "") << line;
    }
  }
}

}  // namespace
