// The tokens inside expressions, and a candidate's value: each case a
// source, the tokens it holds (kind, text, depth before it) and, for each
// candidate, what vek-classify prints for it (the value's text) or its
// message and where the piece it quotes stands in the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include <vek/vek.hpp>

#include "embed/detail/findings.hpp"

namespace {

using namespace std::string_literals;
using K = vek::TokenKind;

struct Expected {
  K kind;
  std::string text;
  std::int64_t depth;
  std::string value = {};  // a candidate's dump or message
  std::size_t offset = 0;  // a message's place in the source
};

struct Case {
  std::string source;
  std::vector<Expected> tokens;
};

std::string valueOf(const std::string& source, const vek::Token& t, std::size_t& offset) {
  vek::Classification r = vek::classifyToken(source, t);
  if (!r) {
    offset = r.error().offset();
    return std::string(r.error().message());
  }
  return r.value().root().text();
}

TEST(Lexer, TokensAndTheirValues) {
  const Case cases[] = {
      {"(add 1 2.5)",
       {{K::Open, "(", 0},
        {K::Name, "add", 1},
        {K::Literal, "1", 1, "i64 1"},
        {K::Literal, "2.5", 1, "float 2.5"},
        {K::Close, ")", 1}}},
      // A string literal is one token, spaces and all, valued as its array.
      {"(print \"hi you\")",
       {{K::Open, "(", 0},
        {K::Name, "print", 1},
        {K::String, "\"hi you\"", 1,
         "arr [char 'h', char 'i', char ' ', char 'y', char 'o', char 'u']"},
        {K::Close, ")", 1}}},
      // The traps, each at the piece its message quotes.
      {"(x:int [1, 2] 'ab' 'a' ''' -5 .5 n:i32 [x:i32])",
       {{K::Open, "(", 0},
        {K::Literal, "x:int", 1, "int is not a valid data type", 3},
        {K::Array, "[1, 2]", 1, "data  2 could not be typed", 10},
        {K::Literal, "'ab'", 1, "data 'ab could not be typed", 14},
        {K::Character, "'a'", 1, "char 'a'"},
        {K::Character, "'''", 1, "char '''"},
        {K::Literal, "-5", 1, "i64 -5"},
        {K::Literal, ".5", 1, "float 0.5"},
        {K::Literal, "n:i32", 1, "vdef n:i32"},
        {K::Array, "[x:i32]", 1, "i32] is not a valid data type", 42},
        {K::Close, ")", 1}}},
      // A comma in a string literal splits its array: the quoted piece is the
      // string's second byte.
      {"(s \"a,b\")",
       {{K::Open, "(", 0},
        {K::Name, "s", 1},
        {K::String, "\"a,b\"", 1, "data  could not be typed", 5},
        {K::Close, ")", 1}}},
      // Brackets nest and step over the literals inside; a newline in an
      // array is a space, as the rewriting makes it.
      {"([[\"a\"],'(']\n[1,\n2])",
       {{K::Open, "(", 0},
        {K::Array, "[[\"a\"],'(']", 1, "arr [arr [arr [char 'a']], char '(']"},
        {K::Array, "[1,\n2]", 2, "data  2 could not be typed", 16},
        {K::Close, ")", 2}}},
      // Carriage returns separate tokens; a word's double quote opens a
      // literal; outside every expression, tokens are at depth 0.
      {"(a\r\nb)ab\"cd\"ef",
       {{K::Open, "(", 0},
        {K::Name, "a", 1},
        {K::Name, "b", 1},
        {K::Close, ")", 1},
        {K::Name, "ab", 0},
        {K::String, "\"cd\"", 0, "arr [char 'c', char 'd']"},
        {K::Name, "ef", 0}}},
      // A parenthesis in a literal counts toward the depth: here it closes
      // the expression, and b stands outside.
      {"(a \"x)y\" b)",
       {{K::Open, "(", 0},
        {K::Name, "a", 1},
        {K::String, "\"x)y\"", 1, "arr [char 'x', char ')', char 'y']"},
        {K::Name, "b", 0},
        {K::Close, ")", 0}}},
      // A double quote between single quotes opens a literal, left open to
      // the end of the text.
      {"('\"')",
       {{K::Open, "(", 0},
        {K::Literal, "'", 1, "data  could not be typed", 1},
        {K::String, "\"')", 1, "arr [char ''', char ')']"}}},
      // An array left open ends at a parenthesis; a ")" with no partner
      // takes the depth below 0; a zero byte ends the text.
      {"(a [1 2) ) x (\0(b)"s,
       {{K::Open, "(", 0},
        {K::Name, "a", 1},
        {K::Array, "[1 2", 1, "data [1 2 could not be typed", 3},
        {K::Close, ")", 1},
        {K::Close, ")", 0},
        {K::Name, "x", -1},
        {K::Open, "(", -1}}},
      // A character literal of a newline is one of a space, as the rewriting
      // makes it.
      {"(c '\n')",
       {{K::Open, "(", 0},
        {K::Name, "c", 1},
        {K::Character, "'\n'", 1, "char ' '"},
        {K::Close, ")", 1}}},
      // Every digit starts a candidate, 0 too.
      {"(0 9x)",
       {{K::Open, "(", 0},
        {K::Literal, "0", 1, "i64 0"},
        {K::Literal, "9x", 1, "data 9x could not be typed", 3},
        {K::Close, ")", 1}}},
      {"", {}},
      {" \t\r\n", {}},
  };
  for (const Case& c : cases) {
    vek::Result<std::vector<vek::Token>> r = vek::tokensOf(c.source);
    ASSERT_TRUE(r) << c.source;
    const std::vector<vek::Token>& got = r.value();
    ASSERT_EQ(got.size(), c.tokens.size()) << c.source;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const vek::Token& t = got[i];
      const Expected& e = c.tokens[i];
      std::string where = c.source + " token " + std::to_string(i);
      EXPECT_EQ(t.kind, e.kind) << where;
      EXPECT_EQ(c.source.substr(t.span.begin, t.span.end - t.span.begin), e.text) << where;
      EXPECT_EQ(t.depth, e.depth) << where;
      EXPECT_EQ(t.candidate(), !e.value.empty()) << where;
      if (!t.candidate()) continue;
      std::size_t offset = 0;
      EXPECT_EQ(valueOf(c.source, t, offset), e.value) << where;
      EXPECT_EQ(offset, e.offset) << where;
    }
  }
}

