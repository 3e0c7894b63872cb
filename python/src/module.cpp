// The vek extension module, vek._vek: the embedding interface of
// <vek/vek.hpp> for Python. vek/__init__.py defines the module's plain
// classes (the enumerations, the named tuples, vek.Error) and hands them
// over through _bind before anything else is called.
#include <vek/vek.h>

#include <cstddef>
#include <exception>

#include "binding.hpp"

namespace vekpy {

namespace {

// The members of an enumeration, indexed by their values.
std::vector<py::object> membersOf(const py::handle& enumeration) {
  std::vector<py::object> members;
  for (py::handle member : enumeration) {
    auto value = member.cast<std::size_t>();
    if (value >= members.size()) members.resize(value + 1);
    members[value] = py::reinterpret_borrow<py::object>(member);
  }
  return members;
}

void bind(py::object span, py::object change, py::object documentChange, py::object definition,
          py::object error, const py::object& status, const py::object& tokenKind,
          const py::object& severity) {
  if (PyType_Check(span.ptr()) == 0 ||
      PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(span.ptr()), &PyTuple_Type) == 0 ||
      py::len(span.attr("_fields")) != 6) {
    throw py::type_error("Span must be a named tuple of six fields");
  }
  Classes& c = classes();
  c.span = std::move(span);
  c.change = std::move(change);
  c.documentChange = std::move(documentChange);
  c.definition = std::move(definition);
  c.error = std::move(error);
  c.statuses = membersOf(status);
  c.tokenKinds = membersOf(tokenKind);
  c.severities = membersOf(severity);
}

// vek.Error(status, message, offset), raised; or what failed in making it.
void raise(const Failure& f) {
  try {
    const Classes& c = classes();
    py::object error =
        c.error(c.statuses.at(static_cast<std::size_t>(f.status)), textOf(f.message), f.offset);
    PyErr_SetObject(c.error.ptr(), error.ptr());
  } catch (py::error_already_set& e) {
    e.restore();
  }
}

// The C interface's names of the values of its enumerations, for
// vek/__init__.py to make its own of.
void defineConstants(py::module_& m) {
  static_assert(static_cast<int>(vek::TokenKind::Open) == VEK_TOKEN_OPEN &&
                static_cast<int>(vek::TokenKind::Close) == VEK_TOKEN_CLOSE &&
                static_cast<int>(vek::TokenKind::Name) == VEK_TOKEN_NAME &&
                static_cast<int>(vek::TokenKind::String) == VEK_TOKEN_STRING &&
                static_cast<int>(vek::TokenKind::Character) == VEK_TOKEN_CHARACTER &&
                static_cast<int>(vek::TokenKind::Array) == VEK_TOKEN_ARRAY &&
                static_cast<int>(vek::TokenKind::Literal) == VEK_TOKEN_LITERAL);
  static_assert(static_cast<int>(vek::Severity::Error) == VEK_SEVERITY_ERROR &&
                static_cast<int>(vek::Severity::Warning) == VEK_SEVERITY_WARNING &&
                static_cast<int>(vek::Severity::Information) == VEK_SEVERITY_INFORMATION &&
                static_cast<int>(vek::Severity::Hint) == VEK_SEVERITY_HINT);
  struct Named {
    const char* name;
    int value;
  };
  const Named constants[] = {
      {"VEK_OK", VEK_OK},
      {"VEK_ERR_IO", VEK_ERR_IO},
      {"VEK_ERR_TYPE_NAME", VEK_ERR_TYPE_NAME},
      {"VEK_ERR_UNTYPED", VEK_ERR_UNTYPED},
      {"VEK_ERR_NOMEM", VEK_ERR_NOMEM},
      {"VEK_ERR_ARGUMENT", VEK_ERR_ARGUMENT},
      {"VEK_TOKEN_OPEN", VEK_TOKEN_OPEN},
      {"VEK_TOKEN_CLOSE", VEK_TOKEN_CLOSE},
      {"VEK_TOKEN_NAME", VEK_TOKEN_NAME},
      {"VEK_TOKEN_STRING", VEK_TOKEN_STRING},
      {"VEK_TOKEN_CHARACTER", VEK_TOKEN_CHARACTER},
      {"VEK_TOKEN_ARRAY", VEK_TOKEN_ARRAY},
      {"VEK_TOKEN_LITERAL", VEK_TOKEN_LITERAL},
      {"VEK_SEVERITY_ERROR", VEK_SEVERITY_ERROR},
      {"VEK_SEVERITY_WARNING", VEK_SEVERITY_WARNING},
      {"VEK_SEVERITY_INFORMATION", VEK_SEVERITY_INFORMATION},
      {"VEK_SEVERITY_HINT", VEK_SEVERITY_HINT},
  };
  for (const Named& c : constants) m.attr(c.name) = c.value;
}

}  // namespace

}  // namespace vekpy

PYBIND11_MODULE(_vek, m) {
  namespace py = pybind11;
  m.doc() = "The vek front end's embedding interface; use it through the vek package.";
  m.attr("__version__") = vek_version();
  vekpy::defineConstants(m);
  m.def("_bind", &vekpy::bind);
  // NOLINTNEXTLINE(performance-unnecessary-value-param): pybind11's translators take it by value
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const vekpy::Failure& f) {
      vekpy::raise(f);
    }
  });
  vekpy::defineCommon(m);
  vekpy::defineExpressions(m);
  vekpy::defineTokens(m);
  vekpy::defineDocument(m);
}
