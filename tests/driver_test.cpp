// End-to-end cases of the vek driver: each runs the built program in a fresh
// directory holding sample.vek and compares everything it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>

#include "support/process.hpp"

using vektest::kDieMessage;
using vektest::Options;
using vektest::Result;
using vektest::run;
using vektest::TempDir;

namespace {

const std::string kVek = VEK_DRIVER;

struct Case {
  const char* name;
  std::string source;
  std::string out;
};

using namespace std::string_literals;

const Case kCases[] = {
    {"empty", "", ""},
    {"nested and spaces", "(a (b c)) (d)\n", "(a (b c))\n \n(d)\n \n"},
    {"word outside parentheses", "abc", "a\nb\nc\n"},
    {"closing parenthesis at depth 0", "(a))(b)", "(a)\n)(\nb\n"},
    {"negative depth runs on", ")a(", ")a(\n"},
    {"open tail dropped", "(a) (b", "(a)\n \n"},
    {"string literal", "(print \"hi\")", "(print ['h','i'])\n"},
    {"string with a comma", "(s \",\")", "(s [','])\n"},
    {"empty string", "(s \"\")", "(s [])\n"},
    {"adjacent strings", "(s \"a\"\"b\")", "(s ['a']['b'])\n"},
    {"string across a line break", "(s \"a\nb\")", "(s ['a',' ','b'])\n"},
    {"no escapes inside strings", "(s \"\\'\")", "(s ['\\','''])\n"},
    {"closing quote last in file", "\"ab\"", "[\n'\na\n'\n,\n'\nb\n'\n]\n"},
    {"open string closed at the end", "(s \"ab", ""},
    {"open string printed as closed", "\"ab", "[\n'\na\n'\n,\n'\nb\n'\n]\n"},
    {"parentheses inside strings count", "(p \"(\") (q \")\")\n", "(p ['(']) (q [')'])\n \n"},
    {"tab between expressions", "(a)\t(b)", "(a)\n \n(b)\n"},
    {"carriage return stays", "(a)\r\n(b)", "(a)\n\r\n \n(b)\n"},
    {"zero byte ends the text", "(a)\0(b)"s, "(a)\n"},
    // The rewriting knows no character literals: this quote opens a string.
    {"double quote between single quotes", "(c '\"') (d \"x\")",
     "(c '[''',')\n'\n,\n'\n \n'\n,\n'\n(','d',' ']x[')\n'\n]\n"},
    {"worked example", "(add 1 2)\n(print \"hi\")\n", "(add 1 2)\n \n(print ['h','i'])\n \n"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DriverCase : public ::testing::TestWithParam<Case> {};

TEST_P(DriverCase, PrintsEveryExpression) {
  const Case& c = GetParam();
  TempDir dir;
  dir.write("sample.vek", c.source);
  Result r = run({kVek}, Options::at(dir.path()));
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, DriverCase, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
});

void expectDied(const Result& r, const std::string& out = "") {
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, kDieMessage);
  EXPECT_EQ(r.status, 1);
}

TEST(Driver, ArgumentsAreIgnored) {
  TempDir dir;
  dir.write("sample.vek", "(a) b");
  Result r = run({kVek, "other.vek", "--help"}, Options::at(dir.path()));
  EXPECT_EQ(r.out, "(a)\n \nb\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Driver, MissingFileDies) {
  TempDir dir;
  expectDied(run({kVek}, Options::at(dir.path())));
}

TEST(Driver, DirectoryDies) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sample.vek").c_str(), 0700), 0);
  expectDied(run({kVek}, Options::at(dir.path())));
}

TEST(Driver, FifoIsReadToItsEnd) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("sample.vek").c_str(), 0600), 0);
  std::thread writer([&] { dir.write("sample.vek", "(a \"x\")\n(b)"); });
  Result r = run({kVek}, Options::at(dir.path()));
  writer.join();
  EXPECT_EQ(r.out, "(a ['x'])\n \n(b)\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Driver, FullDiskIsAFailure) {
  TempDir dir;
  dir.write("sample.vek", "(a) (b)");
  expectDied(run({kVek}, Options::at(dir.path()).toFile("/dev/full")));
}

TEST(Driver, ClosedStandardOutputIsAFailure) {
  TempDir dir;
  dir.write("sample.vek", "(a) (b)");
  expectDied(run({kVek}, Options::at(dir.path()).closedStdout()));
}

TEST(Driver, OutputToAFileIsComplete) {
  TempDir dir;
  std::string source;
  for (int i = 0; i < 100000; ++i) source += "(f \"" + std::to_string(i) + "\") ";
  dir.write("sample.vek", source);
  Result toPipe = run({kVek}, Options::at(dir.path()));
  Result toFile = run({kVek}, Options::at(dir.path()).toFile(dir.file("out")));
  std::ifstream in(dir.file("out"), std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(toFile.status, 0);
  EXPECT_EQ(written, toPipe.out);
  EXPECT_EQ(std::count(toPipe.out.begin(), toPipe.out.end(), '\n'), 200000);
}

#if !defined(VEK_SANITIZED)
// An address-space limit is the one way to exhaust the heap on demand; the
// sanitizers reserve far more address space than any such limit allows.
// (The driver claims all it needs before it prints, so nothing is printed.)
TEST(Driver, ExhaustedHeapDies) {
  TempDir dir;
  ASSERT_EQ(truncate((dir.write("sample.vek", ""), dir.file("sample.vek")).c_str(), 256 << 20), 0);
  expectDied(run({kVek}, Options::at(dir.path()).limit(64L << 20)));
}

#endif

}  // namespace
