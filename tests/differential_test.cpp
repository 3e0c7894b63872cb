// The tokenizer's passes against the plain model, on many random sources
// made of the bytes that matter to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vek/tokenizer/parser.hpp>

#include "support/case_name.hpp"
#include "support/classify_check.hpp"
#include "support/document_check.hpp"
#include "support/kernel_sets.hpp"
#include "support/model.hpp"
#include "support/process.hpp"
#include "support/tokenizer_check.hpp"

namespace {

std::string randomSource(std::mt19937& rng, std::size_t maxLen) {
  static constexpr char kAlphabet[] =
      "(()))\"\"'[],\n\t\r a1:\0"
      "\xc3";
  std::uniform_int_distribution<std::size_t> len(0, maxLen);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string s(len(rng), ' ');
  for (char& c : s) c = kAlphabet[pick(rng)];
  return s;
}

// Random edits: mostly a few bytes inserted or deleted anywhere, from the
// bytes that matter, sometimes a long stretch replaced, and now and then
// one out of range, which must be refused.
std::vector<vekcheck::Edit> randomEdits(std::mt19937& rng, std::size_t size, int count) {
  std::vector<vekcheck::Edit> edits;
  for (int i = 0; i < count; ++i) {
    std::size_t begin = rng() % (size + 1);
    std::size_t cut = rng() % 10 < 7 ? rng() % 4 : rng() % (size / 4 + 2);
    std::size_t end = std::min(size, begin + cut);
    std::string insert = randomSource(rng, rng() % 10 < 8 ? 6 : 60);
    if (rng() % 50 == 0) {
      edits.push_back({end + 1, end, insert});     // refused: begin past end
      edits.push_back({begin, size + 1, insert});  // refused: past the source
    }
    edits.push_back({begin, end, insert});
    size = size - (end - begin) + insert.size();
  }
  return edits;
}

// The passes one by one against the model, printing into a scratch stream.
void checkPasses(const vektest::TempDir& dir, const std::string& source) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(vekcheck::checkPasses(source, dir.file("in.vek"), out), "");
  EXPECT_EQ(vekcheck::checkInMemory(source), "");
  std::fclose(out);
}

// The in-process passes run under each kernel set this machine has, each
// held to the model.
class DifferentialSets : public ::testing::TestWithParam<vektest::KernelCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(kernels_.chosen()); }

 private:
  vektest::UsingKernels kernels_{GetParam().set};
};

INSTANTIATE_TEST_SUITE_P(Kernels, DifferentialSets, ::testing::ValuesIn(vektest::kernelSetsHere()),
                         vektest::CaseName());

TEST_P(DifferentialSets, ShortRandomSources) {
  std::mt19937 rng(20261222);
  vektest::TempDir dir;
  for (int i = 0; i < 4000; ++i) {
    std::string source = randomSource(rng, 80);
    SCOPED_TRACE(::testing::PrintToString(source));
    checkPasses(dir, source);
    if (HasFatalFailure()) return;
  }
}

// A document after each edit of a random script is what a fresh tokenize of
// its whole new source is, and its change says truly what stayed: on short
// sources, and on long ones of many segments where quotes, parentheses and
// zero bytes inserted or deleted change the rest of the text.
TEST_P(DifferentialSets, DocumentEdits) {
  std::mt19937 rng(18);
  for (int i = 0; i < 1000; ++i) {
    std::string source = randomSource(rng, 200);
    std::vector<vekcheck::Edit> edits = randomEdits(rng, source.size(), 40);
    ASSERT_EQ(vekcheck::checkDocument(source, edits, i % 10 == 0), "")
        << ::testing::PrintToString(source);
  }
  for (const std::string unit : {"(print \"hi\" (add 1 2))\n", "(a (b\n  c) \"x(\")\n", "x "}) {
    std::string source;
    while (source.size() < 100000) source += unit;
    std::vector<vekcheck::Edit> edits = randomEdits(rng, source.size(), 60);
    ASSERT_EQ(vekcheck::checkDocument(source, edits, true), "") << unit;
  }
  // Tokens a document keeps on the side of its others: longer than its
  // short form holds, and far in depth from the first of their group (a
  // string of parentheses moves the depth at once, above 0 and below it),
  // among groups of tokens that edits split and join.
  auto joined = [](std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) s += p;
    return s;
  };
  const std::string parens(40000, '(');
  const std::string closers(40000, ')');
  const std::string a(4094, 'a');
  const std::string_view a4093 = std::string_view(a).substr(1), a4092 = a4093.substr(1);
  std::string deep;  // one expression, each token a level deeper, then back
  for (int k = 0; k < 40000; ++k) deep += "(a ";
  deep += closers;
  for (const std::string& text :
       {joined({"(s \"", a4092, "\" \"", a4093, "\" \"", a, "\" t)\n(w ", std::string(70000, 'b'),
                " u)\n"}),
        joined({"(a \"", parens, "\" b c) (d e)\n(f \"", closers, "\" g h)\n"}),
        joined({closers, " (x y) \"", closers, "\" z (p q) ", parens, " r"}), deep}) {
    std::string source = text;
    for (int k = 0; k < 300; ++k) source.append("(k ").append(std::to_string(k)).append(") ");
    ASSERT_EQ(vekcheck::checkDocument(source, randomEdits(rng, source.size(), 40), true), "");
  }
  // Newlines far apart, so that whole segments hold none: their expressions'
  // columns count from the last newline of a segment before them.
  std::string sparse;
  for (int i = 0; i < 35000; ++i) sparse += i % 7000 == 0 ? "(n)\n" : "(a b) ";
  ASSERT_EQ(vekcheck::checkDocument(sparse, randomEdits(rng, sparse.size(), 60), true), "");
  // A zero byte with more after it than one segment beyond the text holds:
  // edits after it change nothing, and taking it away brings all of that
  // into the text, up to a zero byte further on.
  std::string half;
  while (half.size() < 150000) half += "(f \"a\" 1)\n";
  std::string source = half + std::string(1, '\0') + half + std::string(1, '\0') + "(z)";
  std::size_t zero = half.size();
  std::vector<vekcheck::Edit> edits = {
      {zero + 100, zero + 105, "(("},      {zero, zero + 1, ""},
      {10, 10, std::string(1, '\0')},      {10, 11, ""},
      {zero, zero, std::string("\0(", 2)}, {source.size() - 3, source.size() - 3, "\""}};
  ASSERT_EQ(vekcheck::checkDocument(source, edits, true), "");
  // Bytes after a zero byte where nothing is ever open: taking the zero away
  // makes every later one text, though the scan is empty at each of the
  // segments they were kept in.
  std::string words = "(a)" + std::string(1, '\0') + std::string(200000, 'x');
  ASSERT_EQ(vekcheck::checkDocument(words, {{3, 4, ""}, {5, 5, std::string(1, '\0')}}, false), "");
}

