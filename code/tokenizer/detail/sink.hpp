// Blocks of bytes on their way to a stdio stream. Where many blocks are to
// come, a second thread writes each block to the stream while the next one
// fills, so that the copying into the stream overlaps the work that makes
// the bytes; otherwise (and wherever the thread cannot be had) each block is
// written at once. Either way the bytes reach the stream in order, and a
// write error stays on the stream's error flag for the owner to check.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

namespace vek::detail {

class BlockSink {
 public:
  // Blocks of `capacity` bytes (one, or two with `overlap`), all claimed
  // here; with `overlap`, the writing thread starts at the first block
  // handed over.
  BlockSink(std::FILE* out, std::int64_t capacity, bool overlap);
  BlockSink(const BlockSink&) = delete;
  BlockSink& operator=(const BlockSink&) = delete;
  // Waits until everything handed over is written.
  ~BlockSink();

  // The block being filled.
  char* block() const { return fill_; }
  std::int64_t capacity() const { return capacity_; }
  // Hands block()[0, n) over to the stream; block() is then a block free to
  // fill, which starts with the `keep` bytes that followed those n.
  void hand(std::int64_t n, std::int64_t keep = 0);
  // Writes p[0, n) straight to the stream, after every block handed over.
  void writeDirect(const char* p, std::int64_t n);

 private:
  void drain();
  void run();

  std::FILE* out_;
  std::int64_t capacity_;
  bool overlap_;
  char* fill_;
  char* spare_ = nullptr;  // the block being written, or free
  std::thread writer_;
  std::mutex lock_;
  std::condition_variable changed_;
  const char* job_ = nullptr;  // a block waiting for the writer, or null
  std::int64_t jobSize_ = 0;
  bool stop_ = false;
};

}  // namespace vek::detail
