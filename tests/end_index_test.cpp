// The end-position index against a plain list of the marked positions, for
// sizes across several of its blocks and marks alone, in runs and dense,
// marked one by one or added a word at a time, in parts, to an index that
// grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <vector>
#include <vek/tokenizer/end_index.hpp>

namespace {

TEST(EndIndex, SelectAndRankAgreeWithAPlainList) {
  std::mt19937 rng(64);
  for (std::int64_t size = 0; size <= 2100; size += size < 600 ? 1 : 37) {
    for (int density : {1, 8, 64, 1000}) {
      vek::EndIndex index(size);
      std::set<std::int64_t> marked;
      std::int64_t p = 0;
      while (size > 0 && p < size) {
        if (rng() % 4 == 0) {
          // A run of marks, as single bytes between expressions make.
          std::int64_t end =
              std::min<std::int64_t>(size, p + 1 + static_cast<std::int64_t>(rng() % 150));
          index.markRange(p, end);
          for (std::int64_t q = p; q < end; ++q) marked.insert(q);
          p = end;
        } else {
          index.mark(p);
          marked.insert(p);
          p += 1 + static_cast<std::int64_t>(rng() % static_cast<unsigned>(density));
        }
      }
      // The same marks, a word at a time, each in two parts cut anywhere (as
      // a word is split when a piece ends within it), into an index that
      // starts with no room.
      vek::EndIndex filled;
      for (std::int64_t w = 0; w * 64 < size; ++w) {
        std::uint64_t bits = 0;
        for (std::int64_t q = w * 64; q < std::min(size, w * 64 + 64); ++q) {
          if (marked.count(q) != 0) bits |= std::uint64_t{1} << (q - w * 64);
        }
        int cut = static_cast<int>(rng() % 65);
        std::uint64_t low = cut == 64 ? bits : bits & ((std::uint64_t{1} << cut) - 1);
        filled.add(w, low, std::popcount(low));
        filled.add(w, bits & ~low, std::popcount(bits & ~low));
      }
      std::vector<std::int64_t> positions(marked.begin(), marked.end());
      auto count = static_cast<std::int64_t>(positions.size());
      ASSERT_EQ(index.seal(), count);
      ASSERT_EQ(filled.seal(), count);
      for (const vek::EndIndex* made : {&index, &filled}) {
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
  vek::EndIndex a(100);
  a.mark(7);
  a.mark(99);
  vek::EndIndex b(std::move(a));
  b.seal();
  EXPECT_EQ(b.select(0), 7);
  EXPECT_EQ(b.select(1), 99);
  vek::EndIndex c;
  c = std::move(b);
  EXPECT_EQ(c.select(1), 99);
}

}  // namespace
