// vek-tokenize end to end: its output for each format, its errors and its
// options, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vek/version.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/model.hpp"
#include "support/process.hpp"

namespace {

using vektest::Options;
using vektest::Result;
using vektest::run;
using vektest::TempDir;

const std::string kTool = VEK_TOKENIZE;

TEST(Tokenize, PrintsWhatVekPrintsForEachFile) {
  TempDir dir;
  std::vector<std::string> sources = {"(a (b c)) (d)\n", "(print \"hi\")\t\"open", "", ")x("};
  std::vector<std::string> argv = {kTool};
  std::string expected;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::string name = std::to_string(i) + ".vek";
    dir.write(name, sources[i]);
    argv.push_back(name);
    expected += vekmodel::driverOutput(sources[i]);
  }
  Result r = run(argv, Options::at(dir.path()));
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Tokenize, Formats) {
  const std::string json =
      "{\"file\":\"in.vek\",\"index\":0,\"begin\":0,\"end\":3,\"line\":1,\"column\":1,"
      "\"end_line\":1,\"end_column\":3,\"text\":\"(a)\"}\n"
      "{\"file\":\"in.vek\",\"index\":1,\"begin\":3,\"end\":4,\"line\":1,\"column\":4,"
      "\"end_line\":1,\"end_column\":4,\"text\":\" \"}\n"
      "{\"file\":\"in.vek\",\"index\":2,\"begin\":4,\"end\":11,\"line\":2,\"column\":1,"
      "\"end_line\":2,\"end_column\":7,\"text\":\"(b ['x'])\"}\n";
  const std::string positions = "in.vek:1:1:\t(a)\nin.vek:1:4:\t \nin.vek:2:1:\t(b ['x'])\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--positions", "in.vek"}, positions},
      {{"--format=json", "in.vek"}, json},
      {{"--format=text", "--", "in.vek"}, "(a)\n \n(b ['x'])\n"},
      // JSON has each expression's place already: --positions adds nothing
      // to it, and goes with the text format whichever comes last.
      {{"--positions", "--format=json", "in.vek"}, json},
      {{"--format=json", "--positions", "in.vek"}, json},
      {{"--format=json", "--positions", "--format=text", "in.vek"}, positions},
  };
  TempDir dir;
  dir.write("in.vek", "(a)\n(b \"x\")");
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    Result r = run(argv, Options::at(dir.path()));
    EXPECT_EQ(r.out, c.out) << line;
    EXPECT_EQ(r.status, 0) << line;
  }
}

// Outputs of many blocks, and an expression longer than a block, in each
// format: nothing lost, nothing out of order.
TEST(Tokenize, LargeOutputsInEveryFormat) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "(x \"y\")\n";
  std::string longest = "(" + std::string(1500000, 'z') + ")";
  // Lines of many lengths up to a piece of text, across the output's blocks.
  std::string middling;
  std::mt19937 rng(65000);
  while (middling.size() < 6000000)
    middling.append(1, '(').append(rng() % 65000, 'm').append(")\n");
  dir.write("a.vek", many);
  dir.write("b.vek", longest + " (q)");
  dir.write("c.vek", middling);
  auto count = [](const std::string& out) { return std::count(out.begin(), out.end(), '\n'); };

  Result text = run({kTool, "a.vek", "b.vek"}, Options::at(dir.path()));
  EXPECT_EQ(text.out, vekmodel::driverOutput(many) + vekmodel::driverOutput(longest + " (q)"));

  Result json = run({kTool, "--format=json", "a.vek", "b.vek"}, Options::at(dir.path()));
  EXPECT_EQ(count(json.out), 400003);
  // Found by a short piece, then compared whole.
  auto at = [](const std::string& out, const std::string& piece, const std::string& whole) {
    std::size_t p = out.find(piece);
    return p == std::string::npos ? std::string() : out.substr(p, whole.size());
  };
  std::string jsonLine = "\"end_column\":1500002,\"text\":\"" + longest + "\"}\n{";
  EXPECT_EQ(at(json.out, "\"end_column\":1500002,", jsonLine), jsonLine);
  EXPECT_EQ(json.out.substr(json.out.size() - 14), "\"text\":\"(q)\"}\n");

  Result positions = run({kTool, "--positions", "a.vek", "b.vek"}, Options::at(dir.path()));
  EXPECT_EQ(count(positions.out), 400003);
  std::string positionLines = "\nb.vek:1:1:\t" + longest + "\nb.vek:1:1500003:\t \n";
  EXPECT_EQ(at(positions.out, "\nb.vek:1:1:\t", positionLines), positionLines);
  Result middle = run({kTool, "--format=json", "c.vek"}, Options::at(dir.path()));
  Result middlePositions = run({kTool, "--positions", "c.vek"}, Options::at(dir.path()));
  std::string lines = vekmodel::driverOutput(middling);
  EXPECT_EQ(count(middle.out), count(lines));
  EXPECT_EQ(count(middlePositions.out), count(lines));
  for (const Result* r : {&text, &json, &positions, &middle, &middlePositions}) {
    EXPECT_EQ(r->err, "");
    EXPECT_EQ(r->status, 0);
  }
}