// Lines and columns count bytes from 1, a line ending at each newline, as
// an expression's span does; what stands outside every expression says so.
TEST(Lexer, PlacesAndWhatIsOutside) {
  vek::Result<std::vector<vek::Token>> r = vek::tokensOf("(a\n  \"b\nc\")\nzz");
  ASSERT_TRUE(r);
  const std::vector<vek::Token>& t = r.value();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[2].span, (vek::Span{5, 10, 2, 3, 3, 2}));  // the literal, over a newline
  EXPECT_EQ(t[3].span, (vek::Span{10, 11, 3, 3, 3, 3}));
  EXPECT_EQ(t[4].span, (vek::Span{12, 14, 4, 1, 4, 2}));
  EXPECT_FALSE(t[0].outside());
  EXPECT_FALSE(t[1].outside());
  EXPECT_TRUE(t[4].outside());

  vek::Token name = t[1];
  EXPECT_EQ(vek::classifyToken("(a\n", name).error().kind(), vek::ErrorKind::Argument);
  vek::Token far = t[4];
  EXPECT_EQ(vek::classifyToken("(a", far).error().kind(), vek::ErrorKind::Argument);
}

// Each diagnostic where it belongs: the table gives the severity, the bytes
// it covers and the start of its message.
TEST(Diagnose, EachTrapWhereItStands) {
  using S = vek::Severity;
  struct Want {
    S severity;
    std::size_t begin, end;
    std::string message;
  };
  struct Case {
    std::string source;
    std::vector<Want> want;
  } cases[] = {
      {"(add 1 2)\n(print \"hi\")\n", {}},
      {"(x:int [1, 2] 'ab')",
       {{S::Error, 3, 6, "int is not a valid data type"},
        {S::Error, 10, 12, "data  2 could not be typed"},
        {S::Error, 14, 17, "data 'ab could not be typed"}}},
      {"(s \"a,b\")", {{S::Error, 3, 8, "data  could not be typed"}}},
      // A message that quotes nothing is placed on the whole token.
      {"(a ' b)", {{S::Error, 3, 4, "data  could not be typed"}}},
      {"(a \"x)y\" b)",
       {{S::Information, 5, 6, "a parenthesis inside a literal"},
        {S::Hint, 9, 10, "outside every expression"},
        {S::Warning, 10, 11, "')' with no partner"},
        {S::Warning, 10, 11, "this expression is still open"}}},
      {"(a) ab (b (c)",
       {{S::Hint, 4, 6, "outside every expression"},
        {S::Warning, 7, 8, "this expression is still open"}}},
      // The literal's parenthesis leaves the expression open.
      {"(a '(')",
       {{S::Information, 4, 5, "a parenthesis inside a literal"},
        {S::Warning, 0, 1, "this expression is still open"}}},
      // Left open by a literal's parenthesis: the last that took the depth
      // from 0, after one that brought it back.
      {"\"()(\" y",
       {{S::Hint, 0, 5, "outside every expression"},
        {S::Information, 1, 2, "a parenthesis inside a literal"},
        {S::Information, 2, 3, "a parenthesis inside a literal"},
        {S::Information, 3, 4, "a parenthesis inside a literal"},
        {S::Warning, 3, 4, "this expression is still open"}}},
      {"(a)\0(b"s, {}},
      // Outside every expression: one hint for each run of tokens on a line,
      // and no recogniser's word on a candidate there.
      {"ab cd\nef (g) hi:int",
       {{S::Hint, 0, 5, "outside every expression"},
        {S::Hint, 6, 8, "outside every expression"},
        {S::Hint, 13, 19, "outside every expression"}}},
      {"; a small vek program: geometry helpers", {{S::Hint, 0, 39, "outside every expression"}}},
      // A literal's parentheses that bring the depth back leave the run
      // going on; its hint comes before what its tokens have.
      {"\"x)(\" y 'a",
       {{S::Hint, 0, 10, "outside every expression"},
        {S::Information, 2, 3, "a parenthesis inside a literal"},
        {S::Information, 3, 4, "a parenthesis inside a literal"}}},
  };
  for (const Case& c : cases) {
    vek::Result<std::vector<vek::Diagnostic>> r = vek::diagnose(c.source);
    ASSERT_TRUE(r) << c.source;
    const std::vector<vek::Diagnostic>& got = r.value();
    ASSERT_EQ(got.size(), c.want.size()) << c.source;
    for (std::size_t i = 0; i < got.size(); ++i) {
      std::string where = c.source + " diagnostic " + std::to_string(i);
      EXPECT_EQ(got[i].severity, c.want[i].severity) << where;
      EXPECT_EQ(got[i].span.begin, c.want[i].begin) << where;
      EXPECT_EQ(got[i].span.end, c.want[i].end) << where;
      EXPECT_EQ(got[i].message.rfind(c.want[i].message, 0), 0u) << where << ": " << got[i].message;
    }
  }
  // A piece inside a token that runs over a line break is placed line by
  // line (the quoted piece starts at the newline, a space to the rewriting).
  vek::Result<std::vector<vek::Diagnostic>> r = vek::diagnose("(a\n [1,\n 2])");
  ASSERT_TRUE(r);
  ASSERT_EQ(r.value().size(), 1u);
  EXPECT_EQ(r.value()[0].span, (vek::Span{7, 10, 2, 5, 3, 2}));
  // A token's pieces are placed in any order: the quoted one comes after a
  // parenthesis that stands after it.
  r = vek::diagnose("(a\n [x\n y,\"(\" 2])");
  ASSERT_TRUE(r);
  ASSERT_EQ(r.value().size(), 3u);
  EXPECT_EQ(r.value()[0].span, (vek::Span{11, 12, 3, 5, 3, 5}));
  EXPECT_EQ(r.value()[1].span, (vek::Span{5, 9, 2, 3, 3, 2}));
}