// Sizes around the scanner's 16-byte steps and the writer's 1 MiB blocks.
TEST_P(DifferentialSets, LongSources) {
  std::mt19937 rng(7);
  vektest::TempDir dir;
  for (std::size_t size : {15u, 16u, 17u, 31u, 33u, 1000u, (1u << 20) - 1, (1u << 20) + 3}) {
    std::string source = randomSource(rng, size);
    checkPasses(dir, source);
  }
  // Long string literals and one long expression cross the block boundary.
  std::string longString = "(s \"" + std::string(700000, 'x') + "\" (t))";
  checkPasses(dir, longString);
  checkPasses(dir, std::string(3 << 20, '(') + std::string(3 << 20, ')'));
  // Many short expressions, then one long one: a window of lines already
  // copied out makes room for it while it is still open.
  std::string shortThenLong;
  while (shortThenLong.size() < 100000) shortThenLong += "(a) ";
  checkPasses(dir, shortThenLong + "(" + std::string(300000, 'x') + ") (b)");
}

vek::Text ownedText(const std::string& s) {
  auto* data = static_cast<char*>(vek::CheckedMalloc(static_cast<std::int64_t>(s.size()) + 1));
  std::memcpy(data, s.c_str(), s.size() + 1);
  return vek::Text(data, static_cast<std::int64_t>(s.size()));
}

// Every entry of the list by index, against the plain split, for texts of
// every length up to past the third 512-byte block of the index: the last
// entry ends just past a block, and the count of 64-bit words is one more
// than a multiple of 8, for some length of each source. Runs of single
// bytes of every length cross the index's 64-bit words.
TEST_P(DifferentialSets, EveryEntryByIndex) {
  constexpr std::size_t kLongest = 1600;
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  std::mt19937 rng(512);
  std::string noise;
  std::string runs;
  while (noise.size() < kLongest)
    noise += vekmodel::rewrite(vekmodel::flatten(randomSource(rng, 64)));
  while (runs.size() < kLongest) runs += std::string(rng() % 140, 'x') + "(ab)";
  std::vector<std::string> sources = {noise, runs};
  for (const std::string& pattern :
       std::vector<std::string>{"(a)", "(ab) ", "x", "((a)b)c", std::string(63, 'x') + "(a)"}) {
    std::string s;
    while (s.size() < kLongest) s += pattern;
    sources.push_back(s);
  }
  for (const std::string& source : sources) {
    for (std::size_t len = 0; len <= kLongest; ++len) {
      std::string text = source.substr(0, len);
      std::vector<std::string> pieces = vekmodel::split(text);
      vek::ExpressionList list = vek::getExpressions(ownedText(text), sink);
      ASSERT_EQ(list.size(), static_cast<std::int64_t>(pieces.size()))
          << source.substr(0, 8) << len;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_EQ(list[static_cast<std::int64_t>(i)], pieces[i])
            << source.substr(0, 8) << " " << len;
      }
    }
  }
  std::fclose(sink);
}

// The whole driver, for what passes run in-process cannot show.
TEST(Differential, Driver) {
  std::mt19937 rng(99);
  vektest::TempDir dir;
  for (int i = 0; i < 20; ++i) {
    std::string source = randomSource(rng, 5000);
    dir.write("sample.vek", source);
    vektest::Result r = vektest::run({VEK_DRIVER}, vektest::Options::at(dir.path()));
    EXPECT_EQ(r.out, vekmodel::driverOutput(source));
    EXPECT_EQ(r.status, 0);
  }
}

// giveType against the literal model: the dump or the message, and what is
// left of the token's bytes.
TEST(Differential, ClassificationOfRandomTokens) {
  std::mt19937 rng(4242);
  static constexpr char kAlphabet[] = "[[]],,,:''-.019ai64u32charflot";
  std::uniform_int_distribution<std::size_t> len(0, 16);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  for (int i = 0; i < 50000; ++i) {
    std::string token(len(rng), ' ');
    for (char& c : token) c = kAlphabet[pick(rng)];
    vekcheck::Outcome real = vekcheck::classify(token);
    vekcheck::Outcome expected = vekcheck::model(token);
    ASSERT_EQ(real.ok, expected.ok) << token;
    ASSERT_EQ(real.dump, expected.dump) << token;
    ASSERT_EQ(real.message, expected.message) << token;
    ASSERT_EQ(real.bytes, expected.bytes) << token;
  }
}

}  // namespace
