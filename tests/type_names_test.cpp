// The type names a definition may declare, as the library offers them to an
// editor: the names in the recognisers' order, held to what classify
// accepts; the nearest to a name first; and where a token's definition puts
// its name and type name, held to where classify reads them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <vek/global/util.hpp>
#include <vek/vek.hpp>

namespace {

using namespace std::string_literals;
using Names = std::vector<std::string_view>;

// Each name is one a definition declares, of the kind of that name; the
// kinds' other names, and near misses, are refused as type names.
TEST(TypeNames, AreWhatTheRecognisersAccept) {
  const std::span<const std::string_view> names = vek::typeNames();
  EXPECT_EQ(Names(names.begin(), names.end()),
            (Names{"i64", "i32", "u64", "u32", "char", "float"}));
  for (std::string_view name : names) {
    EXPECT_EQ(name.data()[name.size()], '\0') << name;
    vek::Classification c = vek::classify("x:" + std::string(name));
    ASSERT_TRUE(c) << name;
    ASSERT_EQ(c.value().kind(), vek::TVDef) << name;
    EXPECT_EQ(vek::typeName(*c.value().root().declared()), name);
  }
  for (const char* other : {"arr", "vdef", "int", "I64", "i64 ", "i"}) {
    vek::Classification c = vek::classify("x:"s + other);
    ASSERT_FALSE(c) << other;
    EXPECT_EQ(c.error().kind(), vek::ErrorKind::BadTypeName) << other;
  }
}

// By edit distance over bytes, ties in the recognisers' order.
TEST(TypeNames, NearestFirst) {
  struct Case {
    std::string name;
    Names nearest;
  } cases[] = {
      {"int", {"i64", "i32", "u64", "u32", "char", "float"}},
      {"I64", {"i64", "u64", "i32", "u32", "char", "float"}},
      {"u46", {"u64", "u32", "i64", "i32", "char", "float"}},
      {"u3", {"u32", "i32", "u64", "i64", "char", "float"}},
      {"flaot", {"float", "char", "i64", "i32", "u64", "u32"}},
      {"fl", {"i64", "i32", "u64", "u32", "float", "char"}},
      {"uint64", {"i64", "u64", "i32", "u32", "char", "float"}},
      {"\xC3\xA9"
       "64",
       {"i64", "u64", "i32", "u32", "char", "float"}},  // a byte at a time
      {"", {"i64", "i32", "u64", "u32", "char", "float"}},
      {std::string(100000, 'x'), {"i64", "i32", "u64", "u32", "char", "float"}},
      {"a\0"
       "64"s,
       {"i64", "u64", "i32", "u32", "char", "float"}},  // a zero byte is a byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vek::nearestTypeNames(c.name), c.nearest) << c.name.substr(0, 16);
  }
}

// Where a definition's name and type name stand; with the type name
// replaced by any accepted one, the token is a definition of that name and
// type, and a rejected type name is quoted from where it stands.
TEST(TypeNames, WhereATokensDefinitionStands) {
  using Place = vek::DefinitionPlace;
  struct Case {
    std::string token;
    std::optional<Place> place;
  } cases[] = {
      {"x:i64", Place{{0, 1}, {2, 5}}},
      {"x:int", Place{{0, 1}, {2, 5}}},
      {"x:", Place{{0, 1}, {2, 2}}},
      {"x::", Place{{0, 1}, {3, 3}}},
      {"::x::i6:z", Place{{2, 3}, {5, 7}}},
      {"a:b:c", Place{{0, 1}, {2, 3}}},
      {"1:x", Place{{0, 1}, {2, 3}}},
      {"'x:y'", Place{{0, 2}, {3, 4}}},  // the closing quote is cut first
      {"'x:'", Place{{0, 2}, {3, 3}}},
      {"x:'", Place{{0, 1}, {2, 3}}},
      {"[x:i6", Place{{0, 2}, {3, 5}}},     // no array without its "]"
      {"x:\0i64"s, Place{{0, 1}, {2, 2}}},  // a zero byte ends the token
      {":x", std::nullopt},
      {"x", std::nullopt},
      {":::", std::nullopt},
      {"", std::nullopt},
      {"'", std::nullopt},
      {"[x:i32:]", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Place> got = vek::definitionIn(c.token);
    EXPECT_EQ(got, c.place) << c.token;
    if (!got || c.token.find('\0') != std::string::npos) continue;
    auto text = [&](const vek::TextRange& r) { return c.token.substr(r.begin, r.end - r.begin); };
    vek::Classification before = vek::classify(c.token);
    if (!before && before.error().kind() == vek::ErrorKind::BadTypeName) {
      EXPECT_EQ(before.error().offset(), got->type.begin) << c.token;
      EXPECT_EQ(before.error().quoted(), text(got->type)) << c.token;
    }
    for (std::string_view accepted : vek::typeNames()) {
      std::string fixed = c.token;
      fixed.replace(got->type.begin, got->type.end - got->type.begin, accepted);
      vek::Classification after = vek::classify(fixed);
      ASSERT_TRUE(after && after.value().kind() == vek::TVDef) << fixed;
      EXPECT_EQ(after.value().root().name(), text(got->name)) << fixed;
      EXPECT_EQ(vek::typeName(*after.value().root().declared()), accepted) << fixed;
    }
  }
}

}  // namespace
