// End-to-end cases of the vek driver: each runs the built program in a fresh
// directory holding sample.vek and compares everything it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.hpp"
#include "support/model.hpp"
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

INSTANTIATE_TEST_SUITE_P(Sources, DriverCase, ::testing::ValuesIn(kCases), vektest::CaseName());

// Sources generated in the test, large enough to cross the sizes the
// tokenizer works in (its 1 MiB output block, the 512-byte blocks of its
// index, 16-byte scans, the size from which a source is mapped). The output
// is the plain model's; `check` says what the case is about.
struct LargeCase {
  const char* name;
  std::function<std::string()> source;
  std::function<void(const std::string& out)> check;
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

std::string repeat(const std::string& piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

std::string concat(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}

std::string bytes(std::size_t length, char c) { return std::string(length, c); }

std::size_t lines(const std::string& out) {
  return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
}

std::string firstLine(const std::string& out) { return out.substr(0, out.find('\n')); }

const LargeCase kLargeCases[] = {
    {"bare characters, each its own expression",
     [] {
       std::string s(600000, ' ');
       for (std::size_t i = 0; i < s.size(); ++i) s[i] = "abc xyz,[]'0"[i % 12];
       return s;
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 600000u); }},
    {"one character before a long expression",
     [] {
       return concat({"x(", bytes(1 << 20, 'a'), ")"});
     },
     [](const std::string& out) {
       EXPECT_EQ(firstLine(out), "x");
       EXPECT_EQ(lines(out), 2u);
     }},
    {"expression far longer than the output block",
     [] {
       return concat({"(", bytes(1600000, 'a'), ")(b)"});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 2u); }},
    // Large enough that each pass's blocks are written by a second thread.
    {"many blocks, each written while the next fills",
     [] { return repeat("(add 1 \"two\")\n", 400000); },
     [](const std::string& out) { EXPECT_EQ(lines(out), 800000u); }},
    // Bytes waiting for their expression to end are held back; past half a
    // block they are dropped and printed from the text when it ends.
    {"open tail longer than half the output block is dropped",
     [] {
       return concat({repeat("(a) ", 1000), "(", bytes(700000, 'a'), " (b) c"});
     },
     [](const std::string& out) { EXPECT_EQ(out, repeat("(a)\n \n", 1000)); }},
    {"expressions on either side of one held past half a block",
     [] {
       return concat({"(a)", "(", bytes(530000, 'a'), ")", repeat("(b)", 200000)});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 200002u); }},
    {"long expression then single characters past the output block",
     [] {
       return concat({"(", bytes(648573, 'a'), ")", bytes(400000, 'b')});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 400001u); }},
    {"single characters then a string literal past the output block",
     [] {
       return concat({bytes(851967, 'a'), "\"", bytes(65536, 'b'), "\""});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 851967u + 4 * 65536 + 1); }},
    // The literal's first piece needs one byte more than the block has left.
    {"string literal one byte past the scratch block",
     [] {
       return concat({bytes((1 << 20) - 4 * 65536, 'a'), "\"", bytes(65536, 'b'), "\""});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), (1u << 20) + 1); }},
    {"depth 16 below zero comes back in the next 16 bytes",
     [] {
       return concat({bytes(16, ')'), "x", bytes(16, '(')});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 1u); }},
    {"depth 16 above zero comes back in the next 16 bytes",
     [] {
       return concat({bytes(16, '('), "x", bytes(16, ')')});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 1u); }},
    {"depth 17 below zero",
     [] {
       return concat({bytes(17, ')'), "xy", bytes(17, '('), "z"});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 2u); }},
    {"depth 17 above zero",
     [] {
       return concat({bytes(17, '('), "xy", bytes(17, ')'), "z"});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 2u); }},
    {"mapped source with an early zero byte",
     [] {
       return concat({std::string("(a)\0", 4), bytes(1100000, 'x')});
     },
     [](const std::string& out) { EXPECT_EQ(out, "(a)\n"); }},
    // Sources of 16 MiB and more are read in parts, on threads of their own
    // where the machine has them; the first zero byte of any part ends the text.
    {"source read in parts", [] { return repeat("(ab (c\td))\n\t", (17 << 20) / 13); },
     [](const std::string& out) { EXPECT_EQ(lines(out), 3 * ((17u << 20) / 13)); }},
    {"source read in parts, a zero byte in the second half",
     [] {
       return concat(
           {repeat("(ab c)\n", (12 << 20) / 7), std::string(1, '\0'), repeat("(d)", 2 << 20)});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 2 * ((12u << 20) / 7)); }},
    {"source read in parts, a zero byte in each half",
     [] {
       return concat({repeat("(ab c)\n", (4 << 20) / 7), std::string(1, '\0'),
                      repeat("(d)", (6 << 20) / 3), std::string(1, '\0'), repeat("(e)", 3 << 20)});
     },
     [](const std::string& out) { EXPECT_EQ(lines(out), 2 * ((4u << 20) / 7)); }},
    {"mapped source of exactly 1 MiB",
     [] { return repeat("(ab) ", (1 << 20) / 5) + "x"; },  // 5 * 209715 + 1 bytes
     [](const std::string& out) { EXPECT_EQ(lines(out), 2 * ((1u << 20) / 5) + 1); }},
};

