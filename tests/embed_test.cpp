// The embedding interface's classification: its promises one by one (the
// caller's bytes untouched, errors as values with their offsets, the host
// surviving an exhausted heap, threads at once) and its agreement with
// giveType on many random tokens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vek/vek.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <vek/embed/dump.hpp>
#include <vek/global/util.hpp>
#include <vek/vek.hpp>

#include "support/classify_check.hpp"
#include "support/model.hpp"
#include "support/process.hpp"

namespace {

using namespace std::string_literals;

// The heap's blocks in use, those of the heap and those mapped on their own.
[[maybe_unused]] std::size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::string dumpOf(const vek::Value& v) {
  std::string out;
  vek::dump(v.root().record(), out);
  return out;
}

TEST(Embedding, ValuesAndErrors) {
  struct Case {
    std::string token;
    std::string dump;     // when it classifies
    std::string message;  // when it does not
    std::size_t offset;
  } cases[] = {
      {"12", "i64 12", "", 0},
      {"[1,2.5,'c',x:i32:,[]]", "arr [i64 1, float 2.5, char 'c', vdef x:i32, arr []]", "", 0},
      {"'a:i64'", "vdef 'a:i64", "", 0},
      {"12\0junk"s, "i64 12", "", 0},  // a zero byte ends the token
      {"x:int", "", "int is not a valid data type", 2},
      {"abc", "", "data abc could not be typed", 0},
      {"'ab'", "", "data 'ab could not be typed", 0},
      {"[1, 2]", "", "data  2 could not be typed", 3},
      {"[x:i32]", "", "i32] is not a valid data type", 3},
      {"[7,[[x:i64]]]", "", "i64] is not a valid data type", 7},
      {"[1,'ab',3]", "", "data 'ab could not be typed", 3},
      {"[',']", "", "data  could not be typed", 1},
  };
  for (const Case& c : cases) {
    std::string before = c.token;
    vek::Classification r = vek::classify(c.token);
    EXPECT_EQ(c.token, before) << "the caller's bytes changed";
    ASSERT_EQ(r.ok(), c.message.empty()) << c.token;
    if (r.ok()) {
      EXPECT_EQ(dumpOf(r.value()), c.dump) << c.token;
    } else {
      EXPECT_EQ(r.error().message(), c.message) << c.token;
      EXPECT_EQ(r.error().offset(), c.offset) << c.token;
    }
  }
}

TEST(Embedding, Accessors) {
  vek::Classification r = vek::classify("[-3,2.5,'q',count:u32:,[]]");
  ASSERT_TRUE(r);
  vek::ValueRef v = r.value().root();
  ASSERT_EQ(v.kind(), vek::TArr);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].integer(), -3);
  EXPECT_EQ(v[1].decimal(), 2.5f);
  EXPECT_EQ(v[2].character(), 'q');
  EXPECT_EQ(v[3].name(), "count");
  EXPECT_EQ(v[3].declared(), vek::TU32);
  EXPECT_EQ(v[4].size(), 0u);
  // Another kind's accessor gives 0 or empty, never a crash.
  EXPECT_EQ(v.integer(), 0);
  EXPECT_EQ(v[0].size(), 0u);
  EXPECT_EQ(v[0].character(), '\0');
  EXPECT_EQ(v[2].decimal(), 0.0f);
  EXPECT_EQ(v[0].name(), "");
  EXPECT_EQ(v[1].declared(), std::nullopt);
  vek::Value moved = std::move(r.value());
  EXPECT_EQ(moved.kind(), vek::TArr);
}

