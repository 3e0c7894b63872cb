// Blocks of bytes on their way to a stdio stream, each written when it is
// handed over, in order, on the caller's thread (a second thread would take
// less time but more processor time in all, which is what a build running
// many at once pays). A write error stays on the stream's error flag for the
// owner to check.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vek::detail {

class BlockSink {
 public:
  // One block of `capacity` bytes, claimed here.
  BlockSink(std::FILE* out, std::int64_t capacity);
  BlockSink(const BlockSink&) = delete;
  BlockSink& operator=(const BlockSink&) = delete;
  ~BlockSink();

  // The block being filled.
  char* block() const { return fill_; }
  std::int64_t capacity() const { return capacity_; }
  // Writes block()[0, n) to the stream; block() then starts with the `keep`
  // bytes that followed those n.
  void hand(std::int64_t n, std::int64_t keep = 0);
  // Writes p[0, n) straight to the stream, after every block handed over.
  void writeDirect(const char* p, std::int64_t n);

 private:
  std::FILE* out_;
  std::int64_t capacity_;
  char* fill_;
};

}  // namespace vek::detail
