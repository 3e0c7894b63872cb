// Releasing and naming the recognisers' records.
#include "detail/records.hpp"

#include <cstdlib>

namespace vek::detail {

types kindOf(literal value) { return reinterpret_cast<Header*>(blockOf(value))->kind; }

// Arrays nest as deep as the token is long, so the walk is a loop, and it
// allocates nothing: going down into an array, the slot the array stood in
// (taken off its parent's end) keeps the way back up.
void release(literal value) {
  if (pointerOf(value) == nullptr) return;
  if (kindOf(value) != TArr) {
    if (kindOf(value) == TVDef) std::free(value.vdef->id);
    std::free(blockOf(value));
    return;
  }
  Arr* parent = nullptr;
  Arr* current = value.arr;
  while (current != nullptr) {
    if (current->len > 0) {
      literal child = current->arr[--current->len];
      if (pointerOf(child) == nullptr) continue;
      if (kindOf(child) != TArr) {
        release(child);
        continue;
      }
      current->arr[current->len] = literal{.arr = parent};
      parent = current;
      current = child.arr;
      continue;
    }
    std::free(current->arr);
    std::free(blockOf(literal{.arr = current}));
    current = parent;
    if (current != nullptr) parent = current->arr[current->len].arr;
  }
}

}  // namespace vek::detail
