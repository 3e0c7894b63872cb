// The end-position index against a plain list of the marked positions, for
// sizes across several of its blocks and marks alone, in runs and dense,
// added a word at a time, whole or in parts, to an index that grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <vector>
#include <vek/tokenizer/detail/end_index.hpp>

namespace {

TEST(EndIndex, SelectAndRankAgreeWithAPlainList) {
  std::mt19937 rng(64);
  for (std::int64_t size = 0; size <= 2100; size += size < 600 ? 1 : 37) {
    for (int density : {1, 8, 64, 1000}) {
      std::set<std::int64_t> marked;
      std::int64_t p = 0;
      while (size > 0 && p < size) {
        if (rng() % 4 == 0) {
          // A run of marks, as single bytes between expressions make.
          std::int64_t end =
              std::min<std::int64_t>(size, p + 1 + static_cast<std::int64_t>(rng() % 150));
          for (std::int64_t q = p; q < end; ++q) marked.insert(q);
          p = end;
        } else {
          marked.insert(p);
          p += 1 + static_cast<std::int64_t>(rng() % static_cast<unsigned>(density));
        }
      }
      // The marks a word at a time, whole, and each word in two parts cut
      // anywhere (as a word is split when a piece ends within it).
      vek::detail::EndIndex index;
      vek::detail::EndIndex filled;
      for (std::int64_t w = 0; w * 64 < size; ++w) {
        std::uint64_t bits = 0;
        for (std::int64_t q = w * 64; q < std::min(size, w * 64 + 64); ++q) {
          if (marked.count(q) != 0) bits |= std::uint64_t{1} << (q - w * 64);
        }
        index.add(w, bits, std::popcount(bits));
        int cut = static_cast<int>(rng() % 65);
        std::uint64_t low = cut == 64 ? bits : bits & ((std::uint64_t{1} << cut) - 1);
        filled.add(w, low, std::popcount(low));
        filled.add(w, bits & ~low, std::popcount(bits & ~low));
      }
      std::vector<std::int64_t> positions(marked.begin(), marked.end());
      auto count = static_cast<std::int64_t>(positions.size());
      ASSERT_EQ(index.marks(), count);
      ASSERT_EQ(filled.marks(), count);
      for (const vek::detail::EndIndex* made : {&index, &filled}) {
        for (std::size_t k = 0; k < positions.size(); ++k) {
          ASSERT_EQ(made->select(static_cast<std::int64_t>(k)), positions[k])
              << "size " << size << " density " << density << " mark " << k;
        }
        std::int64_t before = 0;
        auto next = positions.begin();
        for (std::int64_t q = 0; q <= size; ++q) {
          ASSERT_EQ(made->rank(q), before)
              << "size " << size << " density " << density << " at " << q;
          if (next != positions.end() && *next == q) ++before, ++next;
        }
      }
    }
  }
}

TEST(EndIndex, MovesLeaveTheSourceEmpty) {
  vek::detail::EndIndex a;
  a.add(0, std::uint64_t{1} << 7, 1);
  a.add(1, std::uint64_t{1} << 35, 1);
  vek::detail::EndIndex b(std::move(a));
  EXPECT_EQ(a.marks(), 0);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
  EXPECT_EQ(b.marks(), 2);
  EXPECT_EQ(b.select(0), 7);
  EXPECT_EQ(b.select(1), 99);
  vek::detail::EndIndex c;
  c = std::move(b);
  EXPECT_EQ(c.marks(), 2);
  EXPECT_EQ(b.marks(), 0);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
  EXPECT_EQ(c.select(1), 99);
}

}  // namespace
