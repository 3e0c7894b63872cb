// vek-classify end to end: the dump of every token, or its message and
// status, byte for byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vek/version.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

using vektest::kDieMessage;
using vektest::Result;
using vektest::run;

// Runs the vek-classify program as a child process and compares its standard output, standard
// error and exit status with exact text. One table of tokens drives a parameterized test, one
// process for each row, and the tests after it cover input by lines, options, streams that fail,
// arrays nested deep or very wide, and memory running out. Each of these builds its arguments or
// an input file in a temporary directory, hands them to run and checks the Result. One test forks
// the tool itself, because it has to see an answer while the input is still open.
const std::string kTool = VEK_CLASSIFY;

// An empty err marks a token that must succeed, so a failing row always needs its message here.
// The tests below that declare a Case of their own hide this one.
struct Case {
  std::string token;
  std::string out;  // the dump, or "" when the token fails
  std::string err;  // the message before the one of the fatal exit
};

const Case kCases[] = {
    // Scalars, and the order in which the recognisers win.
    {"12", "i64 12", ""},
    {"-12", "i64 -12", ""},
    // 19 digits inside the range are read exactly; past it they saturate.
    {"9000000000000000000", "i64 9000000000000000000", ""},
    {"5000000000000000000", "i64 5000000000000000000", ""},
    {"9223372036854775800", "i64 9223372036854775800", ""},
    {"9223372036854775807", "i64 9223372036854775807", ""},
    {"9223372036854775808", "i64 9223372036854775807", ""},
    {"-9223372036854775800", "i64 -9223372036854775800", ""},
    {"-9223372036854775809", "i64 -9223372036854775808", ""},
    {"", "i64 0", ""},
    {"1.5", "float 1.5", ""},
    {"1.2", "float 1.20000005", ""},
    {"-0.0", "float -0", ""},
    {"1.2.3", "float 1.20000005", ""},
    {std::string(40, '9') + ".", "float inf", ""},
    {"'x'", "char 'x'", ""},
    {"'''", "char '''", ""},
    {"x:i64", "vdef x:i64", ""},
    {"count:u32:extra", "vdef count:u32", ""},
    {"12:i32", "vdef 12:i32", ""},
    {"f:float", "vdef f:float", ""},
    {"'a:i64'", "vdef 'a:i64", ""},
    {" x:i64", "vdef  x:i64", ""},
    {"':'", "char ':'", ""},
    // Arrays.
    {"[1,2.5,'c']", "arr [i64 1, float 2.5, char 'c']", ""},
    {"[]", "arr []", ""},
    {"[,1,,2,]", "arr [i64 1, i64 2]", ""},
    {"[[1],[2]]", "arr [arr [i64 1], arr [i64 2]]", ""},
    {"[[]]", "arr [arr []]", ""},
    {"[a:i64:]", "arr [vdef a:i64]", ""},
    {"[[a:i64:]]", "arr [arr [vdef a:i64]]", ""},
    // Names too long to be kept in place, among other elements.
    {"[aaaaaaaaaaaaaaaaaaaaaaaa:i64:,1]", "arr [vdef aaaaaaaaaaaaaaaaaaaaaaaa:i64, i64 1]", ""},
    {"[aaaaaa:i64:,aaaaaa:i64:]", "arr [vdef aaaaaa:i64, vdef aaaaaa:i64]", ""},
    {"[aaaaaaaaaaaaaaaaaaaaaaaa:char:,[aaaaaaaaaaaaaaaaaaaaaaaa:u64:]]",
     "arr [vdef aaaaaaaaaaaaaaaaaaaaaaaa:char, arr [vdef aaaaaaaaaaaaaaaaaaaaaaaa:u64]]", ""},
    {"['a']['b']", "", "data 'a']['b could not be typed\n"},
    // Failures: the message carries the text as the recognisers left it.
    {"abc", "", "data abc could not be typed\n"},
    {"x:int", "", "int is not a valid data type\n"},
    {"'a:b'", "", "b is not a valid data type\n"},
    {"[[1,2]]", "", "data [1 could not be typed\n"},
    {"[1, 2]", "", "data  2 could not be typed\n"},
    {"'ab'", "", "data 'ab could not be typed\n"},
    {"[',']", "", "data  could not be typed\n"},
    {"[x:i32]", "", "i32] is not a valid data type\n"},
    {"[[x:i64]]", "", "i64] is not a valid data type\n"},
    {"[':']", "", "'] is not a valid data type\n"},
    {"[:a:i64]", "", "a is not a valid data type\n"},
    {"[1,x:i64]", "", "i64] is not a valid data type\n"},
    {"[abc,x:int]", "", "data abc could not be typed\n"},
    {"[1", "", "data [1 could not be typed\n"},
    {"[[[1]x]]", "", "data [1]x could not be typed\n"},
    {"[[x:i64:],[:a:i64:]]", "", "a is not a valid data type\n"},
    // A colon without both runs is no definition.
    {"x:", "", "data x could not be typed\n"},
    {":x", "", "data :x could not be typed\n"},
    {":", "", "data : could not be typed\n"},
    {"[x:]", "", "data x could not be typed\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// makes a failing row show its token instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.token << '"'; }

// Carries the row and no state of its own, so rows cannot affect each other.
class ClassifyCase : public ::testing::TestWithParam<Case> {};

// The token travels as a command-line argument, so a row that starts with "--" and a letter, or is
// "-k", would be read as an option and never classified.
TEST_P(ClassifyCase, DumpOrMessage) {
  const Case& c = GetParam();
  Result r = run({kTool, c.token});
  if (c.err.empty()) {
    EXPECT_EQ(r.out, c.out + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  } else {
    // Nothing of an array may be printed when a later element fails: "[1, 2]" gives no "i64 1".
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + kDieMessage);
    EXPECT_EQ(r.status, 1);
  }
}

// Tests are numbered by a row's place in the table, so a row put in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Tokens, ClassifyCase, ::testing::ValuesIn(kCases));

// The last line has no newline and must be answered all the same.
TEST(Classify, LinesOfStandardInput) {
  vektest::TempDir dir;
  dir.write("in", "12\n\n'c'\n[1]");  // an empty line is the empty token
  Result r = run({kTool}, vektest::Options::at(dir.path()).input(dir.file("in")));
  EXPECT_EQ(r.out, "i64 12\ni64 0\nchar 'c'\narr [i64 1]\n");
  EXPECT_EQ(r.status, 0);
}

// Without -k the first failure ends the run: "3" is never answered, but the two results before
// "bad" are kept.
TEST(Classify, LinesBeforeAFailureStay) {
  Result r = run({kTool, "1", "[2]", "bad", "3"});
  EXPECT_EQ(r.out, "i64 1\narr [i64 2]\n");
  EXPECT_EQ(r.err, "data bad could not be typed\n" + kDieMessage);
  EXPECT_EQ(r.status, 1);
}

// Output to a file is commonly held in a buffer until exit, so this fails if the fatal exit drops
// what is still waiting there.
TEST(Classify, LinesBeforeAFailureStayInAFile) {
  vektest::TempDir dir;
  Result r = run({kTool, "1", "bad"}, vektest::Options::at(dir.path()).toFile(dir.file("out")));
  std::ifstream in(dir.file("out"), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "i64 1\n");
  EXPECT_EQ(r.status, 1);
}

// An output that cannot be written and an input that cannot be read are
// reported with their reason, as cat reports them, not as a token's failure.
TEST(Classify, StreamsThatFail) {
  // The file-size case works because "i64 1\n" and "i64 2\n" take 12 bytes against a limit of 8.
  // With output already lost, the write error is reported in place of the message for "bad".
  vektest::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(vektest::Options&)> setup;
    std::string err;
  } cases[] = {
      {"output to a full disk",
       {"1", "2"},
       [](auto& o) { o.toFile("/dev/full"); },
       "vek-classify: write error: No space left on device\n"},
      {"help to a full disk",
       {"--help"},
       [](auto& o) { o.toFile("/dev/full"); },
       "vek-classify: write error: No space left on device\n"},
      {"a failing token after output lost",
       {"1", "bad"},
       [](auto& o) { o.toFile("/dev/full"); },
       "vek-classify: write error: No space left on device\n"},
      {"output closed",
       {"1"},
       [](auto& o) { o.closedStdout(); },
       "vek-classify: write error: Bad file descriptor\n"},
      {"output past the file-size limit",
       {"1", "2"},
       [&](auto& o) { o.toFile(dir.file("out")).fileLimit(8); },
       "vek-classify: write error: File too large\n"},
      {"input a directory", {}, [](auto& o) { o.input("."); }, "vek-classify: -: Is a directory\n"},
      {"input closed",
       {"-k"},
       [](auto& o) { o.closedStdin(); },
       "vek-classify: -: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    vektest::Options options;
    c.setup(options);
    Result r = run(argv, options);
    // GTEST_SKIP returns from the whole test, so the cases after this one are not run either.
    if (r.status == vektest::kSetupFailed) GTEST_SKIP() << "cannot set " << c.name << " up here";
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

TEST(Classify, OptionsAndTheTokensAfterThem) {
  // Builds the two lines that go with status 2; a token that fails gives status 1 instead.
  auto usageError = [](const std::string& option) {
    return "vek-classify: unknown option '" + option +
           "'\nTry 'vek-classify --help' for more information.\n";
  };
  // Argument numbers in the messages leave options out: in "1 -k bad" the failing token is
  // argument 2. An unknown option is refused before any token is answered, so "1 --keep-going=yes"
  // prints no "i64 1".
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"--", "-k", "--help"}, "", "data -k could not be typed\n" + kDieMessage, 1},
      {{"-", "-12"}, "i64 0\ni64 -12\n", "", 0},
      {{"-k", "1", "bad", "2", "x:int"},
       "i64 1\ni64 2\n",
       "vek-classify: argument 2: data bad could not be typed\n"
       "vek-classify: argument 4: int is not a valid data type\n",
       1},
      {{"--keep-going", "1"}, "i64 1\n", "", 0},
      {{"--version"}, "vek-classify " VEK_VERSION "\n", "", 0},
      // Options come anywhere before "--"; an argument that starts with "-"
      // and is no option is a token, but for "--" and a letter.
      {{"1", "-k", "bad"}, "i64 1\n", "vek-classify: argument 2: data bad could not be typed\n", 1},
      {{"-5", "-.5", "--5", "-a:i64", "-"},
       "i64 -5\nfloat -0.5\ni64 0\nvdef -a:i64\ni64 0\n",
       "",
       0},
      {{"-x"}, "", "data -x could not be typed\n" + kDieMessage, 1},
      {{"--", "--bogus"}, "", "data --bogus could not be typed\n" + kDieMessage, 1},
      {{"--bogus"}, "", usageError("--bogus"), 2},
      {{"--all"}, "", usageError("--all"), 2},  // the letters at each end
      {{"--zero"}, "", usageError("--zero"), 2},
      {{"--All"}, "", usageError("--All"), 2},
      {{"--Zero"}, "", usageError("--Zero"), 2},
      {{"1", "--keep-going=yes"}, "", usageError("--keep-going=yes"), 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    // Labels a failure with the whole command line, since several cases share their first
    // argument.
    for (const std::string& a : c.args) line += " " + a;
    Result r = run(argv);
    EXPECT_EQ(r.out, c.out) << line;
    EXPECT_EQ(r.err, c.err) << line;
    EXPECT_EQ(r.status, c.status) << line;
  }
  Result help = run({kTool, "--help"});
  // Searching backwards from position 0 can match only at the start, so this checks the first line
  // and leaves the rest of the help free to change.
  EXPECT_EQ(help.out.rfind("Usage: vek-classify [OPTION]... [TOKEN]...\n", 0), 0u);
  EXPECT_EQ(help.status, 0);
}

// For standard input the message names the line, not an argument, and the status is still 1
// although the later line was answered.
TEST(Classify, KeepGoingOverLines) {
  vektest::TempDir dir;
  dir.write("in", "1\nabc\n[2]\n");
  Result r = run({kTool, "-k"}, vektest::Options::at(dir.path()).input(dir.file("in")));
  EXPECT_EQ(r.out, "i64 1\narr [i64 2]\n");
  EXPECT_EQ(r.err, "vek-classify: line 2: data abc could not be typed\n");
  EXPECT_EQ(r.status, 1);
}

// With both streams in one pipe, what was printed comes before the message.
TEST(Classify, MergedStreamsKeepTheirOrder) {
  // merged sends both streams into r.out, so the tool must write out its buffered results before
  // it prints the message.
  Result r = run({kTool, "12", "13", "bad"}, vektest::Options().merged());
  EXPECT_EQ(r.out, "i64 12\ni64 13\ndata bad could not be typed\n" + kDieMessage);
  EXPECT_EQ(r.status, 1);
}

// A line is answered as soon as it arrives, not at the end of the input.
TEST(Classify, AnswersEachLineAsItArrives) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // The emulator's words, if there are any, go first, so that execvp starts the emulator with the
  // tool as its argument.
  std::vector<std::string> words = vektest::emulator();
  words.push_back(kTool);
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  // These pointers lead into the strings of words, which must not change before execvp; the null
  // pointer added after them ends the list.
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // A copy of in[1] left open in the child would keep its own input from ever ending.
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    execvp(args[0], args.data());
    // Leaves without running the test program's exit handlers in the child; 127 then fails the
    // status check at the end.
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, a tool that died would not show up as end of file on
  // out[0].
  close(out[1]);
  ASSERT_EQ(write(in[1], "12\n", 3), 3);
  std::string got;
  // A read may return part of a line, so pieces are gathered until a newline comes. Ten seconds of
  // silence, or an end of file, fails the test.
  while (got.find('\n') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10000), 0) << "no answer while the input stays open";
    char buf[64];
    ssize_t n = read(out[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "i64 12\n");
  // Ends the tool's input; waiting before this close would hang, since the tool would still be
  // waiting for more lines.
  close(in[1]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// nested(2, "1") gives "[[1]]", and an empty core gives "[[]]".
std::string nested(int depth, const std::string& core) {
  return std::string(depth, '[') + core + std::string(depth, ']');
}

// Checks that 20000 levels can be classified and printed, both around a number and around an empty
// innermost array.
TEST(Classify, DeepArray) {
  const int kDepth = 20000;
  vektest::TempDir dir;
  dir.write("in", nested(kDepth, "1") + "\n" + nested(kDepth, "") + "\n");
  Result r = run({kTool}, vektest::Options::at(dir.path()).input(dir.file("in")));
  std::string open;
  for (int i = 0; i < kDepth; ++i) open += "arr [";
  EXPECT_EQ(r.out, open + "i64 1" + std::string(kDepth, ']') + "\n" + open +
                       std::string(kDepth, ']') + "\n");
  EXPECT_EQ(r.status, 0);
}

// Only one of the 20000 closing brackets is left on the type name by the time the core is reached.
TEST(Classify, DeepArrayFailsAtItsCore) {
  Result r = run({kTool, nested(20000, "x:i64")});
  EXPECT_EQ(r.err, "i64] is not a valid data type\n" + kDieMessage);
  EXPECT_EQ(r.status, 1);
}

// The token is 2,000,001 bytes long, more than Linux accepts as a single argument, so it goes in
// through a file.
TEST(Classify, WideArray) {
  const int kCount = 1000000;
  std::string token = "[";
  std::string expected = "arr [";
  for (int i = 0; i < kCount; ++i) {
    if (i > 0) token += ',', expected += ", ";
    token += std::to_string(i % 10);
    expected += "i64 " + std::to_string(i % 10);
  }
  token += "]";
  vektest::TempDir dir;
  dir.write("in", token);
  Result r = run({kTool}, vektest::Options::at(dir.path()).input(dir.file("in")));
  EXPECT_EQ(r.out, expected + "]\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace

#if !defined(VEK_SANITIZED)
namespace {

// The standard input is held in a std::string: an allocation of the C++
// library that fails must end like any other, through the fatal exit.
TEST(Classify, ExhaustedHeapInTheStandardLibraryDies) {
  if (!vektest::addressSpaceLimitHolds())
    GTEST_SKIP() << "an address-space limit has no effect here";
  // fileSizeLimitForbids returns the reason as text, and an empty string means that a file of 256
  // MiB may be made.
  if (std::string why = vektest::fileSizeLimitForbids(256 << 20); !why.empty()) GTEST_SKIP() << why;
  vektest::TempDir dir;
  dir.write("in", "");
  // Grows the empty file to 256 MiB of zero bytes. With no newline among them it is all one line,
  // which cannot fit in the 64 MiB of address space the tool is given.
  ASSERT_EQ(truncate(dir.file("in").c_str(), 256 << 20), 0);
  Result r = run({kTool}, vektest::Options::at(dir.path()).input(dir.file("in")).limit(64L << 20));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kDieMessage);
  EXPECT_EQ(r.status, 1);
}

// The records of a wide array (about 190 MB of them) outgrow the limit: the
// fatal exit, not a signal.
TEST(Classify, ExhaustedHeapInAWideArrayDies) {
  if (!vektest::addressSpaceLimitHolds())
    GTEST_SKIP() << "an address-space limit has no effect here";
  // Three million elements make a text of about 6 MB, well inside the limit of 122,880,000 bytes,
  // so it is the records that run out of room and not the input line.
  std::string token = "[1";
  for (int i = 1; i < 3000000; ++i) token += ",1";
  token += "]";
  vektest::TempDir dir;
  dir.write("in", token);
  Result r =
      run({kTool}, vektest::Options::at(dir.path()).input(dir.file("in")).limit(120000L << 10));
  EXPECT_EQ(r.out, "");
  // The fatal message stands alone, with no token message before it, because no element is at
  // fault.
  EXPECT_EQ(r.err, kDieMessage);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
#endif
