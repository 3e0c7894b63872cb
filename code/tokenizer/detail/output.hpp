// The scanner's outputs: blocks for a stdio stream, and one heap block that
// grows for the tokenizer in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../../global/detail/allocate.hpp"
#include "../../global/util.hpp"
#include "scan.hpp"
#include "sink.hpp"

namespace vek::detail {

// The largest block; a pass that can write less asks for less.
inline constexpr std::int64_t kOutputBlock = std::int64_t{1} << 20;
static_assert(kOutputBlock >= kScanBlockAtLeast, "a block holds a whole step");
// The passes write their blocks on their own thread: a second thread that
// wrote each block while the next one filled would take less time, but more
// processor time in all (each block must move to the other processor's
// cache), and processor time is what a build running many at once pays.

// A scanner's output into blocks for a stream: each full block is handed to
// the sink but for the bytes from `keep` on, which start the next block. A
// write error stays on the stream's error flag for the owner to check.
class BlockOutput {
 public:
  // Blocks of `capacity` bytes, at least kScanBlockAtLeast when a step may
  // be whole, so that a small text allocates little.
  BlockOutput(std::FILE* out, std::int64_t capacity) : sink_(out, capacity, false) {}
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
  explicit BufferWriter(std::int64_t expected)
      : capacity_(std::max<std::int64_t>(expected, 64)),
        buf_(static_cast<char*>(allocate(capacity_))) {}
  BufferWriter(const BufferWriter&) = delete;
  BufferWriter& operator=(const BufferWriter&) = delete;
  ~BufferWriter() { std::free(buf_); }

  char* reserve(std::int64_t n) {
    if (used_ + n > capacity_) grow(used_ + n);
    return buf_ + used_;
  }
  // As a scanner's output: everything written stays, at its position.
  char* reserve(std::int64_t n, std::int64_t /*keep*/) { return reserve(n); }
  const char* at(std::int64_t position) const { return buf_ + position; }
  void commit(char* end) { used_ = end - buf_; }
  void put(char c) {
    *reserve(1) = c;
    ++used_;
  }
  std::int64_t written() const { return used_; }
  // What was written, and the room left before the block must grow.
  const char* data() const { return buf_; }
  std::int64_t room() const { return capacity_ - used_; }

  // The block, with a zero byte after what was written, and no larger than
  // that; the writer is empty.
  char* take() {
    put('\0');
    --used_;
    char* block = buf_;
    if (capacity_ > used_ + 1) {
      // Giving back the room not used moves nothing.
      void* fitted = std::realloc(buf_, static_cast<std::size_t>(used_ + 1));
      if (fitted != nullptr) block = static_cast<char*>(fitted);
    }
    buf_ = nullptr;
    return block;
  }

 private:
  void grow(std::int64_t need) {
    std::int64_t capacity = std::max(need, capacity_ + capacity_ / 2);
    buf_ = static_cast<char*>(reallocate(buf_, capacity));
    capacity_ = capacity;
  }

  std::int64_t capacity_;
  char* buf_;
  std::int64_t used_ = 0;
};

}  // namespace vek::detail