class LargeSource : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeSource, PrintsWhatTheModelPrints) {
  const LargeCase& c = GetParam();
  std::string source = c.source();
  TempDir dir;
  dir.write("sample.vek", source);
  Result r = run({kVek}, Options::at(dir.path()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  c.check(r.out);
  // Compared without printing megabytes when they differ.
  EXPECT_TRUE(r.out == vekmodel::driverOutput(source));
}

INSTANTIATE_TEST_SUITE_P(Generated, LargeSource, ::testing::ValuesIn(kLargeCases),
                         vektest::CaseName());

// A FIFO as sample.vek, written in bursts with a pause between them: the
// reading must go on past its first buffer and across the pause, and stop
// at a zero byte whatever comes after it.
struct FifoCase {
  const char* name;
  std::vector<std::string> bursts;
  std::size_t lines;
};

void PrintTo(const FifoCase& c, std::ostream* os) { *os << c.name; }

using namespace std::chrono_literals;

const FifoCase kFifoCases[] = {
    {"more than the first read buffer", {repeat("(a)", 30000)}, 30000},
    {"with a newline after each", {repeat("(a)\n", 30000)}, 60000},
    {"two bursts", {repeat("(a)", 20000), repeat("(b) ", 20000)}, 60000},
    {"expression split across bursts", {"(a (b", " c))"}, 1},
    {"zero byte in the first burst", {"(a)\0(b)"s, "(c)"}, 1},
};

class FifoSource : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoSource, LosesNothing) {
  const FifoCase& c = GetParam();
  std::signal(SIGPIPE, SIG_IGN);  // the reader may stop before the last burst
  TempDir dir;
  std::string path = dir.file("sample.vek");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] {
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (std::size_t i = 0; i < c.bursts.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(50ms);
      const std::string& b = c.bursts[i];
      for (std::size_t done = 0; done < b.size();) {
        ssize_t w = write(fd, b.data() + done, b.size() - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
      }
    }
    close(fd);
  });
  Result r = run({kVek}, Options::at(dir.path()));
  // A reader that never came would leave the writer waiting: come in its place.
  int unblock = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  writer.join();
  std::string all;
  for (const std::string& b : c.bursts) all += b;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines(r.out), c.lines);
  EXPECT_TRUE(r.out == vekmodel::driverOutput(all));
}

INSTANTIATE_TEST_SUITE_P(Bursts, FifoSource, ::testing::ValuesIn(kFifoCases), vektest::CaseName());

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

