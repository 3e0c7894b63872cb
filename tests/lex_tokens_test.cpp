// A segment's token store gives back each token as it was added: lengths
// and depths near a group's base and far from it, above 0 and below, with
// its room running out at every kind of place in a group; and tokens moved
// from one store to another, a group at a time or one by one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>
#include <vek/tokenizer/detail/lex_tokens.hpp>

namespace {

using vek::detail::LexToken;
using vek::detail::LexTokens;

bool same(const LexToken& a, const LexToken& b) {
  return a.pos == b.pos && a.len == b.len && a.kind == b.kind && a.depth == b.depth &&
         a.clear == b.clear;
}

// Tokens in order, their depths walking from `depth`, now and then jumping
// far or running long.
std::vector<LexToken> tokens(std::mt19937& rng, std::size_t n, std::int64_t depth) {
  std::vector<LexToken> out;
  std::int64_t pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t r = rng();
    std::int64_t len = 1 + r % 9;
    if (r % 97 == 0) len = 4093 + r % 5;  // around the longest kept short
    const auto jump = static_cast<std::int64_t>(32766 + r % 4);
    if (r % 89 == 0) depth += r % 2 == 0 ? jump : -jump;
    depth += static_cast<std::int64_t>(r % 3) - 1;
    out.push_back({pos, len, static_cast<int>(r % 7), depth, (r & 8) != 0});
    pos += len + static_cast<std::int64_t>(r % 2);
  }
  return out;
}

TEST(LexTokens, GivesBackWhatWasAdded) {
  std::mt19937 rng(8);
  for (std::int64_t start : {0, 5000, -70000, 1 << 20}) {
    for (std::size_t room : {0, 1, 63, 300, 777}) {
      const std::vector<LexToken> want = tokens(rng, 1500, start);
      LexTokens store;
      store.reserve(room);
      for (const LexToken& t : want) store.push(t);
      ASSERT_EQ(store.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_TRUE(same(store[i], want[i])) << start << " " << room << " token " << i;
        ASSERT_EQ(store.pos(i), want[i].pos);
      }
      // Moved on into stores that hold some already: each piece from a
      // group's start or not, to one that stands at a group's start or not.
      for (std::size_t before : {0, 256, 100}) {
        for (std::size_t from : {0, 256, 300}) {
          LexTokens into;
          std::vector<LexToken> expected(want.begin(),
                                         want.begin() + static_cast<std::ptrdiff_t>(before));
          for (const LexToken& t : expected) into.push(t);
          into.append(store, from, 1200, 7);
          for (std::size_t i = from; i < 1200; ++i) {
            LexToken t = want[i];
            t.pos += 7;
            expected.push_back(t);
          }
          into.append(store, 1200, want.size(), -3);
          for (std::size_t i = 1200; i < want.size(); ++i) {
            LexToken t = want[i];
            t.pos -= 3;
            expected.push_back(t);
          }
          ASSERT_EQ(into.size(), expected.size());
          for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(same(into[i], expected[i]))
                << start << " " << before << " " << from << " token " << i;
          }
        }
      }
    }
  }
}

}  // namespace