// A source given a piece at a time has the diagnostics of the whole of it,
// in pieces of every size down to a byte, and the first zero byte ends it
// there too; a stream keeps only what is still open, so a source far larger
// than any one token or run goes through a window that stays small.
// Each kind of diagnostic has its code, whatever the message quotes; a
// message no diagnostic has, none.
TEST(Diagnose, EveryKindHasItsCode) {
  struct Case {
    std::string source;
    std::vector<std::string_view> codes;
  };
  const Case cases[] = {
      {"(x:int y:i64)", {"vek/type-name"}},
      {"(p \"a:b\")", {"vek/type-name"}},
      {"(p 1x [1,y])", {"vek/untyped", "vek/untyped"}},
      {"(p \"a,b\")", {"vek/untyped"}},
      {"a) (b", {"vek/outside", "vek/no-partner", "vek/outside"}},
      {"(p '(')", {"vek/paren-in-literal", "vek/left-open"}},
  };
  // Every code given is a kind's, of the diagnostic's severity; each kind's
  // code is given by the cases.
  std::vector<std::string_view> seen;
  for (const Case& c : cases) {
    const std::vector<vek::Diagnostic> got = vek::diagnose(c.source).value();
    std::vector<std::string_view> codes;
    for (const vek::Diagnostic& d : got) {
      codes.push_back(vek::codeOf(d));
      const auto kinds = vek::diagnosticKinds();
      const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const vek::DiagnosticKind& k) {
        return k.code == codes.back();
      });
      ASSERT_NE(kind, kinds.end()) << codes.back();
      EXPECT_EQ(kind->severity, d.severity) << codes.back();
      EXPECT_FALSE(kind->summary.empty());
      seen.push_back(codes.back());
    }
    EXPECT_EQ(codes, c.codes) << c.source;
  }
  for (const vek::DiagnosticKind& k : vek::diagnosticKinds()) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), k.code), seen.end()) << k.code;
  }
  EXPECT_EQ(vek::codeOf(vek::Severity::Warning, "no such message"), "");
  EXPECT_EQ(vek::codeOf(vek::Severity::Hint, "int is not a valid data type"), "");
}

