// The records the recognisers make: each behind a small header that holds
// its kind, so that a value, and each element of an array, can say what it
// is although `literal` carries no tag of its own; and the owners that keep
// a value from leaking while it is being made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "../types.hpp"
#include "recognise.hpp"

namespace vek::detail {

// The kind header in front of every record; its size keeps the record aligned.
struct Header {
  types kind;
};
inline constexpr std::size_t kHeaderSize = alignof(std::max_align_t);
static_assert(sizeof(Header) <= kHeaderSize);

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

template <class T>
T* newRecord(types kind, Context& cx) {
  auto* block =
      static_cast<unsigned char*>(cx.allocate(static_cast<std::int64_t>(kHeaderSize + sizeof(T))));
  ::new (block) Header{kind};
  return ::new (block + kHeaderSize) T{};
}

// Every member of `literal` is a record pointer of the same representation.
inline void* pointerOf(literal value) {
  void* record;
  std::memcpy(&record, &value, sizeof record);
  return record;
}

inline unsigned char* blockOf(literal value) {
  return static_cast<unsigned char*>(pointerOf(value)) - kHeaderSize;
}

// Owns a literal until it is handed to the caller, so that a failure that
// unwinds (a reporting context, or a redirected Die) leaves nothing behind.
class Holder {
 public:
  explicit Holder(literal value) : value_(value) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { release(value_); }
  literal get() const { return value_; }
  // Takes over `value`; only while empty, so nothing is let go.
  void hold(literal value) { value_ = value; }
  literal take() {
    literal value = value_;
    value_ = literal{};
    return value;
  }

 private:
  literal value_;
};

// An array under construction; its elements are owned from the moment they
// are appended.
class ArrBuilder {
 public:
  explicit ArrBuilder(Context& cx) : cx_(cx), holder_(literal{.arr = newRecord<Arr>(TArr, cx)}) {}
  void push(literal element) {
    Arr* a = holder_.get().arr;
    if (a->len == capacity_) {
      capacity_ = capacity_ == 0 ? 4 : capacity_ * 2;
      a->arr = static_cast<literal*>(
          cx_.reallocate(a->arr, capacity_ * static_cast<std::int64_t>(sizeof(literal))));
    }
    a->arr[a->len++] = element;
  }
  Arr* take() { return holder_.take().arr; }

 private:
  Context& cx_;
  Holder holder_;
  std::int64_t capacity_ = 0;
};

}  // namespace vek::detail
