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

void Context::badTypeName(const char* name, const char* at) {
  refuse({ErrorKind::BadTypeName, name, at});
}

void Context::noMemory() { throw std::bad_alloc(); }

Error Context::errorOf(const Refusal& r) const {
  std::string message = r.kind == ErrorKind::BadTypeName
                            ? std::string(r.text) + " is not a valid data type"
                            : "data " + std::string(r.text) + " could not be typed";
  return Error(r.kind, std::move(message), r.text, static_cast<std::size_t>(r.at - base));
}

void Context::refuse(const Refusal& r) { throw Failed{errorOf(r)}; }

}  // namespace vek::detail
