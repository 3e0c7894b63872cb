// The embedding interface over the recognisers' one implementation: a
// reporting context turns each failure into an Error, and nothing that
// goes wrong leaves this file as anything but a value.
#include <cstdlib>
#include <cstring>
#include <new>

#include "global/detail/recognise.hpp"
#include "vek.hpp"

namespace vek {

types ValueRef::kind() const { return detail::kindOf(record_); }

std::int64_t ValueRef::integer() const { return kind() == TI64 ? record_.i64->data : 0; }

float ValueRef::decimal() const { return kind() == Tfloat ? record_.fl->data : 0.0f; }

char ValueRef::character() const {
  return kind() == TChar ? static_cast<char>(record_.ch->data) : '\0';
}

std::size_t ValueRef::size() const {
  return kind() == TArr ? static_cast<std::size_t>(record_.arr->len) : 0;
}

ValueRef ValueRef::operator[](std::size_t i) const { return ValueRef(record_.arr->arr[i]); }

std::string_view ValueRef::name() const {
  return kind() == TVDef ? std::string_view(record_.vdef->id) : std::string_view();
}

std::optional<types> ValueRef::declared() const {
  if (kind() != TVDef) return std::nullopt;
  return record_.vdef->type;
}

Value& Value::operator=(Value&& other) noexcept {
  std::swap(record_, other.record_);
  return *this;
}

Value::~Value() { detail::release(record_); }

literal Value::release() {
  literal record = record_;
  record_ = literal{};
  return record;
}

namespace {

// The message giveType prints for the failure, without its newline.
Error errorOf(const detail::FailureReport& report) {
  try {
    switch (report.kind) {
      case detail::Failure::BadTypeName:
        return Error(ErrorKind::BadTypeName, report.text + " is not a valid data type", report.text,
                     report.offset);
      case detail::Failure::Untyped:
        return Error(ErrorKind::Untyped, "data " + report.text + " could not be typed", report.text,
                     report.offset);
      case detail::Failure::NoMemory:
        break;
    }
  } catch (const std::bad_alloc&) {
  }
  return Error::noMemory();
}

}  // namespace

Classification classify(std::string_view token) {
  std::size_t len = token.find('\0');
  if (len == std::string_view::npos) len = token.size();
  // The recognisers cut and split their text in place: a private copy.
  auto* copy = static_cast<char*>(std::malloc(len + 1));
  if (copy == nullptr) return Classification(Error::noMemory());
  std::memcpy(copy, token.data(), len);
  copy[len] = '\0';
  detail::FailureReport report;
  detail::Context cx = detail::Context::reporting(report);
  try {
    literal value = detail::recognise(copy, cx);
    std::free(copy);
    return Classification(Value(value));
  } catch (const detail::Unwound&) {
    std::free(copy);
    return Classification(errorOf(report));
  }
}

}  // namespace vek
