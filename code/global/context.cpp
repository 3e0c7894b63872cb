// What a failure of the recognisers does, and where their memory comes
// from: printing and Die for util.hpp's functions, a report and an unwinding
// for the embedding interface.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "detail/recognise.hpp"
#include "util.hpp"

namespace vek::detail {

void* Context::allocate(std::int64_t size) {
  if (report_ == nullptr) return CheckedMalloc(size);
  void* block = size < 0 ? nullptr : std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
  if (block == nullptr) noMemory();
  return block;
}

void* Context::reallocate(void* block, std::int64_t size) {
  if (report_ == nullptr) return CheckedRealloc(block, size);
  void* grown =
      size < 0 ? nullptr : std::realloc(block, size == 0 ? 1 : static_cast<std::size_t>(size));
  if (grown == nullptr) noMemory();
  return grown;
}

void Context::fail(Failure kind, const char* text, const char* at) {
  report_->kind = kind;
  report_->offset = at != nullptr && base != nullptr ? static_cast<std::size_t>(at - base) : 0;
  try {
    report_->text = text;
  } catch (const std::bad_alloc&) {
    report_->kind = Failure::NoMemory;
    report_->offset = 0;
  }
  throw Unwound{};
}

void Context::badTypeName(const char* name, const char* at) {
  if (report_ == nullptr) {
    std::fprintf(stderr, "%s is not a valid data type\n", name);
    Die();
  }
  fail(Failure::BadTypeName, name, at);
}

void Context::untyped(const char* text, const char* at) {
  if (report_ == nullptr) {
    std::fprintf(stderr, "data %s could not be typed\n", text);
    Die();
  }
  fail(Failure::Untyped, text, at);
}

void Context::noMemory() {
  if (report_ == nullptr) Die();
  report_->kind = Failure::NoMemory;
  report_->offset = 0;
  report_->text.clear();
  throw Unwound{};
}

}  // namespace vek::detail
