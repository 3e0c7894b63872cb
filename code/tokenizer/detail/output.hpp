// The scanner's outputs: blocks for a stdio stream, and one heap block that
// grows for the tokenizer in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../../global/detail/heap_block.hpp"
#include "../../global/util.hpp"
#include "scan.hpp"
#include "sink.hpp"

namespace vek::detail {

// The largest block; a pass that can write less asks for less.
inline constexpr std::int64_t kOutputBlock = std::int64_t{1} << 20;
static_assert(kOutputBlock >= kScanBlockAtLeast, "a block holds a whole step");

// A scanner's output into blocks for a stream: each full block is handed to
// the sink but for the bytes from `keep` on, which start the next block. A
// write error stays on the stream's error flag for the owner to check.
class BlockOutput {
 public:
  // Blocks of `capacity` bytes, at least kScanBlockAtLeast when a step may
  // be whole, so that a small text allocates little.
  BlockOutput(std::FILE* out, std::int64_t capacity) : sink_(out, capacity) {}
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;
  ~BlockOutput() { sink_.hand(used_); }

  char* reserve(std::int64_t n, std::int64_t keep) {
    if (used_ + n > sink_.capacity()) {
      std::int64_t handed = keep - base_;
      sink_.hand(handed, used_ - handed);
      base_ = keep;
      used_ -= handed;
    }
    return sink_.block() + used_;
  }
  void commit(char* end) { used_ = end - sink_.block(); }
  const char* at(std::int64_t position) const { return sink_.block() + (position - base_); }

 private:
  BlockSink sink_;
  std::int64_t base_ = 0;  // the position of the block's first byte
  std::int64_t used_ = 0;
};

// One heap block that grows as it fills: the tokenizer in memory writes its
// rewritten text here. Failing to grow throws std::bad_alloc.
class BufferWriter {
 public:
  explicit BufferWriter(std::int64_t expected) : buf_(std::max<std::int64_t>(expected, 64)) {}

  char* reserve(std::int64_t n) {
    if (used_ + n > buf_.capacity()) grow(used_ + n);
    return buf_.data() + used_;
  }
  // As a scanner's output: everything written stays, at its position.
  char* reserve(std::int64_t n, std::int64_t /*keep*/) { return reserve(n); }
  const char* at(std::int64_t position) const { return buf_.data() + position; }
  void commit(char* end) { used_ = end - buf_.data(); }
  void put(char c) {
    *reserve(1) = c;
    ++used_;
  }
  std::int64_t written() const { return used_; }
  // What was written, and the room left before the block must grow.
  const char* data() const { return buf_.data(); }
  std::int64_t room() const { return buf_.capacity() - used_; }

  // The block, with a zero byte after what was written, and no larger than
  // that (giving back the room not used moves nothing); the writer is empty.
  char* take() {
    put('\0');
    buf_.fit(used_);
    used_ = 0;
    return buf_.release();
  }

 private:
  void grow(std::int64_t need) {
    buf_.resize(std::max(need, buf_.capacity() + buf_.capacity() / 2));
  }

  HeapBlock<char> buf_;
  std::int64_t used_ = 0;
};

}  // namespace vek::detail