// What holds no value answers as empty: an element past the end or of a
// node that is no array, a Value moved from or released, a result asked for
// what it does not hold.
TEST(Embedding, EmptyAndWrongAccessAreDefined) {
  vek::Classification r = vek::classify("12");
  ASSERT_TRUE(r);
  vek::ValueRef v = r.value().root();
  for (vek::ValueRef e : {v[0], v[7], vek::ValueRef(vek::literal{})}) {
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(e.kind(), vek::kNoKind);
    EXPECT_EQ(e.integer(), 0);
    EXPECT_EQ(e.size(), 0u);
    EXPECT_EQ(e.name(), "");
    EXPECT_EQ(e.declared(), std::nullopt);
    EXPECT_TRUE(e[0].empty());
  }
  vek::Classification a = vek::classify("[1]");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a.value().root()[1].empty());
  EXPECT_EQ(a.value().root()[0].integer(), 1);

  vek::Value moved = std::move(r.value());
  EXPECT_EQ(r.value().kind(), vek::kNoKind);
  vek::Classification other = vek::classify("'q'");
  ASSERT_TRUE(other);
  other.value() = std::move(moved);
  EXPECT_EQ(other.value().kind(), vek::TI64);
  moved = std::move(other.value());
  EXPECT_EQ(moved.root().integer(), 12);
  vek::literal record = moved.release();
  EXPECT_EQ(moved.kind(), vek::kNoKind);
  freeLiteral(record);

  EXPECT_THROW((void)r.error(), std::bad_optional_access);
  vek::Classification bad = vek::classify("abc");
  EXPECT_THROW((void)bad.value(), std::bad_optional_access);
}

// The same verdict as giveType, byte for byte, on random tokens; the quoted
// text stands in the token at the offset given.
TEST(Embedding, AgreesWithGiveType) {
  std::mt19937 rng(1313);
  static constexpr char kAlphabet[] = "[[]],,,:''-.019ai64u32charflot";
  for (int i = 0; i < 30000; ++i) {
    std::string token(rng() % 17, ' ');
    for (char& c : token) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    vekcheck::Outcome expected = vekcheck::classify(token);
    vek::Classification r = vek::classify(token);
    ASSERT_EQ(r.ok(), expected.ok) << token;
    if (r.ok()) {
      ASSERT_EQ(dumpOf(r.value()), expected.dump) << token;
      continue;
    }
    ASSERT_EQ(std::string(r.error().message()) + "\n", expected.message) << token;
    ASSERT_LE(r.error().offset(), token.size()) << token;
    ASSERT_EQ(token.compare(r.error().offset(), r.error().quoted().size(), r.error().quoted()), 0)
        << token;
  }
}

