// The library's one way to the heap: a block, or std::bad_alloc, which the
// embedding interface turns into its NoMemory error and the language's own
// functions into Die. A size of 0 is a block of 1 byte, so that a block is
// never null; a negative size is a failure. Large blocks get the huge-page
// advice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "huge.hpp"

namespace vek::detail {

inline void* reallocate(void* block, std::int64_t size) {
  void* grown =
      size < 0 ? nullptr : std::realloc(block, size == 0 ? 1 : static_cast<std::size_t>(size));
  if (grown == nullptr) throw std::bad_alloc();  // `block` is still the caller's
  adviseHuge(grown, static_cast<std::size_t>(size));
  return grown;
}

inline void* allocate(std::int64_t size) { return reallocate(nullptr, size); }

}  // namespace vek::detail