TEST(Tokenize, StandardInput) {
  TempDir dir;
  dir.write("in", "(a) b");
  Result r = run({kTool, "--positions"}, Options::at(dir.path()).input(dir.file("in")));
  EXPECT_EQ(r.out, "-:1:1:\t(a)\n-:1:4:\t \n-:1:5:\tb\n");
  EXPECT_EQ(r.status, 0);
}

// From a pipe or a FIFO, the lines of the expressions that have arrived are
// printed while the input stays open, not at its end.
TEST(Tokenize, PrintsEachExpressionAsItArrives) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // with "in.vek", a FIFO, read in place of standard input
    std::string first;              // printed once "(a) (b" has arrived
    std::string all;                // once "(a) (b)\n" has, and the input ended
  } cases[] = {
      {"standard input a pipe",
       {"--positions"},
       "-:1:1:\t(a)\n-:1:4:\t \n",
       "-:1:1:\t(a)\n-:1:4:\t \n-:1:5:\t(b)\n-:1:8:\t \n"},
      {"a FIFO named", {"in.vek"}, "(a)\n \n", "(a)\n \n(b)\n \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const bool named = !c.args.empty() && c.args.back() == "in.vek";
    if (named) {
      ASSERT_EQ(mkfifo(dir.file("in.vek").c_str(), 0600), 0);
    }
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::vector<std::string> words = vektest::emulator();
    words.push_back(kTool);
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> args;
    args.reserve(words.size() + 1);
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(120);
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    int source = in[1];
    if (named) {
      close(in[1]);
      // Opened for reading too, so as not to wait for the tool to open it.
      source = open(dir.file("in.vek").c_str(), O_RDWR);
      ASSERT_GE(source, 0);
    }
    auto readUntil = [&](std::string& got, std::size_t size) {
      while (got.size() < size) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) return;
        got.append(buf, static_cast<std::size_t>(n));
      }
    };
    ASSERT_EQ(write(source, "(a) (b", 6), 6);
    std::string got;
    readUntil(got, c.first.size());
    EXPECT_EQ(got, c.first) << "while the input stays open";
    ASSERT_EQ(write(source, ")\n", 2), 2);
    close(source);
    readUntil(got, SIZE_MAX);
    EXPECT_EQ(got, c.all);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST(Tokenize, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(Options&)> setup;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"missing.vek", "ok.vek"},
       nullptr,
       "(k)\n",
       "vek-tokenize: missing.vek: No such file or directory\n",
       1},
      {{"ok.vek", "."}, nullptr, "(k)\n", "vek-tokenize: .: Is a directory\n", 1},
      {{"ok.vek", "-"},
       [](Options& o) { o.closedStdin(); },
       "(k)\n",
       "vek-tokenize: -: Bad file descriptor\n",
       1},
      {{"ok.vek"},
       [](Options& o) { o.toFile("/dev/full"); },
       "",
       "vek-tokenize: write error: No space left on device\n",
       1},
      {{"--format=json", "ok.vek", "missing.vek"},
       [](Options& o) { o.toFile("/dev/full"); },
       "",
       "vek-tokenize: missing.vek: No such file or directory\n"
       "vek-tokenize: write error: No space left on device\n",
       1},
      {{"--version"},
       [](Options& o) { o.toFile("/dev/full"); },
       "",
       "vek-tokenize: write error: No space left on device\n",
       1},
      {{"ok.vek"},
       [](Options& o) { o.closedStdout(); },
       "",
       "vek-tokenize: write error: Bad file descriptor\n",
       1},
      {{"--bogus"},
       nullptr,
       "",
       "vek-tokenize: unknown option '--bogus'\nTry 'vek-tokenize --help' for more information.\n",
       2},
      {{"--format=xml", "ok.vek"},
       nullptr,
       "",
       "vek-tokenize: unknown format 'xml' (text or json)\nTry 'vek-tokenize --help' for more "
       "information.\n",
       2},
  };
  TempDir dir;
  dir.write("ok.vek", "(k)");
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options options = Options::at(dir.path());
    if (c.setup) c.setup(options);
    Result r = run(argv, options);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
  }
}

