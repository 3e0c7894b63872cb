// Where the recognisers' memory comes from, and what a failure of theirs
// throws: the error, with the message the tools print for it.
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "detail/allocate.hpp"
#include "detail/recognise.hpp"

namespace vek::detail {

void* Context::allocate(std::int64_t size) { return detail::allocate(size); }

void* Context::reallocate(void* block, std::int64_t size) {
  return detail::reallocate(block, size);
}

void Context::fail(ErrorKind kind, std::string message, const char* text, const char* at) {
  throw Failed{Error(kind, std::move(message), text, static_cast<std::size_t>(at - base))};
}

void Context::badTypeName(const char* name, const char* at) {
  fail(ErrorKind::BadTypeName, std::string(name) + " is not a valid data type", name, at);
}

void Context::untyped(const char* text, const char* at) {
  fail(ErrorKind::Untyped, "data " + std::string(text) + " could not be typed", text, at);
}

void Context::noMemory() { throw std::bad_alloc(); }

}  // namespace vek::detail