TEST(DiagnosticStream, SameAsWholeInAnyPieces) {
  std::mt19937 rng(11);
  const std::vector<std::string> pieces = {"(",  ")",     " ",  "\"",  "'",    "[",     "]",
                                           ",",  ":",     "x",  "1",   "-",    "\n",    "\r",
                                           "\t", "x:i64", "ab", "'a'", "[1,]", "\"(\"", "(p "};
  auto drain = [](vek::DiagnosticStream& s, std::vector<vek::Diagnostic>& out) {
    vek::DiagnosticRef d{};
    while (s.next(d)) out.push_back({d.severity, d.span, std::string(d.message)});
  };
  auto same = [](const std::vector<vek::Diagnostic>& a, const std::vector<vek::Diagnostic>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].severity != b[i].severity || !(a[i].span == b[i].span) ||
          a[i].message != b[i].message) {
        return false;
      }
    }
    return true;
  };
  std::string run;  // one run outside every expression, longer than any window
  for (int i = 0; i < 30000; ++i) run += i % 1000 == 999 ? "\"(\n)\" " : "ab ";
  for (int round = 0; round < 2002; ++round) {
    std::string text;
    const int n = round < 1900 ? 30 : 20000;
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    if (round >= 2000) {
      text = run;
      text += round == 2000 ? "\n(x) " : "(x ";
      text += run;
    }
    if (round % 50 == 0) text += std::string(1, '\0') + "(after the end";
    const std::vector<vek::Diagnostic> whole = vek::diagnose(text).value();
    vek::DiagnosticStream stream;
    std::vector<vek::Diagnostic> got;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t k =
          std::min<std::size_t>(text.size() - at, 1 + rng() % (rng() % 3 == 0 ? 2 : 300));
      vek::Result<std::size_t> r = stream.feed(std::string_view(text).substr(at, k));
      ASSERT_TRUE(r);
      taken += r.value();
      at += k;
      drain(stream, got);
    }
    EXPECT_EQ(taken, std::min(text.size(), text.find('\0')));
    stream.finish();
    EXPECT_TRUE(stream.ended());
    drain(stream, got);
    ASSERT_TRUE(same(got, whole)) << ::testing::PrintToString(text) << ": " << got.size()
                                  << " where the whole has " << whole.size();
  }
  // Nothing fed: nothing to say.
  vek::DiagnosticStream empty;
  empty.finish();
  vek::DiagnosticRef d{};
  EXPECT_FALSE(empty.next(d));
  EXPECT_TRUE(empty.ended());
}

