// Large heap blocks on huge pages where the system offers them: blocks that
// a pass fills once from end to end then take a fraction of the page faults
// and translation misses of small pages. Advice only: where it is refused,
// nothing changes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace vek::detail {

// Blocks smaller than this gain too little to ask.
inline constexpr std::size_t kHugeAtLeast = std::size_t{4} << 20;

// For block[0, size), a block of the heap. The advice covers the whole
// pages the block touches, so that a block mapped on its own stays one
// mapping (which realloc can then move without copying).
inline void adviseHuge(void* block, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  if (block == nullptr || size < kHugeAtLeast) return;
  auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t before = reinterpret_cast<std::uintptr_t>(block) % page;
  std::size_t length = (before + size + page - 1) / page * page;
  madvise(static_cast<char*>(block) - before, length, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace vek::detail
