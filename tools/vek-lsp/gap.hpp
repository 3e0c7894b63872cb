// Items placed in a text (the line starts), kept in order with a gap
// where the last edit was: an item before the gap holds its place from the
// text's start, one after it its distance from the text's end. So an edit
// moves no item but those it replaces, and moving the gap costs the items
// it passes. Items are plain values with a `pos`; documents are under
// 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace veklsp {

template <class T>
class GapArray {
  static_assert(std::is_trivially_copyable_v<T>, "items are moved as bytes");

 public:
  std::size_t size() const { return front_ + back_; }
  // The items after the gap.
  std::size_t back() const { return back_; }

  // Item i, placed from the start of a text of `total` bytes.
  T get(std::size_t i, std::size_t total) const {
    if (i < front_) return block_[i];
    T t = block_[capacity() - back_ + (i - front_)];
    t.pos = static_cast<std::uint32_t>(total - t.pos);
    return t;
  }
  std::size_t posOf(std::size_t i, std::size_t total) const {
    if (i < front_) return block_[i].pos;
    return total - block_[capacity() - back_ + (i - front_)].pos;
  }
  // The first item after the gap as it is kept: its pos its distance from
  // the text's end.
  const T& firstAfter() const { return block_[capacity() - back_]; }

  // The first item i for which `before(item i)` is false, items being in an
  // order where it is true for a prefix of them.
  template <class Before>
  std::size_t partition(std::size_t total, Before before) const {
    std::size_t lo = 0, hi = size();
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (before(get(mid, total))) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  // Moves the gap to before item i, in a text of `total` bytes.
  void moveGap(std::size_t i, std::size_t total) {
    const std::size_t cap = capacity();
    while (front_ > i) {
      T t = block_[--front_];
      t.pos = static_cast<std::uint32_t>(total - t.pos);
      block_[cap - ++back_] = t;
    }
    while (front_ < i && back_ > 0) {
      T t = block_[cap - back_--];
      t.pos = static_cast<std::uint32_t>(total - t.pos);
      block_[front_++] = t;
    }
  }

  // Drops the first item after the gap.
  void dropAfter() { --back_; }
  // Puts t, placed from the text's start, before the gap.
  void push(const T& t) {
    if (front_ + back_ == capacity()) grow(capacity() + 1);
    block_[front_++] = t;
  }
  // Room for `n` items in all; pages not written cost nothing.
  void reserve(std::size_t n) {
    if (n > capacity()) grow(n);
  }

 private:
  std::size_t capacity() const { return capacity_; }
  // More room, the items before the gap at the front and those after it at
  // the back; std::bad_alloc leaves the array as it was.
  void grow(std::size_t atLeast) {
    const std::size_t old = capacity_;
    std::size_t cap = old + old / 2 + 64;
    if (cap < atLeast) cap = atLeast;
    std::unique_ptr<T[]> block(new T[cap]);
    if (front_ > 0) std::memcpy(block.get(), block_.get(), front_ * sizeof(T));
    if (back_ > 0) {
      std::memcpy(block.get() + (cap - back_), block_.get() + (old - back_), back_ * sizeof(T));
    }
    block_ = std::move(block);
    capacity_ = cap;
  }

  std::unique_ptr<T[]> block_;
  std::size_t capacity_ = 0;
  std::size_t front_ = 0, back_ = 0;
};

}  // namespace veklsp
