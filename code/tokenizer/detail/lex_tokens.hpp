// A segment's tokens inside expressions, in eight bytes each: a document
// holds one for every token of its text, so their size is most of its
// memory. A token's depth is kept from its group's base (the depth of the
// group's first token; a group is kGroup tokens in a row), which the depths
// of tokens in a row stay near. A token too long, or too far from its base,
// is kept whole on the side.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../global/detail/heap_block.hpp"

namespace vek::detail {

// A token inside expressions: where it starts in its segment and how long
// it is, its kind, the depth before it, and whether no run of tokens outside
// every expression goes on up to it (the token before stands inside an
// expression, or a newline stands between them).
struct LexToken {
  std::int64_t pos, len;
  int kind;
  std::int64_t depth;
  bool clear;
};

class LexTokens {
 public:
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return static_cast<std::size_t>(packed_.capacity()); }
  // Room for n tokens in all, so that adding them throws nothing but for
  // those kept on the side. std::bad_alloc leaves the tokens as they were.
  void reserve(std::size_t n);
  // Where token i starts in its segment.
  std::int64_t pos(std::size_t i) const { return packed_[static_cast<std::int64_t>(i)].pos; }
  LexToken operator[](std::size_t i) const;
  // Adds t after the others; std::bad_alloc leaves them as they were.
  [[gnu::always_inline]] void push(const LexToken& t);
  // Adds src's tokens [from, to), their places moved by `shift`;
  // std::bad_alloc leaves those added before as they are.
  void append(const LexTokens& src, std::size_t from, std::size_t to, std::int64_t shift);

 private:
  static constexpr std::size_t kGroup = 256;
  // The length that says a token is kept whole on the side.
  static constexpr std::uint32_t kWide = 4095;

  // Bits 0-2 the kind, 3 clear, 4-15 the length, 16-31 the depth from the
  // group's base, as a signed number.
  struct Packed {
    std::uint32_t pos, bits;
  };
  struct Wide {
    std::uint32_t index, len;
    std::int64_t depth;
  };

  // push() where the room runs out, a group starts or t is kept aside.
  [[gnu::noinline]] void pushAside(const LexToken& t);

  HeapBlock<Packed> packed_;
  std::size_t size_ = 0;
  std::int64_t base_ = 0;            // the last group's
  std::vector<std::int64_t> bases_;  // of each group
  std::vector<Wide> wide_;           // in order of index
};

inline LexToken LexTokens::operator[](std::size_t i) const {
  const Packed p = packed_[static_cast<std::int64_t>(i)];
  LexToken t{p.pos, (p.bits >> 4) & kWide, static_cast<int>(p.bits & 7), 0, (p.bits & 8) != 0};
  if (t.len != kWide) {
    t.depth = bases_[i / kGroup] + (static_cast<std::int32_t>(p.bits) >> 16);
    return t;
  }
  const Wide& w = *std::lower_bound(wide_.begin(), wide_.end(), i,
                                    [](const Wide& x, std::size_t k) { return x.index < k; });
  t.len = w.len;
  t.depth = w.depth;
  return t;
}

inline void LexTokens::push(const LexToken& t) {
  const std::size_t i = size_;
  const std::int64_t from = t.depth - base_;
  // From -32768 to 32767, told with one comparison.
  const bool near = static_cast<std::uint64_t>(from + 32768) < 65536;
  if (i == capacity() || i % kGroup == 0 || t.len >= kWide || !near) {
    pushAside(t);
    return;
  }
  // The depth's low 16 bits, which the signed shift gives back.
  packed_[static_cast<std::int64_t>(i)] = {
      static_cast<std::uint32_t>(t.pos), static_cast<std::uint32_t>(t.kind) | (t.clear ? 8U : 0U) |
                                             static_cast<std::uint32_t>(t.len) << 4 |
                                             static_cast<std::uint32_t>(from) << 16};
  size_ = i + 1;
}

}  // namespace vek::detail