// A file whose size reads as 0 though reading it gives bytes, as many of the
// kernel's do: the text is what reading gives.
TEST(Driver, FileSizedZeroIsReadToItsEnd) {
  const std::string path = "/proc/sys/kernel/ostype";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || st.st_size != 0)
    GTEST_SKIP() << path << " is missing or has a size here";
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) GTEST_SKIP() << path << " gives nothing here";
  TempDir dir;
  ASSERT_EQ(symlink(path.c_str(), dir.file("sample.vek").c_str()), 0);
  Result r = run({kVek}, Options::at(dir.path()));
  EXPECT_EQ(r.out, vekmodel::driverOutput(bytes));  // "L\ni\nn\nu\nx\n \n" for "Linux\n"
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A source cut short while it is read, at moments from before the reading
// starts to after it ends: the text ends at what was read, or the run fails
// with the fatal message; it is never ended by a signal. The source is large
// enough to be mapped and read in parts, and has no string literal at the
// top level, so any prefix of it prints a prefix of the full source's lines.
TEST(Driver, SourceCutWhileReadEndsAtWhatWasRead) {
  const std::string unit = "(add 1 (f x))\n";
  const std::string unitLines = vekmodel::driverOutput(unit);
  const std::string source = repeat(unit, (32 << 20) / unit.size());
  const std::size_t fullOut = source.size() / unit.size() * unitLines.size();
  // Whether `out` is the start of what the full source prints.
  auto printedFirst = [&](const std::string& out) {
    if (out.size() > fullOut) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] != unitLines[i % unitLines.size()]) return false;
    }
    return true;
  };
  TempDir dir;
  const std::string path = dir.file("sample.vek");
  for (int ms : {0, 2, 5, 10, 20, 40}) {
    for (off_t cut : {off_t{0}, static_cast<off_t>(source.size() / 2)}) {
      for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes after " + std::to_string(ms) +
                     " ms, attempt " + std::to_string(attempt + 1));
        dir.write("sample.vek", source);
        std::thread cutter([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          EXPECT_EQ(truncate(path.c_str(), cut), 0);
        });
        Result r = run({kVek}, Options::at(dir.path()));
        cutter.join();
        ASSERT_LT(r.status, 128) << "ended by signal " << r.status - 128;
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
        ASSERT_EQ(r.err, r.status == 0 ? "" : kDieMessage);
        // Lines printed before a failure stay printed.
        ASSERT_TRUE(printedFirst(r.out)) << r.out.size() << " bytes printed";
        if (r.status == 0) {
          ASSERT_TRUE(r.out.empty() || r.out.back() == '\n');
        }
      }
    }
  }
}

// An output that cannot be written ends in the fatal exit, never a signal:
// a full disk, a closed standard output, a file past the file-size limit.
TEST(Driver, OutputThatCannotBeWrittenIsAFailure) {
  std::string large;
  for (int i = 0; large.size() < 566000; ++i) large += "(f " + std::to_string(i) + ") ";
  struct Case {
    const char* name;
    std::string source;
    std::function<void(Options&, const TempDir&)> setup;
  } cases[] = {
      {"full disk", "(a) (b)", [](Options& o, const TempDir&) { o.toFile("/dev/full"); }},
      {"closed", "(a) (b)", [](Options& o, const TempDir&) { o.closedStdout(); }},
      // The source then takes descriptor 0 and the scratch stream 1, unless
      // the closed ones are filled first: the lines would go into the stream.
      {"closed with standard input", "(a) (b)",
       [](Options& o, const TempDir&) { o.closedStdin().closedStdout(); }},
      {"past the file-size limit", large,
       [](Options& o, const TempDir& d) { o.toFile(d.file("out")).fileLimit(200L << 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("sample.vek", c.source);
    Options o = Options::at(dir.path());
    c.setup(o, dir);
    Result r = run({kVek}, o);
    if (r.status == vektest::kSetupFailed) GTEST_SKIP() << "cannot set " << c.name << " up here";
    expectDied(r);
  }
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
// (The driver claims all it needs before it prints, so nothing is printed:
// the rewritten text of 96 MiB does not fit in 64 MiB, mapped or read.)
TEST(Driver, ExhaustedHeapDies) {
  if (!vektest::addressSpaceLimitHolds())
    GTEST_SKIP() << "an address-space limit has no effect here";
  TempDir dir;
  dir.write("sample.vek", repeat("(a) ", 24 << 20));
  expectDied(run({kVek}, Options::at(dir.path()).limit(64L << 20)));
}

#endif

}  // namespace