// Past a file-size limit a write fails as on a full disk, and no signal
// ends the run: what fits is written, in order, and the rest is reported.
TEST(Tokenize, WritesUpToTheFileSizeLimit) {
  TempDir dir;
  std::string source;
  for (int i = 0; source.size() < 566000; ++i) source += "(f " + std::to_string(i) + ") ";
  dir.write("in.vek", source);
  const long limit = 200L << 10;
  for (const char* format : {"--format=text", "--format=json"}) {
    Result whole = run({kTool, format, "in.vek"}, Options::at(dir.path()));
    ASSERT_GT(whole.out.size(), static_cast<std::size_t>(limit));
    Result r = run({kTool, format, "in.vek"},
                   Options::at(dir.path()).toFile(dir.file("out")).fileLimit(limit));
    if (r.status == vektest::kSetupFailed) GTEST_SKIP() << "no file-size limit here";
    EXPECT_EQ(r.err, "vek-tokenize: write error: File too large\n") << format;
    EXPECT_EQ(r.status, 1) << format;
    std::ifstream in(dir.file("out"), std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == whole.out.substr(0, limit)) << format << ": " << written.size();
  }
}

#if !defined(VEK_SANITIZED)
// The formats with spans hold the expression being printed and its line, a
// few times its size, not many: one expression of ten million empty
// literals (20 MB, "[]" for each) under an address-space limit of 8 times
// that and 64 MB. The limit allows the expression held twice over while it
// grows, its line with room for the worst of JSON's escaping (6 bytes for a
// byte), and the 40 MB or so that the text format needs for the same file;
// it does not allow a record of many bytes for each literal (a literal is
// two bytes here).
TEST(Tokenize, OneLongExpressionInBoundedMemory) {
  if (!vektest::addressSpaceLimitHolds())
    GTEST_SKIP() << "an address-space limit has no effect here";
  std::string source = "(";
  std::string text = "(";  // its one expression
  for (int i = 0; i < 10000000; ++i) {
    source += "\"\"";
    text += "[]";
  }
  source += ")";
  text += ")";
  TempDir dir;
  dir.write("in.vek", source);
  const std::string size = std::to_string(text.size());
  struct Case {
    const char* option;
    std::string head;
    std::string tail;
  } cases[] = {
      {"--format=json",
       "{\"file\":\"in.vek\",\"index\":0,\"begin\":0,\"end\":" + size +
           ",\"line\":1,\"column\":1,\"end_line\":1,\"end_column\":" + size + ",\"text\":\"",
       "\"}\n"},
      {"--positions", "in.vek:1:1:\t", "\n"},
  };
  for (const Case& c : cases) {
    Result r = run({kTool, c.option, "in.vek"},
                   Options::at(dir.path()).limit(8 * static_cast<long>(text.size()) + (64L << 20)));
    EXPECT_EQ(r.err, "") << c.option;
    EXPECT_EQ(r.status, 0) << c.option;
    // Compared piece by piece, without printing megabytes when they differ.
    EXPECT_EQ(r.out.size(), c.head.size() + text.size() + c.tail.size()) << c.option;
    EXPECT_EQ(r.out.substr(0, c.head.size() + 8), c.head + "([][][][") << c.option;
    EXPECT_TRUE(r.out == c.head + text + c.tail) << c.option;
  }
}
#endif

TEST(Tokenize, HelpAndVersion) {
  Result help = run({kTool, "--help"});
  EXPECT_EQ(help.out.rfind("Usage: vek-tokenize [OPTION]... [FILE]...\n", 0), 0u);
  EXPECT_EQ(help.status, 0);
  Result version = run({kTool, "--version"});
  EXPECT_EQ(version.out, "vek-tokenize " VEK_VERSION "\n");
  EXPECT_EQ(version.status, 0);
}

}  // namespace
