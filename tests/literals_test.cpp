// The recognisers one by one: what each returns and what it leaves of the
// caller's text.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vek/global/util.hpp>

namespace {

using namespace std::string_literals;

// A modifiable copy of a token, zero byte included, to see what a
// recogniser leaves of it.
struct Token {
  explicit Token(std::string s) : bytes(std::move(s)) { bytes.push_back('\0'); }
  char* get() { return bytes.data(); }
  std::string text() const { return bytes.c_str(); }
  std::string bytes;
};

template <class T>
std::optional<decltype(T::data)> valueOf(T* record) {
  if (record == nullptr) return std::nullopt;
  auto v = record->data;
  vek::freeLiteral(reinterpret_cast<vek::literal&>(record));
  return v;
}

const std::string kNines30(30, '9');
const std::string kNines40(40, '9');

TEST(IsNum, Table) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"007", 7},
      {"-12", -12},
      {"12-3", 12},
      {"-", 0},
      {"--5", 0},
      {"", 0},
      {"-0", 0},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1.0", std::nullopt},
      {"1a", std::nullopt},
      {"9000000000000000000", 9000000000000000000},
      {"5000000000000000000", 5000000000000000000},
      {"9223372036854775800", 9223372036854775800},
      {"-9223372036854775800", -9223372036854775800},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"18446744073709551616", INT64_MAX},
      {kNines30, INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", INT64_MIN},
      {"-" + kNines30, INT64_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valueOf(vek::isNum(c.text.c_str())), c.value) << c.text;
  }
}

TEST(IsFloat, Table) {
  const float kInf = INFINITY;
  struct Case {
    std::string text;
    std::optional<float> value;
  } cases[] = {
      {"3.25", 3.25f},
      {"12", 12.0f},
      {"1.2.3", 1.2f},
      {"-.5", -0.5f},
      {".", 0.0f},
      {"-", 0.0f},
      {"", 0.0f},
      {"1e5", std::nullopt},
      {"1,5", std::nullopt},
      {"+1", std::nullopt},
      {kNines40, kInf},
      {"-" + kNines40, -kInf},
      // Halfway between FLT_MAX and 2^128 ties to even, which is infinity.
      {"340282356779733661637539395458142568448", kInf},
      {"340282356779733620000000000000000000000", FLT_MAX},
      {"340282346638528859811704183484516925440", FLT_MAX},
      // 1 + 2^-24 is halfway between 1 and the next float: ties to even.
      {"1.000000059604644775390625", 1.0f},
      {"1.000000178813934326171875", 1.0f + 0x1p-22f},
      // Rounded to double first, this lands on the halfway point and then
      // ties down; rounded once it would go up.
      {"1.0000000596046447753906250001", 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valueOf(vek::isFloat(c.text.c_str())), c.value) << c.text;
  }
}

TEST(IsFloat, SignedZero) {
  std::optional<float> negativeZero = valueOf(vek::isFloat("-0.0"));
  ASSERT_TRUE(negativeZero);
  EXPECT_TRUE(std::signbit(*negativeZero));
}

TEST(IsFloat, PointWhateverTheLocale) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma on this machine";
  }
  EXPECT_EQ(valueOf(vek::isFloat("2.5")), 2.5f);
  std::setlocale(LC_ALL, "C");
}

TEST(IsChar, TableAndWhatItLeaves) {
  struct Case {
    std::string text;
    std::optional<std::int8_t> value;
    std::string left;
  } cases[] = {
      {"'a'", 'a', "'a"},
      {"'ab'", std::nullopt, "'ab"},
      {"''", std::nullopt, "'"},
      {"'''", '\'', "''"},
      {"'\\'", '\\', "'\\"},
      {"'", std::nullopt, ""},
      {"a", std::nullopt, "a"},
      {"'a", std::nullopt, "'a"},
      {"", std::nullopt, ""},
      {"'\xc3\xa9'", std::nullopt, "'\xc3\xa9"},  // a two-byte letter is two characters
      {"'\xc3'", static_cast<std::int8_t>(-61), "'\xc3"},
  };
  for (Case& c : cases) {
    Token t(c.text);
    EXPECT_EQ(valueOf(vek::isChar(t.get())), c.value) << c.text;
    EXPECT_EQ(t.text(), c.left) << c.text;
  }
}

