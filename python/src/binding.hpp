// What the parts of the vek extension module share: the Python classes that
// vek/__init__.py defines and hands over, the failure that becomes
// vek.Error, the state of a document, and the origin of everything read
// from a result or a document, which says whether it may still be read.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <vek/vek.hpp>

namespace vekpy {

namespace py = pybind11;

// The classes of vek/__init__.py, set once by _bind before any other call.
// Members of an enumeration are kept by value, so that handing one out costs
// a reference. Leaked on purpose: Python may finalize before static objects
// are destroyed.
struct Classes {
  py::object span, change, documentChange, definition, error;
  std::vector<py::object> statuses, tokenKinds, severities;  // indexed by value
};
Classes& classes();

// A failure that reaches Python as vek.Error(status, message, offset).
struct Failure {
  int status;
  std::string message;
  std::size_t offset;
};
[[noreturn]] void fail(const vek::Error& error);
[[noreturn]] void failArgument(const char* message);

// A document and what its readers check: the number of its successful edits,
// and whether an edit is under way on another thread (with the GIL
// released), during which nothing of it may be read.
struct DocState {
  explicit DocState(vek::Document d) : doc(std::move(d)) {}
  vek::Document doc;
  std::uint64_t generation = 0;
  bool editing = false;
};

// Where a list, an item or an iterator was read from: `keep` holds what its
// views point into alive; for a document, `doc` and the generation it was
// read at. Every read calls check(), which raises vek.Error (Argument) once
// the document has been edited since, so that no view into freed memory is
// ever followed.
struct Origin {
  std::shared_ptr<const void> keep;
  const DocState* doc = nullptr;
  std::uint64_t generation = 0;
  void check() const;
};
Origin originOf(const std::shared_ptr<DocState>& state);

// A source as the calls take it: bytes as they are, str encoded in UTF-8
// (the view is into the str's own UTF-8 form), another buffer copied into
// bytes. `owner` holds the bytes alive, and they never change, so the view
// may be read with the GIL released.
struct Source {
  py::object owner;
  std::string_view view;
};
Source sourceOf(py::handle object);

// Python values of the library's: a vek.Span; bytes; a str decoded from
// UTF-8 with the bytes that are not UTF-8 kept as lone surrogates
// (surrogateescape, as Python keeps file names).
py::object spanOf(const vek::Span& span);
py::bytes bytesOf(std::string_view text);
py::str textOf(std::string_view text);
// A classified value: ints, floats, one-character strings, lists and
// vek.Definition.
py::object valueOf(const vek::ValueRef& root);
// The value of a classification, or vek.Error.
py::object classified(const vek::Classification& result);

// An index of a list of n items, negative ones counted from the end;
// IndexError outside.
std::size_t indexOf(std::int64_t index, std::size_t n);

// Spans read in bulk: a sequence of vek.Span that is also a read-only buffer
// of rows of six size_t (begin, end, line, column, end_line, end_column).
struct Spans {
  std::vector<vek::Span> spans;
};
static_assert(sizeof(vek::Span) == 6 * sizeof(std::size_t));

// An iterator over a list read by index: size(list) says how many items it
// has (checking the list's origin), at(list, i) gives item i.
struct IndexIterator {
  py::object list;
  std::size_t (*size)(py::handle list);
  py::object (*at)(py::handle list, std::size_t i);
  std::size_t next = 0;
};

// A document's lists and items, read at its current generation.
py::object expressionsOf(const Origin& origin, const vek::Expressions& list);
py::object tokensOf(const Origin& origin);
py::object diagnosticsOf(const Origin& origin);
py::object diagnosticOf(const Origin& origin, const vek::DiagnosticRef& d);

// The module's parts, each defining its classes and functions.
void defineCommon(py::module_& m);
void defineExpressions(py::module_& m);
void defineTokens(py::module_& m);
void defineDocument(py::module_& m);

}  // namespace vekpy
