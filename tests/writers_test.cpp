// vek-tokenize's writers on their own: texts as the inside of a JSON string
// and in base64, UTF-8 told from what is not, numbers in decimal, long texts
// written a piece at a time. Each writer is also held to the room it says
// it needs.
#include "vek-tokenize/writers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/case_name.hpp"

namespace {

using vektokenize::TextForm;

// What a writer puts in a buffer with room for `room` bytes; a writer that
// goes past its room fails the test.
template <typename Write>
std::string written(std::size_t room, Write write) {
  std::string buffer(room, '\0');
  char* end = write(buffer.data());
  EXPECT_LE(static_cast<std::size_t>(end - buffer.data()), room);
  buffer.resize(static_cast<std::size_t>(end - buffer.data()));
  return buffer;
}

std::string json(std::string_view s) {
  return written(6 * s.size(), [&](char* o) { return vektokenize::putJsonText(o, s); });
}

// The one-pass writer: the JSON text of s when it is UTF-8, "none" when it
// is not.
std::string jsonIfUtf8(std::string_view s) {
  std::string buffer(6 * s.size(), '\0');
  char* end = vektokenize::putJsonTextIfUtf8(buffer.data(), s);
  if (end == nullptr) return "none";
  EXPECT_LE(static_cast<std::size_t>(end - buffer.data()), buffer.size());
  buffer.resize(static_cast<std::size_t>(end - buffer.data()));
  return buffer;
}

std::string base64(std::string_view s) {
  return written(4 * s.size() / 3 + 4, [&](char* o) { return vektokenize::putBase64Text(o, s); });
}

const std::string kFffd = "\xef\xbf\xbd";

struct JsonCase {
  const char* name;
  std::string bytes;
  std::string json;  // the inside of the JSON string
  bool utf8;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

using namespace std::string_literals;

// A byte that is not part of a valid UTF-8 sequence becomes one U+FFFD of
// its own, a continuation byte after it too.
const JsonCase kJsonCases[] = {
    {"empty", "", "", true},
    {"ASCII", "(print ['h','i'])", "(print ['h','i'])", true},
    {"space and DEL stand for themselves", " \x7f~", " \x7f~", true},
    {"quote and backslash", "a\"b\\c\"", "a\\\"b\\\\c\\\"", true},
    {"control bytes", "\0\x01\t\n\r\x1f"s, "\\u0000\\u0001\\u0009\\u000a\\u000d\\u001f", true},
    {"control bytes at six bytes each", "\x01\x02\x03", "\\u0001\\u0002\\u0003", true},
    {"2-byte sequences", "\xc2\x80 \xc3\xa9 \xdf\xbf", "\xc2\x80 \xc3\xa9 \xdf\xbf", true},
    {"3-byte sequences", "\xe0\xa0\x80\xe2\x82\xac\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",
     "\xe0\xa0\x80\xe2\x82\xac\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf", true},
    {"4-byte sequences", "\xf0\x90\x80\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
     "\xf0\x90\x80\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", true},
    {"after a run of plain bytes", "abcdefghijk\xc3\xa9\"", "abcdefghijk\xc3\xa9\\\"", true},
    {"lone continuation byte",
     "a\x80"
     "b",
     "a" + kFffd + "b", false},
    {"bytes never in UTF-8", "\xfe\xff", kFffd + kFffd, false},
    {"2-byte overlong", "\xc0\xaf\xc1\xbf", kFffd + kFffd + kFffd + kFffd, false},
    {"3-byte overlong", "\xe0\x9f\xbf", kFffd + kFffd + kFffd, false},
    {"surrogate", "\xed\xa0\x80", kFffd + kFffd + kFffd, false},
    {"4-byte overlong", "\xf0\x8f\xbf\xbf", kFffd + kFffd + kFffd + kFffd, false},
    {"past U+10FFFF", "\xf4\x90\x80\x80\xf5\x80", kFffd + kFffd + kFffd + kFffd + kFffd + kFffd,
     false},
    {"cut by the end", "x\xe2\x82", "x" + kFffd + kFffd, false},
    {"cut by a plain byte", "\xf0\x9f\x98x", kFffd + kFffd + kFffd + "x", false},
    {"valid after invalid", "\xff\xc3\xa9\\", kFffd + "\xc3\xa9\\\\", false},
    {"invalid after a run of plain bytes", "abcdefghij\xc3", "abcdefghij" + kFffd, false},
};

class JsonText : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonText, WrittenAndChecked) {
  const JsonCase& c = GetParam();
  EXPECT_EQ(json(c.bytes), c.json);
  EXPECT_EQ(vektokenize::validUtf8(c.bytes), c.utf8);
  EXPECT_EQ(jsonIfUtf8(c.bytes), c.utf8 ? c.json : "none");
  std::string quoted = written(6 * c.bytes.size() + 2,
                               [&](char* o) { return vektokenize::putJsonString(o, c.bytes); });
  EXPECT_EQ(quoted, '"' + c.json + '"');
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonText, ::testing::ValuesIn(kJsonCases), vektest::CaseName());

// Every byte value alone among plain bytes, at every place in and across
// the words and the groups of four words that runs of plain bytes are
// looked at in, and in the bytes after the last whole group.
TEST(JsonText, EveryByteAtEveryPlace) {
  for (int c = 0; c < 256; ++c) {
    std::string expected;
    if (c < 0x20) {
      const char* hex = "0123456789abcdef";
      expected = std::string("\\u00") + hex[c >> 4] + hex[c & 15];
    } else if (c == '"' || c == '\\') {
      expected = std::string("\\") + static_cast<char>(c);
    } else if (c < 0x80) {
      expected = std::string(1, static_cast<char>(c));
    } else {
      expected = kFffd;
    }
    constexpr std::size_t kLength = 75;
    for (std::size_t at = 0; at < kLength; ++at) {
      std::string s(kLength, 'a');
      s[at] = static_cast<char>(c);
      ASSERT_EQ(json(s), std::string(at, 'a') + expected + std::string(kLength - 1 - at, 'a'))
          << "byte " << c << " at " << at;
      ASSERT_EQ(vektokenize::validUtf8(s), c < 0x80) << "byte " << c << " at " << at;
      ASSERT_EQ(jsonIfUtf8(s), c < 0x80 ? json(s) : "none") << "byte " << c << " at " << at;
    }
  }
}

// A pair of bytes is found at every place of texts of every length around
// the blocks it is looked for in, from every place before it; its halves
// alone, or the wrong way round, are no pair; nothing past the view is read.
TEST(Pair, FoundAtEveryPlaceAndNowhereElse) {
  for (std::size_t n = 0; n <= 50; ++n) {
    for (std::size_t at = 0; at + 2 <= n; ++at) {
      std::string s(n, 'a');
      s[at] = '\\';
      s[at + 1] = 'u';
      for (std::size_t from = 0; from <= n; ++from) {
        ASSERT_EQ(vektool::findPair(s, from, '\\', 'u'), from <= at ? at : std::string::npos)
            << n << " " << at << " " << from;
      }
      std::string lone(n, 'a');
      lone[at] = 'u';
      lone[at + 1] = '\\';
      ASSERT_EQ(vektool::findPair(lone, 0, '\\', 'u'), std::string::npos) << n << " " << at;
    }
    const std::string cut = std::string(n, 'a') + "\\u";
    ASSERT_EQ(vektool::findPair(std::string_view(cut.data(), n + 1), 0, '\\', 'u'),
              std::string::npos)
        << n;
  }
}

// A text that ends inside a sequence is read to its end and no further, as
// the bytes that follow it in memory belong to something else.
TEST(JsonText, EndsWhereItsViewDoes) {
  const std::string all = "a\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xa9";
  for (std::size_t n = 0; n <= all.size(); ++n) {
    std::string_view view(all.data(), n);
    std::string alone(all, 0, n);  // followed by its terminating zero byte
    EXPECT_EQ(json(view), json(alone)) << n;
    EXPECT_EQ(vektokenize::validUtf8(view), vektokenize::validUtf8(alone)) << n;
    EXPECT_EQ(jsonIfUtf8(view), jsonIfUtf8(alone)) << n;
  }
}

TEST(Base64, GroupsAndPadding) {
  struct Case {
    std::string bytes;
    std::string base64;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {"\xff\xff\xff", "////"},
      {"\0"s, "AA=="},
      {"\0\0\0\0"s, "AAAAAA=="},
      {"\x80\x01\xfe", "gAH+"},
  };
  for (const Case& c : cases) EXPECT_EQ(base64(c.bytes), c.base64) << c.base64;
}

TEST(Decimal, EveryLength) {
  std::vector<std::uint64_t> values = {0, UINT64_MAX, UINT64_MAX - 1};
  for (std::uint64_t p = 10;; p *= 10) {
    values.insert(values.end(), {p - 1, p, p + 1});
    if (p > UINT64_MAX / 10) break;
  }
  vektokenize::Cached cached;
  EXPECT_EQ(cached.value(), SIZE_MAX);
  for (std::uint64_t v : values) {
    auto put = [&](char* o) { return vektokenize::putDecimal(o, v); };
    EXPECT_EQ(written(vektokenize::kDecimalRoom, put), std::to_string(v));
  }
  // A cached number written again, after another, and 0 first.
  for (std::uint64_t v : {0ul, 0ul, 7ul, 7ul, 100ul, 99ul, 100ul, 0ul}) {
    auto put = [&](char* o) { return cached.put(o, v); };
    EXPECT_EQ(written(vektokenize::kDecimalRoom, put), std::to_string(v));
    EXPECT_EQ(cached.value(), v);
  }
}

// The counter through every carry up to six digits, and at the last of
// those it reaches by then.
TEST(Decimal, CounterCarries) {
  vektokenize::Counter counter;
  for (std::uint64_t v = 0; v <= 1000001; ++v, counter.next()) {
    std::string buffer(vektokenize::kDecimalRoom, '\0');
    buffer.resize(static_cast<std::size_t>(counter.put(buffer.data()) - buffer.data()));
    ASSERT_EQ(buffer, std::to_string(v));
  }
}

// A long text written a piece at a time, for every most a piece may have:
// the pieces joined are the text written whole, so no boundary falls
// inside a UTF-8 sequence or a group of base64.
TEST(Pieces, JoinAsTheWholeText) {
  std::string utf8;
  for (int i = 0; i < 12; ++i) utf8 += "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\\\x01\"x";
  std::string bytes;
  std::mt19937 rng(4648);
  for (int i = 0; i < 160; ++i) bytes += static_cast<char>(rng());
  struct Case {
    TextForm form;
    const std::string& text;
  } cases[] = {{TextForm::Raw, bytes}, {TextForm::Json, utf8}, {TextForm::Base64, bytes}};
  for (const Case& c : cases) {
    auto whole = [&](char* o) { return vektokenize::putText(o, c.text, c.form); };
    const std::string expected = written(vektokenize::textRoom(c.text.size()), whole);
    for (std::size_t most = 4; most <= c.text.size() + 1; ++most) {
      std::string joined;
      for (std::string_view rest = c.text; !rest.empty();) {
        std::size_t n = vektokenize::pieceLength(rest, most, c.form);
        ASSERT_GT(n, 0u) << "most " << most;
        ASSERT_LE(n, most) << "most " << most;
        std::string_view piece = rest.substr(0, n);
        joined += written(vektokenize::textRoom(n),
                          [&](char* o) { return vektokenize::putText(o, piece, c.form); });
        rest.remove_prefix(n);
      }
      ASSERT_EQ(joined, expected) << "form " << static_cast<int>(c.form) << ", most " << most;
    }
  }
}

}  // namespace