// A stream that counts columns in characters gives what the whole text's
// diagnostics give, each column counted again here from the text decoded
// whole: the characters (a valid UTF-8 sequence, or a maximal subpart of one)
// whose last byte lies on the line before the place counted, a line ended
// at a newline and at a carriage return that no newline follows. Sources of
// characters of every length, bytes that begin none, lone carriage returns
// and lines longer than the stream's window, in pieces of any size.
TEST(DiagnosticStream, ColumnsInCharacters) {
  // A second rendering of RFC 3629's table: the length of the character at
  // byte i, a valid sequence or the maximal subpart of one there.
  auto lengthAt = [](const std::string& s, std::size_t i) -> std::size_t {
    auto b = [&](std::size_t k) -> unsigned {
      return k < s.size() ? static_cast<unsigned char>(s[k]) : 0;
    };
    struct Row {
      unsigned first, last, second_lo, second_hi;
      std::size_t length;
    };
    static constexpr Row kTable[] = {
        {0xc2, 0xdf, 0x80, 0xbf, 2}, {0xe0, 0xe0, 0xa0, 0xbf, 3}, {0xe1, 0xec, 0x80, 0xbf, 3},
        {0xed, 0xed, 0x80, 0x9f, 3}, {0xee, 0xef, 0x80, 0xbf, 3}, {0xf0, 0xf0, 0x90, 0xbf, 4},
        {0xf1, 0xf3, 0x80, 0xbf, 4}, {0xf4, 0xf4, 0x80, 0x8f, 4},
    };
    for (const Row& r : kTable) {
      if (b(i) < r.first || b(i) > r.last) continue;
      std::size_t n = 1;
      if (b(i + 1) >= r.second_lo && b(i + 1) <= r.second_hi) ++n;
      while (n > 1 && n < r.length && b(i + n) >= 0x80 && b(i + n) <= 0xbf) ++n;
      return n;
    }
    return 1;
  };
  // The language's pieces, characters of every length, and bytes that begin none.
  const std::vector<std::string> pieces = {
      "(", ")", " ", "\"", "x:int", "\n", "\r", "\r\n", "[1,]", "'a'", "ab", "(p ", "\"(\"", "-",
      "1x", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xff", "\xc3", "\x80", "\xed\xa0\x80",
      "\xf0\x9f", "\xe2\x82",
      // Overlong and out-of-range forms, the smallest of each length, and a
      // run of continuation bytes longer than any character.
      "\xe0\x80\x80", "\xf0\x80\x80\x80", "\xf4\x90\x80\x80", "\xe0\xa0\x80", "\xf0\x90\x80\x80",
      "\x80\x80\x80\x80\x80"};
  std::mt19937 rng(19);
  std::string wide;  // a line of wide characters longer than any window
  for (int i = 0; i < 20000; ++i)
    wide += i % 997 == 0 ? "\"(\xf0\x9f\x98\x80)\" " : "\xc3\xa9\xf0\x9f\x98\x80 ";
  for (int round = 0; round < 1204; ++round) {
    std::string text;
    for (int i = 0; i < (round < 1200 ? 40 : 3000); ++i) text += pieces[rng() % pieces.size()];
    // Inside an expression, so that the window lets the line's start go;
    // and the expression left open on a line whose start is long gone.
    auto joined = [](std::initializer_list<std::string_view> chunks) {
      std::string all;
      for (std::string_view c : chunks) all.append(c);
      return all;
    };
    if (round == 1200) text = joined({"(", wide, "(x \xc3", text, wide});
    if (round == 1201) text = joined({"(", wide, "\n(\xf0\x9f\x98\x80 ", text, wide, ")"});
    if (round == 1202) text = joined({wide, text});
    if (round == 1203) text = joined({"(a ", wide, ") (\xf0\x9f\x98\x80 ", text});
    for (vek::Columns columns : {vek::Columns::Utf16, vek::Columns::CodePoints}) {
      // Each byte's units: those of the character whose last byte it is.
      std::vector<std::size_t> ending(text.size(), 0);
      for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = lengthAt(text, i);
        ending[i + n - 1] = n == 4 && columns == vek::Columns::Utf16 ? 2 : 1;
        i += n;
      }
      // Each byte's line and the units before it on the line, lines ended
      // at a newline and at a carriage return that no newline follows.
      std::vector<std::size_t> line(text.size()), before(text.size());
      for (std::size_t k = 0, l = 1, u = 0; k < text.size(); ++k) {
        line[k] = l;
        before[k] = u;
        u += ending[k];
        if (text[k] == '\n' || (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n'))) {
          ++l;
          u = 0;
        }
      }
      std::vector<vek::Diagnostic> want = vek::diagnose(text).value();
      for (vek::Diagnostic& d : want) {
        const std::size_t last = d.span.end - 1;
        d.span = {d.span.begin,       d.span.end,
                  line[d.span.begin], before[d.span.begin] + 1,
                  line[last],         before[last] + ending[last]};
      }
      vek::DiagnosticStream stream(columns);
      std::vector<vek::Diagnostic> got;
      auto drain = [&] {
        for (vek::DiagnosticRef d{}; stream.next(d);) {
          got.push_back({d.severity, d.span, std::string(d.message)});
        }
      };
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t k = std::min<std::size_t>(text.size() - at, 1 + rng() % 700);
        ASSERT_TRUE(stream.feed(std::string_view(text).substr(at, k)));
        at += k;
        drain();
      }
      stream.finish();
      drain();
      ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(text);
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].span, want[i].span)
            << "diagnostic " << i << " of " << ::testing::PrintToString(text.substr(0, 300));
        ASSERT_EQ(got[i].message, want[i].message);
      }
    }
  }
  // Counted in bytes, as a stream made without a unit counts them.
  vek::DiagnosticStream bytes(vek::Columns::Bytes);
  ASSERT_TRUE(bytes.feed("(\xc3\xa9 x:int"));
  bytes.finish();
  vek::DiagnosticRef d{};
  ASSERT_TRUE(bytes.next(d));
  EXPECT_EQ(d.span, (vek::Span{6, 9, 1, 7, 1, 9}));
}