TEST(IsVdef, SplitsTheCallersText) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
    vek::types type;
    std::string bytes;  // the whole token afterwards, zero bytes and all
  } cases[] = {
      {"x:i64", "x", vek::TI64, "x\0i64"s},
      {"count:u32:extra", "count", vek::TU32, "count\0u32\0extra"s},
      {"12:i32", "12", vek::TI32, "12\0i32"s},
      {"::a::float::", "a", vek::Tfloat, "::a\0:float\0:"s},
      {"c:char", "c", vek::TChar, "c\0char"s},
      {"u:u64", "u", vek::TU64, "u\0u64"s},
      {"x", std::nullopt, {}, "x"},
      // A colon without both a name and a type name is no definition.
      {"x:", std::nullopt, {}, "x\0"s},
      {":x", std::nullopt, {}, ":x"},
      {":", std::nullopt, {}, ":"},
      {"':", std::nullopt, {}, "'\0"s},
  };
  for (Case& c : cases) {
    Token t(c.text);
    vek::Vdef* v = vek::isVdef(t.get());
    EXPECT_EQ(t.bytes, c.bytes + '\0') << c.text;
    if (!c.id) {
      EXPECT_EQ(v, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(v, nullptr) << c.text;
    EXPECT_EQ(std::string(v->id), *c.id);
    EXPECT_NE(v->id, t.get());  // a copy, not a view into the token
    EXPECT_EQ(v->type, c.type);
    vek::freeLiteral(vek::literal{.vdef = v});
  }
}

TEST(IsVdef, UnknownTypeNameDies) {
  Token t("x:int");
  EXPECT_EXIT(vek::isVdef(t.get()), ::testing::ExitedWithCode(1),
              "^int is not a valid data type\nerror occured, bringing down the program\n$");
}

TEST(IsArr, NeverChangesTheCallersText) {
  for (std::string text : {"[a:i64:]", "['x','y']", "[[1],[2]]", "[]"}) {
    Token t(text);
    vek::Arr* a = vek::isArr(t.get());
    ASSERT_NE(a, nullptr) << text;
    EXPECT_EQ(t.bytes, text + '\0');
    vek::freeLiteral(vek::literal{.arr = a});
  }
  EXPECT_EQ(vek::isArr("[1"), nullptr);
  EXPECT_EQ(vek::isArr("1]"), nullptr);
  EXPECT_EQ(vek::isArr("["), nullptr);
}

TEST(GiveType, WhatItLeavesOfTheCallersText) {
  struct Case {
    std::string text;
    vek::types kind;
    std::string left;
  } cases[] = {
      {"[a:i64:]", vek::TArr, "[a"}, {"'a:i64'", vek::TVDef, "'a"}, {"'x'", vek::TChar, "'x"},
      {"':'", vek::TChar, "'"},      {"12", vek::TI64, "12"},
  };
  for (Case& c : cases) {
    Token t(c.text);
    vek::literal v = vek::giveType(t.get());
    EXPECT_EQ(vek::typeOf(v), c.kind) << c.text;
    EXPECT_EQ(t.text(), c.left) << c.text;
    vek::freeLiteral(v);
  }
}

TEST(GiveType, KindsOfEveryElement) {
  // The whole token reaches the definition test as well; the colon after i32
  // ends its type name there.
  Token t("[1,2.5,'c',x:i32:,[],[[7]]]");
  vek::literal v = vek::giveType(t.get());
  ASSERT_EQ(vek::typeOf(v), vek::TArr);
  const vek::Arr& a = *v.arr;
  ASSERT_EQ(a.len, 6);
  EXPECT_EQ(vek::typeOf(a.arr[0]), vek::TI64);
  EXPECT_EQ(vek::typeOf(a.arr[1]), vek::Tfloat);
  EXPECT_EQ(vek::typeOf(a.arr[2]), vek::TChar);
  EXPECT_EQ(vek::typeOf(a.arr[3]), vek::TVDef);
  EXPECT_EQ(vek::typeOf(a.arr[4]), vek::TArr);
  EXPECT_EQ(a.arr[4].arr->len, 0);
  const vek::Arr& inner = *a.arr[5].arr->arr[0].arr;
  ASSERT_EQ(inner.len, 1);
  EXPECT_EQ(inner.arr[0].i64->data, 7);
  vek::freeLiteral(v);
}

// A fatal exit that unwinds (the seam of test and fuzz builds) leaves no
// half-built value behind; the leak checker of the sanitizer build sees to it.
TEST(GiveType, UnwindingFatalExitReleasesPartialResults) {
  struct Unwound {};
  vek::FatalHandler previous = vek::SetFatalHandler([] { throw Unwound{}; });
  for (std::string text : {"[1,2,'c',abc]", "[[[x:i64]]]", "[1,x:bad]", "[a:i64,1]", "[[1],[2,"}) {
    Token t(text);
    EXPECT_THROW(vek::giveType(t.get()), Unwound) << text;
  }
  vek::SetFatalHandler(previous);
}

}  // namespace
