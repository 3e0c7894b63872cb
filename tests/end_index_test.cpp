// The end-position index against a plain list of the marked positions, for
// sizes across several of its blocks and marks alone, in runs and dense,
// added a word at a time, whole or in parts, to an index that grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <vector>
#include <vek/tokenizer/detail/bits.hpp>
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
        // The marks of a range and the last of them (-1 for none), ranges
        // empty, within a word and across several.
        for (int r = 0; r < 8; ++r) {
          std::int64_t from = size == 0 ? 0 : static_cast<std::int64_t>(rng() % size);
          std::int64_t limit = from + static_cast<std::int64_t>(rng() % (r < 4 ? 70 : 700));
          auto lo = marked.lower_bound(from);
          auto hi = marked.lower_bound(limit);
          std::int64_t last = 0;
          ASSERT_EQ(made->count(from, limit, last), std::distance(lo, hi))
              << "size " << size << " [" << from << ", " << limit << ")";
          ASSERT_EQ(last, lo == hi ? -1 : *std::prev(hi));
        }
      }
    }
  }
}

// Marks are counted only in the words held: a range that starts before the
// first of them starts at it.
TEST(EndIndex, MarksBeforeTheWordsHeldAreNotCounted) {
  const std::uint64_t words[] = {~std::uint64_t{0}, std::uint64_t{1} << 5, 1};
  const std::uint64_t* held = words + 1;  // words 2 and 3; the one before is not the index's
  std::int64_t last = 0;
  for (std::int64_t from : {0, 100, 126, 127, 128}) {
    EXPECT_EQ(vek::detail::marksIn(held, 2, 2, from, 256, last), 2) << from;
    EXPECT_EQ(last, 192) << from;
  }
  EXPECT_EQ(vek::detail::marksIn(held, 2, 2, 134, 192, last), 0);
  EXPECT_EQ(last, -1);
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
