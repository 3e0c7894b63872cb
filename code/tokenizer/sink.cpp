// The block sink: one block, written as it is handed over.
#include "detail/sink.hpp"

#include <cstdlib>
#include <cstring>

#include "../global/util.hpp"

namespace vek::detail {

BlockSink::BlockSink(std::FILE* out, std::int64_t capacity)
    : out_(out), capacity_(capacity), fill_(static_cast<char*>(CheckedMalloc(capacity))) {}

BlockSink::~BlockSink() { std::free(fill_); }

void BlockSink::hand(std::int64_t n, std::int64_t keep) {
  std::fwrite(fill_, 1, static_cast<std::size_t>(n), out_);
  std::memmove(fill_, fill_ + n, static_cast<std::size_t>(keep));
}

void BlockSink::writeDirect(const char* p, std::int64_t n) {
  std::fwrite(p, 1, static_cast<std::size_t>(n), out_);
}

}  // namespace vek::detail
