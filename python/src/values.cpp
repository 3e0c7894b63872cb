// The conversions every part of the module shares: sources in, spans, texts,
// classified values and failures out, and the check that guards every read.
#include <vek/vek.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>
#include <vek/global/util.hpp>

#include "binding.hpp"

namespace vekpy {

Classes& classes() {
  static auto* held = new Classes();
  return *held;
}

void fail(const vek::Error& error) {
  throw Failure{vek::statusCode(error.kind()), std::string(error.message()), error.offset()};
}

void failArgument(const char* message) { throw Failure{VEK_ERR_ARGUMENT, message, 0}; }

void Origin::check() const {
  if (doc == nullptr) return;
  if (doc->editing) failArgument("the document is being edited on another thread");
  if (doc->generation != generation)
    failArgument("the document has been edited since this was read");
}

Origin originOf(const std::shared_ptr<DocState>& state) {
  Origin origin{state, state.get(), state->generation};
  origin.check();
  return origin;
}

Source sourceOf(py::handle object) {
  PyObject* o = object.ptr();
  if (PyBytes_Check(o)) {
    return {py::reinterpret_borrow<py::object>(object),
            std::string_view(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)))};
  }
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);
    if (utf8 == nullptr) throw py::error_already_set();
    return {py::reinterpret_borrow<py::object>(object),
            std::string_view(utf8, static_cast<std::size_t>(size))};
  }
  if (PyObject_CheckBuffer(o) != 0) {
    // A buffer may change under a call that runs without the GIL: copied.
    py::object copy = py::reinterpret_steal<py::object>(PyBytes_FromObject(o));
    if (!copy) throw py::error_already_set();
    return sourceOf(copy);
  }
  throw py::type_error(std::string("a source is bytes or str, not ") + Py_TYPE(o)->tp_name);
}

py::object spanOf(const vek::Span& span) {
  // A tuple of the Span class made as tuple.__new__ makes one, without the
  // call through the named tuple's Python-level __new__.
  auto* type = reinterpret_cast<PyTypeObject*>(classes().span.ptr());
  py::object tuple = py::reinterpret_steal<py::object>(type->tp_alloc(type, 6));
  if (!tuple) throw py::error_already_set();
  const std::size_t fields[] = {span.begin,  span.end,      span.line,
                                span.column, span.end_line, span.end_column};
  for (std::size_t k = 0; k < std::size(fields); ++k) {
    PyObject* value = PyLong_FromSize_t(fields[k]);
    if (value == nullptr) throw py::error_already_set();
    PyTuple_SET_ITEM(tuple.ptr(), static_cast<Py_ssize_t>(k), value);
  }
  return tuple;
}

py::bytes bytesOf(std::string_view text) { return {text.data(), text.size()}; }

py::str textOf(std::string_view text) {
  PyObject* s =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

namespace {

// A value that is no array.
py::object leafOf(const vek::ValueRef& v) {
  switch (v.kind()) {
    case vek::TI64:
      return py::int_(v.integer());
    case vek::Tfloat:
      return py::float_(static_cast<double>(v.decimal()));
    case vek::TChar: {
      PyObject* c = PyUnicode_FromOrdinal(static_cast<unsigned char>(v.character()));
      if (c == nullptr) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(c);
    }
    case vek::TVDef: {
      std::optional<vek::types> declared = v.declared();
      py::object type = declared ? py::object(py::str(vek::typeName(*declared))) : py::none();
      return classes().definition(bytesOf(v.name()), type);
    }
    default:
      return py::none();
  }
}

}  // namespace

py::object valueOf(const vek::ValueRef& root) {
  if (root.kind() != vek::TArr) return leafOf(root);
  // Arrays nest as deep as a token is long: they are filled from a stack of
  // their own, never by recursion.
  struct Open {
    vek::ValueRef array;
    py::list list;
    std::size_t next;
  };
  py::list top(root.size());
  std::vector<Open> open{{root, top, 0}};
  while (!open.empty()) {
    Open& at = open.back();
    if (at.next == at.array.size()) {
      open.pop_back();
      continue;
    }
    std::size_t i = at.next++;
    vek::ValueRef element = at.array[i];
    if (element.kind() == vek::TArr) {
      py::list inner(element.size());
      at.list[i] = inner;
      open.push_back({element, inner, 0});  // `at` is not used past this point
    } else {
      at.list[i] = leafOf(element);
    }
  }
  return top;
}

py::object classified(const vek::Classification& result) {
  if (!result) fail(result.error());
  return valueOf(result.value().root());
}

std::size_t indexOf(std::int64_t index, std::size_t n) {
  auto count = static_cast<std::int64_t>(n);
  if (index < 0) index += count;
  if (index < 0 || index >= count) throw py::index_error("index out of range");
  return static_cast<std::size_t>(index);
}

}  // namespace vekpy
