// The one owner of the library's raw heap blocks: `capacity` values of a
// plain type from the library's allocator, released with the owner. Moves,
// never copies; a block moved from is empty. Contents are unset until
// written.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "allocate.hpp"

namespace vek::detail {

template <class T>
class HeapBlock {
  static_assert(std::is_trivially_copyable_v<T>, "a block holds bytes, never objects");

 public:
  HeapBlock() = default;
  // Room for `count` values; std::bad_alloc when the heap cannot supply it.
  explicit HeapBlock(std::int64_t count)
      : data_(static_cast<T*>(allocate(count * static_cast<std::int64_t>(sizeof(T))))),
        capacity_(count) {}
  HeapBlock(HeapBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}
  HeapBlock& operator=(HeapBlock&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  ~HeapBlock() { std::free(data_); }

  T* data() const { return data_; }
  T& operator[](std::int64_t i) const { return data_[i]; }
  std::int64_t capacity() const { return capacity_; }

  // Room for `count` values, those held kept (up to `count`); a large block
  // grows where it stands. std::bad_alloc leaves the block as it was.
  void resize(std::int64_t count) {
    data_ = static_cast<T*>(reallocate(data_, count * static_cast<std::int64_t>(sizeof(T))));
    capacity_ = count;
  }
  // Gives back the room past `count` where the heap can take it; never fails.
  void fit(std::int64_t count) {
    if (count >= capacity_) return;
    void* fitted =
        std::realloc(data_, static_cast<std::size_t>(count == 0 ? 1 : count) * sizeof(T));
    if (fitted == nullptr) return;
    data_ = static_cast<T*>(fitted);
    capacity_ = count;
  }
  // The values, handed to the caller to free; the block is empty.
  T* release() {
    capacity_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  T* data_ = nullptr;
  std::int64_t capacity_ = 0;
};

}  // namespace vek::detail
