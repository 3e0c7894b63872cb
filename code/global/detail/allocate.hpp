// The library's one way to the heap: a block, or std::bad_alloc, which the
// embedding interface turns into its NoMemory error and the language's own
// functions into Die. A size of 0 is a block of 1 byte, so that a block is
// never null; a negative size is a failure. No block asks for huge pages:
// with the kernel's usual setting, that request may wait while it compacts
// memory, and someone waits on every block the library makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vek::detail {

inline void* reallocate(void* block, std::int64_t size) {
  void* grown =
      size < 0 ? nullptr : std::realloc(block, size == 0 ? 1 : static_cast<std::size_t>(size));
  if (grown == nullptr) throw std::bad_alloc();  // `block` is still the caller's
  return grown;
}

inline void* allocate(std::int64_t size) { return reallocate(nullptr, size); }

}  // namespace vek::detail