// A candidate judged without its value is judged as classifyToken judges
// it: never accepted where it fails. The quick judgements are made where
// they can be (a table of each kind), and random texts of the language's
// pieces and any bytes hold the rest.
TEST(Verdicts, AcceptOnlyWhatClassifyAccepts) {
  struct Case {
    std::string text;
    bool quick;  // accepted without classifyText
  } cases[] = {
      {"12", true},
      {"-3.5", true},
      {"x:i32", true},
      {"[1,2]", true},
      {"[[1]]", true},
      {"'a'", true},
      {"\"hi there\"", true},
      {"x:int", false},
      {"'ab'", false},
      {"[1, 2]", false},
      {"\"a,b\"", false},
      {"\"a:b\"", false},
      {"\"a)\"", true},
      {"\"a\n(b\"", true},
      {"[x:i32]", false},
      {"\"open", false},
      // Arrays of numbers alone, and ones that only look so.
      {"[1,-2.5,,3.]", true},
      {"[]", true},
      {"[-]", true},
      {"[1,2", false},
      {"[1:2]", false},
      {"[1,'a']", true},
  };
  vek::detail::Verdicts verdicts;
  for (const Case& c : cases) {
    vek::Result<std::vector<vek::Token>> found = vek::tokensOf(c.text);
    const std::vector<vek::Token>& tokens = found.value();
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(verdicts.accepted(c.text, tokens[0].kind), c.quick) << c.text;
  }
  // A string rejected for a comma or a colon is known so, its message
  // without the recognisers.
  const std::pair<std::string, std::string> strings[] = {
      {"\"a,b\"", "data  could not be typed"},
      {"\"a:b,c\"", "data  could not be typed"},
      {"\"a:b\"", "','b'] is not a valid data type"},
      {"\"a::b\"", "',' is not a valid data type"},
      {"\"x:\ti2\"", "',' ','i','2'] is not a valid data type"},
      {"\"ab:\"", "'] is not a valid data type"},
  };
  for (const auto& [text, message] : strings) {
    EXPECT_FALSE(verdicts.accepted(text, vek::TokenKind::String)) << text;
    ASSERT_NE(verdicts.stringRejected(), nullptr) << text;
    EXPECT_EQ(*verdicts.stringRejected(), message) << text;
  }
  // Literals judged a block of 16 bytes at a time, by a judge that has seen
  // enough strings to judge them so, and byte by byte, by a fresh one:
  // lengths about one and two blocks, with a byte that changes the verdict
  // at each place.
  struct Edge {
    char byte;
    bool string;  // a string literal holding it is accepted
    bool stops;   // an array holding it is left to classifyText
  } edges[] = {{',', false, false}, {':', false, false}, {'\0', false, false},
               {'"', false, true},  {' ', true, true},   {'\t', true, true},
               {'\n', true, true},  {'\r', true, true},  {'\xC3', true, false},
               {')', true, false},  {'~', true, false},  {'1', true, false}};
  vek::detail::Verdicts warm;
  std::string many(vek::detail::Verdicts::kJudgeAllAfter + 2, 'x');
  many.front() = many.back() = '"';
  ASSERT_TRUE(warm.accepted(many, vek::TokenKind::String));
  for (std::size_t n : {14u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 49u}) {
    std::string ones = n % 2 == 0 ? "[11" : "[1";
    while (ones.size() < n + 1) ones += ",1";
    ones += "]";
    ASSERT_TRUE(vek::detail::Verdicts().accepted(ones, vek::TokenKind::Array)) << ones;
    for (std::size_t at = 1; at <= n; ++at) {
      for (const Edge& e : edges) {
        std::string text(n + 2, 'x');
        text.front() = text.back() = '"';
        text[at] = e.byte;
        vek::detail::Verdicts fresh;
        for (vek::detail::Verdicts* judge : {&warm, &fresh}) {
          EXPECT_EQ(judge->accepted(text, vek::TokenKind::String), e.string)
              << n << " bytes, byte " << static_cast<int>(e.byte) << " at " << at;
          if (e.byte == ',' || e.byte == ':') {
            vek::Classification c = vek::detail::classifyText(text, vek::TokenKind::String, 0);
            ASSERT_NE(judge->stringRejected(), nullptr) << n << " " << at;
            EXPECT_EQ(*judge->stringRejected(), c.error().message()) << n << " " << at;
          }
        }
        std::string array = ones;
        array[at] = e.byte;
        const bool quick = vek::detail::Verdicts().accepted(array, vek::TokenKind::Array);
        if (e.stops) {
          EXPECT_FALSE(quick) << array;
        }
        if (quick) {
          EXPECT_TRUE(vek::detail::classifyText(array, vek::TokenKind::Array, 0)) << array;
        }
      }
    }
  }
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {
      "(", ")",   " ",  "\"",  "'",  "[",  "]",  ",",    ":",       "x",        "1",       "-",
      ".", "i32", "u8", "int", "\t", "\n", "\r", "\xC3", "\"a,b\"", "\"a,:b\"", "\"x, ]\""};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int i = 0; i < 12; ++i) {
      if (rng() % 4 == 0) {
        text += static_cast<char>(rng() % 95 + 32);
      } else {
        text += pieces[rng() % pieces.size()];
      }
    }
    vek::Result<std::vector<vek::Token>> tokens = vek::tokensOf(text);
    for (const vek::Token& t : tokens.value()) {
      if (!t.candidate()) continue;
      std::string_view bytes(text.data() + t.span.begin, t.span.end - t.span.begin);
      vek::Classification c = vek::classifyToken(text, t);
      if (verdicts.accepted(bytes, t.kind)) {
        ASSERT_TRUE(c) << bytes << " in " << text;
      } else if (const std::string* m = verdicts.stringRejected()) {
        // A string's message, known without classifyToken, is its own.
        ASSERT_FALSE(c) << bytes << " in " << text;
        EXPECT_EQ(*m, c.error().message()) << bytes;
      } else if (std::optional<vek::Error> e = verdicts.rejected(t.span.begin)) {
        // The recognisers' error, when it is known without classifyToken,
        // is the one classifyToken gives.
        ASSERT_FALSE(c) << bytes << " in " << text;
        EXPECT_EQ(e->message(), c.error().message()) << bytes;
        EXPECT_EQ(e->quoted(), c.error().quoted()) << bytes;
        EXPECT_EQ(e->offset(), c.error().offset()) << bytes;
      }
    }
  }
}

}  // namespace