TEST(Embedding, ThreadsAtOnce) {
  std::vector<std::string> tokens = {"[1,2,[3,'x']]", "x:float", "bad", "[a:b]", "-7", "1.25"};
  std::vector<std::string> expected;
  for (const std::string& t : tokens) {
    vek::Classification r = vek::classify(t);
    expected.push_back(r ? dumpOf(r.value()) : std::string(r.error().message()));
  }
  std::vector<std::thread> threads;
  threads.reserve(8);
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        std::size_t k = static_cast<std::size_t>(i + t) % tokens.size();
        vek::Classification r = vek::classify(tokens[k]);
        std::string got = r ? dumpOf(r.value()) : std::string(r.error().message());
        if (got != expected[k]) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// Texts and spans, byte for byte, for the ways a source byte can become part
// of an expression.
TEST(Embedding, TokenizeWithSpans) {
  struct Case {
    std::string source;
    std::vector<std::pair<std::string, vek::Span>> expected;
  } cases[] = {
      {"(a)\n(b \"xy\")",
       {{"(a)", {0, 3, 1, 1, 1, 3}},
        {" ", {3, 4, 1, 4, 1, 4}},
        {"(b ['x','y'])", {4, 12, 2, 1, 2, 8}}}},
      // A literal at the top level: its bytes are expressions of their own.
      {"\"a\"",
       {{"[", {0, 1, 1, 1, 1, 1}},
        {"'", {1, 2, 1, 2, 1, 2}},
        {"a", {1, 2, 1, 2, 1, 2}},
        {"'", {1, 2, 1, 2, 1, 2}},
        {"]", {2, 3, 1, 3, 1, 3}}}},
      // Left open at the end: "]" comes from the literal's last byte.
      {"x\"b",
       {{"x", {0, 1, 1, 1, 1, 1}},
        {"[", {1, 2, 1, 2, 1, 2}},
        {"'", {2, 3, 1, 3, 1, 3}},
        {"b", {2, 3, 1, 3, 1, 3}},
        {"'", {2, 3, 1, 3, 1, 3}},
        {"]", {2, 3, 1, 3, 1, 3}}}},
      {"\"", {{"[", {0, 1, 1, 1, 1, 1}}, {"]", {0, 1, 1, 1, 1, 1}}}},
      // A zero byte ends the text; a tab is a space; the open tail is dropped.
      {"(a)\t(b\0(c)"s, {{"(a)", {0, 3, 1, 1, 1, 3}}, {" ", {3, 4, 1, 4, 1, 4}}}},
      {"\n\n  (q \"\")",
       {{" ", {0, 1, 1, 1, 1, 1}},
        {" ", {1, 2, 2, 1, 2, 1}},
        {" ", {2, 3, 3, 1, 3, 1}},
        {" ", {3, 4, 3, 2, 3, 2}},
        {"(q [])", {4, 10, 3, 3, 3, 8}}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    vek::Result<vek::Expressions> r = vek::tokenize(c.source);
    ASSERT_TRUE(r) << c.source;
    const vek::Expressions& e = r.value();
    ASSERT_EQ(e.size(), c.expected.size()) << c.source;
    std::size_t i = 0;
    for (const vek::Expression& x : e) {
      EXPECT_EQ(x.text, c.expected[i].first) << c.source << " entry " << i;
      EXPECT_EQ(x.span, c.expected[i].second) << c.source << " entry " << i;
      ++i;
    }
  }
}

// Past the end, at a cursor not handed out, or in a list moved from, every
// call answers empty and reads nothing outside the list.
TEST(Embedding, ExpressionsOutOfRange) {
  vek::Result<vek::Expressions> r = vek::tokenize("(a) (b)");
  ASSERT_TRUE(r);
  vek::Expressions e = std::move(r.value());
  vek::Expressions& from = r.value();
  char out[256];
  for (const vek::Expressions* list : {&e, &from}) {
    std::size_t n = list->size();
    for (std::size_t i : {n, n + 1, std::size_t{1} << 63, SIZE_MAX}) {
      EXPECT_EQ(list->text(i), "") << i;
      EXPECT_EQ(list->span(i), vek::Span{}) << i;
    }
    for (std::int64_t first : {std::int64_t{-1}, INT64_MIN, std::int64_t{7}, INT64_MAX}) {
      vek::Expressions::Cursor c;
      c.first = first;
      EXPECT_EQ(list->copyLines(c, out, sizeof out), 0u) << first;
      EXPECT_EQ(list->step(c).text, "") << first;
      EXPECT_EQ(c.first, first);
    }
    vek::Expressions::Cursor c;
    c.entry = static_cast<std::int64_t>(n);
    EXPECT_EQ(list->step(c).span, vek::Span{});
  }
  EXPECT_EQ(from.size(), 0u);
  EXPECT_TRUE(from.empty());
  EXPECT_FALSE(e.empty());
  EXPECT_EQ(from.begin(), from.end());
  vek::Expressions::Cursor c;
  EXPECT_EQ(from.copyLines(c, out, sizeof out), 0u);
  // A room past the address space is a room to its end.
  for (std::size_t room : {std::size_t{1} << 63, SIZE_MAX}) {
    vek::Expressions::Cursor whole;
    std::size_t n = e.copyLines(whole, out, room);
    EXPECT_EQ(std::string_view(out, n), "(a)\n \n(b)\n") << room;
  }
}

TEST(Embedding, TokenizeFile) {
  vektest::TempDir dir;
  dir.write("in.vek", "(a \"b\")\n(c)");
  vek::Result<vek::Expressions> r = vek::tokenizeFile(dir.file("in.vek").c_str());
  ASSERT_TRUE(r);
  ASSERT_EQ(r.value().size(), 3u);
  EXPECT_EQ(r.value().text(0), "(a ['b'])");
  EXPECT_EQ(r.value().span(2).line, 2u);
  struct Failing {
    std::string path;
    std::string reason;
  } failing[] = {{dir.file("missing.vek"), "No such file or directory"},
                 {dir.path(), "Is a directory"}};
  for (const Failing& f : failing) {
    vek::Result<vek::Expressions> bad = vek::tokenizeFile(f.path.c_str());
    ASSERT_FALSE(bad) << f.path;
    EXPECT_EQ(bad.error().kind(), vek::ErrorKind::Io);
    EXPECT_EQ(bad.error().message(), f.path + ": " + f.reason);
    EXPECT_EQ(bad.error().quoted(), f.path);
    EXPECT_EQ(bad.error().offset(), 0u);
  }
  vek::Result<vek::Expressions> none = vek::tokenizeFile(nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), vek::ErrorKind::Argument);
  EXPECT_EQ(none.error().message(), "a null path");
}

TEST(Embedding, TokenizeDescriptor) {
  int link[2];
  ASSERT_EQ(pipe(link), 0);
  ASSERT_EQ(write(link[1], "(a) \"b\"\0(c)", 11), 11);
  close(link[1]);
  vek::Result<vek::Expressions> r = vek::tokenizeDescriptor(link[0], "pipe");
  close(link[0]);
  ASSERT_TRUE(r);
  // (a), a space, and each byte of ['b']; the zero byte ends the text
  ASSERT_EQ(r.value().size(), 7u);
  EXPECT_EQ(r.value().text(0), "(a)");
  vektest::TempDir dir;
  int fd = open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  vek::Result<vek::Expressions> bad = vek::tokenizeDescriptor(fd, "the folder");
  close(fd);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "the folder: Is a directory");
}

// A stream ended before any piece takes none; a moved one keeps its lines.
TEST(Embedding, LineStreamEndsAndMoves) {
  vek::LineStream idle;
  idle.finish();
  EXPECT_TRUE(idle.ended());
  vek::Result<std::size_t> none = idle.feed("(a)");
  ASSERT_TRUE(none);
  EXPECT_EQ(none.value(), 0u);
  char out[16];
  EXPECT_EQ(idle.copyLines(out, sizeof out), 0u);

  vek::LineStream first;
  ASSERT_TRUE(first.feed("(a) (b"));
  vek::LineStream moved = std::move(first);
  ASSERT_TRUE(moved.feed(")"));
  EXPECT_FALSE(moved.ended());
  moved.finish();
  std::size_t n = moved.copyLines(out, sizeof out);
  EXPECT_EQ(std::string_view(out, n), "(a)\n \n(b)\n");

  // Without spans, next() gives the texts with a span of zeros.
  vek::LineStream plain;
  ASSERT_TRUE(plain.feed("(a)\n(b)"));
  vek::Expression e{"", {9, 9, 9, 9, 9, 9}};
  ASSERT_TRUE(plain.next(e));
  EXPECT_EQ(e.text, "(a)");
  EXPECT_EQ(e.span, vek::Span{});
  vek::LineStream placed = vek::LineStream::withSpans();
  ASSERT_TRUE(placed.feed("(a)\n(b)"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(placed.next(e));
  EXPECT_EQ(e.text, "(b)");
  EXPECT_EQ(e.span, (vek::Span{4, 7, 2, 1, 2, 3}));
  EXPECT_FALSE(placed.next(e));
}

// What an edit says changed: the expressions that end before it stay, and
// the count of those it replaced and added; the texts after it are as
// they were.
TEST(Embedding, DocumentChanges) {
  struct Case {
    std::string source;
    std::size_t begin, end;
    std::string replacement;
    vek::Document::Change change;
    std::vector<std::string> texts;
  } cases[] = {
      // Inside (b): only it changes.
      {"(a) (b) (c)", 5, 6, "x", {2, 1, 1}, {"(a)", " ", "(x)", " ", "(c)"}},
      // An open tail closed: its expression comes into being.
      {"(a) (b", 6, 6, ")", {2, 0, 1}, {"(a)", " ", "(b)"}},
      // A quote opened: what follows is in the literal, to the end, where
      // it is closed; its ")" still counts.
      {"(a) (b c)", 5, 5, "\"", {2, 1, 3}, {"(a)", " ", "(['b',' ','c',')", "'", "]"}},
      // A zero byte: the text ends there.
      {"(a) (b)", 3, 3, std::string(1, '\0'), {1, 2, 0}, {"(a)"}},
  };
  for (const Case& c : cases) {
    vek::Result<vek::Document> d = vek::Document::make(c.source);
    ASSERT_TRUE(d) << c.source;
    vek::Result<vek::Document::Change> r = d.value().edit(c.begin, c.end, c.replacement);
    ASSERT_TRUE(r) << c.source;
    EXPECT_EQ(r.value().first, c.change.first) << c.source;
    EXPECT_EQ(r.value().removed, c.change.removed) << c.source;
    EXPECT_EQ(r.value().added, c.change.added) << c.source;
    std::vector<std::string> texts;
    for (const vek::Expression& e : d.value().expressions()) texts.emplace_back(e.text);
    EXPECT_EQ(texts, c.texts) << c.source;
  }
  // Edits outside the document are refused, placed nowhere, and change nothing.
  vek::Result<vek::Document> d = vek::Document::make("(a) (b)");
  ASSERT_TRUE(d);
  for (auto [begin, end] : {std::pair<std::size_t, std::size_t>{3, 2}, {0, 8}, {8, 8}}) {
    vek::Result<vek::Document::Change> r = d.value().edit(begin, end, "x");
    ASSERT_FALSE(r) << begin << " " << end;
    EXPECT_EQ(r.error().kind(), vek::ErrorKind::Argument);
    EXPECT_EQ(r.error().message(), "an edit outside the document");
    EXPECT_EQ(r.error().offset(), 0u);
    EXPECT_EQ(r.error().quoted(), "");
  }
  EXPECT_EQ(d.value().expressions().size(), 3u);
}

// A document's memory follows its text, not its history: after many small
// edits all over it, it holds at most half again what a document made
// afresh of the same text does (the room its lists grew into).
TEST(Embedding, DocumentMemoryFollowsItsText) {
#ifdef VEK_SANITIZED
  GTEST_SKIP() << "the sanitizers' heap says nothing of the blocks in use";
#else
  auto held = heapInUse;
  std::string text;
  for (int i = 0; text.size() < 100000; ++i)
    text += "(print alpha beta" + std::to_string(i) + ")\n";
  const std::size_t start = held();
  vek::Result<vek::Document> made = vek::Document::make(text);
  ASSERT_TRUE(made);
  vek::Document& d = made.value();
  // A letter taken out of one word and put into another, over and over.
  std::mt19937 random(7);
  auto letterAt = [&](std::size_t at) {
    char c[3];
    return d.copySource(at - 1, 3, c) == 3 && std::isalpha(static_cast<unsigned char>(c[0])) &&
           std::isalpha(static_cast<unsigned char>(c[1])) &&
           std::isalpha(static_cast<unsigned char>(c[2]));
  };
  for (int edits = 0; edits < 100000;) {
    const std::size_t at = 1 + random() % (d.size() - 2);
    if (!letterAt(at)) continue;
    ASSERT_TRUE(edits % 2 == 0 ? d.edit(at, at + 1, "") : d.edit(at, at, "e"));
    ++edits;
  }
  const std::size_t edited = held() - start;
  std::string now(d.size(), '\0');
  d.copySource(0, now.size(), now.data());
  const std::size_t before = held();
  vek::Result<vek::Document> fresh = vek::Document::make(now);
  ASSERT_TRUE(fresh);
  const std::size_t afresh = held() - before;
  EXPECT_LT(edited, afresh + afresh / 2)
      << edited << " bytes held after the edits, " << afresh << " afresh";
#endif
}

// Documents on threads of their own, each edited by its thread alone.
TEST(Embedding, DocumentsFromThreads) {
  std::vector<std::thread> threads;
  threads.reserve(4);
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::string source;
      for (int i = 0; i < 3000; ++i) source += "(f \"" + std::to_string(i) + "\")\n";
      vek::Result<vek::Document> d = vek::Document::make(source);
      if (!d) {
        ++wrong[static_cast<std::size_t>(t)];
        return;
      }
      for (int i = 0; i < 200; ++i) {
        std::size_t at = static_cast<std::size_t>(i * 97 + t) % source.size();
        if (!d.value().edit(at, at, "(g)")) ++wrong[static_cast<std::size_t>(t)];
        source.insert(at, "(g)");
      }
      vek::Result<vek::Expressions> fresh = vek::tokenize(source);
      if (!fresh || fresh.value().size() != d.value().expressions().size()) {
        ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(Embedding, TokenizeFromThreads) {
  std::string source;
  for (int i = 0; i < 2000; ++i) source += "(f \"" + std::to_string(i) + "\")\n";
  std::size_t expected = vek::tokenize(source).value().size();
  std::vector<std::thread> threads;
  threads.reserve(8);
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        vek::Result<vek::Expressions> r = vek::tokenize(source);
        vek::Classification c = vek::classify("[1,x:i64:]");
        if (!r || r.value().size() != expected || r.value().span(expected - 1).line != 2000 || !c) {
          ++wrong[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

#if !defined(VEK_SANITIZED)
// Ends the (forked) process with 0 when a wide array under an address-space
// limit is refused with NoMemory and the next token still classifies.
[[noreturn]] void classifyUnderLimit(const std::string& wide) {
  rlimit lim{96 << 20, 96 << 20};
  setrlimit(RLIMIT_AS, &lim);
  vek::Classification r = vek::classify(wide);
  bool refused = !r && r.error().kind() == vek::ErrorKind::NoMemory &&
                 r.error().message() == "out of memory" && r.error().offset() == 0 &&
                 r.error().quoted().empty();
  vek::Classification next = vek::classify("[12]");
  std::exit(refused && next && dumpOf(next.value()) == "arr [i64 12]" ? 0 : 3);
}

// Ends the (forked) process with 0 when a large source under the limit is
// refused with NoMemory and a small one still tokenizes.
[[noreturn]] void tokenizeUnderLimit(const std::string& large) {
  rlimit lim{96 << 20, 96 << 20};
  setrlimit(RLIMIT_AS, &lim);
  vek::Result<vek::Expressions> r = vek::tokenize(large);
  bool refused = !r && r.error().kind() == vek::ErrorKind::NoMemory;
  vek::Result<vek::Expressions> next = vek::tokenize("(a) b");
  std::exit(refused && next && next.value().size() == 3 ? 0 : 3);
}

// Ends the (forked) process with 0 when a line stream under the limit
// refuses a large piece with NoMemory, still gives the lines completed
// before it, and takes nothing more.
[[noreturn]] void streamUnderLimit(const std::string& large) {
  rlimit lim{96 << 20, 96 << 20};
  setrlimit(RLIMIT_AS, &lim);
  vek::LineStream stream;
  bool fed = stream.feed("(a)").ok();
  vek::Result<std::size_t> r = stream.feed(large);
  bool refused = !r && r.error().kind() == vek::ErrorKind::NoMemory && stream.ended();
  char out[16];
  bool kept = stream.copyLines(out, sizeof out) == 4 && std::string_view(out, 4) == "(a)\n";
  vek::Result<std::size_t> after = stream.feed("(b)");
  std::exit(fed && refused && kept && after && after.value() == 0 ? 0 : 3);
}

// Ends the (forked) process with 0 when, under the limit, a document too
// large is refused with NoMemory, and an edit too large for a small one is
// refused and leaves it as it was.
[[noreturn]] void documentUnderLimit(const std::string& large) {
  rlimit lim{96 << 20, 96 << 20};
  setrlimit(RLIMIT_AS, &lim);
  vek::Result<vek::Document> big = vek::Document::make(large);
  bool refused = !big && big.error().kind() == vek::ErrorKind::NoMemory;
  vek::Result<vek::Document> small = vek::Document::make("(a) (b)");
  if (!small) std::exit(3);
  vek::Result<vek::Document::Change> r = small.value().edit(4, 4, large);
  bool kept = !r && r.error().kind() == vek::ErrorKind::NoMemory && small.value().size() == 7 &&
              small.value().expressions().size() == 3 &&
              small.value().expressions().text(2) == "(b)";
  vek::Result<vek::Document::Change> next = small.value().edit(7, 7, " (c)");
  std::exit(refused && kept && next && small.value().expressions().size() == 5 ? 0 : 3);
}

// Whatever a call makes, its owner gives back: each road in, done many
// times, leaves the heap as it found it (the sanitizer build's leak checker
// says the same of every test; this holds it in every build).
TEST(Embedding, NothingIsKeptBetweenCalls) {
#ifdef VEK_SANITIZED
  GTEST_SKIP() << "the leak checker holds this under the sanitizers";
#else
  vektest::TempDir dir;
  dir.write("in.vek", "(a \"b\")\n(c [1,2])");
  const std::string file = dir.file("in.vek");
  struct Road {
    const char* name;
    std::function<void()> run;
  } roads[] = {
      {"classify", [] { (void)vek::classify("[1,[2.5],'c',x:i32:,[]]"); }},
      {"classify failing deep in an array", [] { (void)vek::classify("[1,[2,[x:int]]]"); }},
      {"classify failing on a piece", [] { (void)vek::classify("[1,'ab',3]"); }},
      {"a value released by its owner",
       [] { freeLiteral(vek::classify("[[1],[2]]").value().release()); }},
      {"giveType",
       [] {
         char token[] = "[[1],['q'],n:u64:]";
         freeLiteral(vek::giveType(token));
       }},
      {"tokenize", [] { (void)vek::tokenize("(a \"bc\")\n(d)").value().span(2); }},
      {"tokenizeFile", [&] { (void)vek::tokenizeFile(file.c_str()).value().text(0); }},
      {"tokenizeFile failing", [&] { (void)vek::tokenizeFile((file + "x").c_str()); }},
      {"a line stream",
       [] {
         vek::LineStream s = vek::LineStream::withSpans();
         (void)s.feed("(a \"b");
         (void)s.feed("\") (c");
         s.finish();
         vek::Expression e;
         while (s.next(e)) {
         }
       }},
      {"a document edited",
       [] {
         vek::Document d = std::move(vek::Document::make("(a) (b \"c\") (d)").value());
         (void)d.edit(4, 5, "((");
         (void)d.edit(0, 0, "\"");
         (void)d.edit(9, 99, "");  // refused
       }},
      {"the C interface",
       [] {
         vek_value* v = nullptr;
         vek_error* err = nullptr;
         vek_classify("[1,x:i32:]", 10, &v, &err);
         vek_value_free(v);
         vek_classify("[1,x:int:]", 10, &v, &err);
         vek_error_free(err);
         vek_expressions* e = nullptr;
         vek_tokenize("(a) \"b", 6, &e, nullptr);
         vek_expressions_free(e);
         vek_document* d = nullptr;
         vek_document_new("(a)", 3, &d, nullptr);
         vek_document_edit(d, 1, 2, "bc", 2, nullptr, nullptr, nullptr, nullptr);
         vek_document_free(d);
         vek_line_stream* s = vek_line_stream_new_spans();
         vek_line_stream_feed(s, "(a)", 3, nullptr, nullptr);
         vek_line_stream_free(s);
       }},
  };
  auto held = heapInUse;
  for (const Road& road : roads) {
    road.run();  // what a first call sets up once, such as the C locale
    // The heap's caches of freed blocks count as in use, and come and go:
    // the least kept over a few rounds is what every round keeps.
    std::size_t kept = SIZE_MAX;
    for (int round = 0; round < 3; ++round) {
      std::size_t before = held();
      for (int i = 0; i < 1000; ++i) road.run();
      std::size_t after = held();
      kept = std::min(kept, after > before ? after - before : 0);
    }
    EXPECT_LT(kept, 4096u) << road.name << ": " << kept << " bytes kept";
  }
#endif
}

// The host survives an exhausted heap and goes on.
TEST(Embedding, ExhaustedHeapIsAnError) {
  if (!vektest::addressSpaceLimitHolds())
    GTEST_SKIP() << "an address-space limit has no effect here";
  std::string wide = "[1";
  for (int i = 1; i < 3000000; ++i) wide += ",1";
  wide += "]";
  EXPECT_EXIT(classifyUnderLimit(wide), ::testing::ExitedWithCode(0), "");
  // Rewritten, 30 MB of string literal is 120 MB.
  std::string large = "(s \"" + std::string(30 << 20, 'x') + "\")";
  EXPECT_EXIT(tokenizeUnderLimit(large), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(streamUnderLimit(large), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(documentUnderLimit(large), ::testing::ExitedWithCode(0), "");
}

// Ends the (forked) process with 0 when a line stream made by withSpans(),
// fed `unit` repeated to 100 MB in pieces of 1 MiB under an address-space
// limit far below that, takes every piece and, its lines copied out into a
// small block after each one, gives the lines `unit` gives, once for each
// time it stands in the source. What went wrong is on standard error
// otherwise.
[[noreturn]] void spansStreamUnderLimit(const std::string& unit) {
  rlimit lim{256 << 20, 256 << 20};
  setrlimit(RLIMIT_AS, &lim);
  const std::string lines = vekmodel::driverOutput(unit);
  std::string piece;
  while (piece.size() < (1u << 20)) piece += unit;
  const std::size_t pieces = 100;
  [[maybe_unused]] const std::size_t before = heapInUse();
  vek::LineStream stream = vek::LineStream::withSpans();
  std::size_t copied = 0;
  bool same = true;
  auto copyOut = [&] {
    char out[4096];
    for (std::size_t n; (n = stream.copyLines(out, sizeof out)) > 0;) {
      for (std::size_t i = 0; i < n; ++i, ++copied) same &= out[i] == lines[copied % lines.size()];
    }
  };
  for (std::size_t i = 0; i < pieces; ++i) {
    vek::Result<std::size_t> r = stream.feed(piece);
    if (!r || r.value() != piece.size()) {
      std::fprintf(stderr, "piece %zu of %zu refused\n", i + 1, pieces);
      std::exit(3);
    }
    copyOut();
  }
  stream.finish();
  copyOut();
#ifndef VEK_SANITIZED
  // What places the lines goes as they are copied out: a few pieces' worth
  // is held at the end, not a record of the 100 MB.
  if (const std::size_t held = heapInUse() - before; held > (8u << 20)) {
    std::fprintf(stderr, "%zu bytes held at the end\n", held);
    std::exit(5);
  }
#endif
  std::size_t expected = pieces * (piece.size() / unit.size()) * lines.size();
  if (!same || copied != expected) {
    std::fprintf(stderr, "%zu bytes of lines of %zu, %s\n", copied, expected,
                 same ? "as expected" : "not all as expected");
    std::exit(4);
  }
  std::exit(0);
}

// A stream with spans read only through copyLines holds no more than one
// read through next(): what it records to place the expressions goes with
// the lines copied out. Newlines and literals are each recorded apart.
TEST(Embedding, LineStreamWithSpansCopiedOutStaysSmall) {
  if (!vektest::addressSpaceLimitHolds())
    GTEST_SKIP() << "an address-space limit has no effect here";
  struct Case {
    const char* name;
    std::string unit;
  } cases[] = {{"newlines", "\n"}, {"empty literals", "\"\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(spansStreamUnderLimit(c.unit), ::testing::ExitedWithCode(0), "");
  }
}
#endif

}  // namespace

// Each kind of failure has the status the C interface reports for it.
TEST(Embedding, EachKindHasItsStatus) {
  const std::pair<vek::ErrorKind, vek_status> kinds[] = {
      {vek::ErrorKind::BadTypeName, VEK_ERR_TYPE_NAME}, {vek::ErrorKind::Untyped, VEK_ERR_UNTYPED},
      {vek::ErrorKind::NoMemory, VEK_ERR_NOMEM},        {vek::ErrorKind::Io, VEK_ERR_IO},
      {vek::ErrorKind::Argument, VEK_ERR_ARGUMENT},
  };
  for (const auto& [kind, status] : kinds) {
    EXPECT_EQ(vek::statusCode(kind), static_cast<int>(status)) << static_cast<int>(kind);
  }
}
