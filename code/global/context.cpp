// Where the recognisers' memory comes from, and what a failure of theirs
// leaves: a report, and an unwinding to whoever asked.
#include <cstdlib>
#include <new>
#include <string>

#include "detail/allocate.hpp"
#include "detail/recognise.hpp"

namespace vek::detail {

void* Context::allocate(std::int64_t size) { return reallocate(nullptr, size); }

void* Context::reallocate(void* block, std::int64_t size) {
  try {
    return detail::reallocate(block, size);
  } catch (const std::bad_alloc&) {
    noMemory();
  }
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
  fail(Failure::BadTypeName, name, at);
}

void Context::untyped(const char* text, const char* at) { fail(Failure::Untyped, text, at); }

void Context::noMemory() {
  report_->kind = Failure::NoMemory;
  report_->offset = 0;
  report_->text.clear();
  throw Unwound{};
}

std::string messageOf(const FailureReport& report) {
  switch (report.kind) {
    case Failure::BadTypeName:
      return report.text + " is not a valid data type\n";
    case Failure::Untyped:
      return "data " + report.text + " could not be typed\n";
    case Failure::NoMemory:
      break;
  }
  return {};
}

}  // namespace vek::detail
