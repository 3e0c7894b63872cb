// A heap block that starts on a cache line, for bytes that the system
// copies in: a read into a block that starts elsewhere copies several times
// slower on common machines.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace vek::detail {

inline constexpr std::size_t kLine = 64;

struct AlignedFree {
  void operator()(char* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<char[], AlignedFree>;

// A block of `size` bytes, contents unset; std::bad_alloc when the heap
// cannot supply it.
inline AlignedBytes makeAligned(std::size_t size) {
  void* p = nullptr;
  if (posix_memalign(&p, kLine, size) != 0) throw std::bad_alloc();
  return AlignedBytes(static_cast<char*>(p));
}

}  // namespace vek::detail
