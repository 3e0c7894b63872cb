// vek.Document: a source kept for an editor through edits. Each successful
// edit moves the document to its next generation, and what was read of it
// before (lists, items, iterators) raises vek.Error from then on; an edit
// runs without the GIL, and nothing of the document may be read meanwhile.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.hpp"

namespace vekpy {

namespace {

// Binds a vek::Document to Python so that edits run without the GIL and reads are refused until
// they finish. Queries answered on the spot go through readable(); lists and items that outlive
// the call carry an Origin from originOf() instead. An edit converts its arguments first, then
// sets the editing flag, drops the GIL, and raises the generation only on success, which makes
// earlier origins stale. The flag and the generation are touched here only with the GIL held, so
// the GIL serves as their lock.
struct DocumentHandle {
  std::shared_ptr<DocState> state;

  // The document, when no edit is under way.
  const vek::Document& readable() const {
    // The reference returned is good only while the caller keeps holding the GIL: once it is
    // released, another thread may start an edit.
    if (state->editing) failArgument("the document is being edited on another thread");
    return state->doc;
  }
};

// Marks a document as being edited while it lives; made and destroyed with
// the GIL held.
class Editing {
 public:
  explicit Editing(DocState& s) : s_(s) { s_.editing = true; }
  // A copy would clear the flag when the first of the two died, while the edit was still running.
  Editing(const Editing&) = delete;
  Editing& operator=(const Editing&) = delete;
  ~Editing() { s_.editing = false; }

 private:
  DocState& s_;
};

// A byte offset: an int, never negative; one past every source stands for
// any larger one, which the library refuses as it refuses the end of a
// range past the source.
std::size_t offsetOf(const py::int_& value) {
  // A value too large for long long sets `overflow` and returns -1 without raising. A plain -1 is
  // also a valid result, so only PyErr_Occurred() tells a failure from the number.
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  // 2**70 sets overflow to 1 and becomes LLONG_MAX, while -2**70 sets it to -1 and is refused just
  // as -5 is.
  if (overflow > 0) return static_cast<std::size_t>(LLONG_MAX);
  if (overflow < 0 || v < 0) failArgument("a byte offset is never negative");
  return static_cast<std::size_t>(v);
}

// The arguments are positional, so their order must be that of the fields of the class handed over
// through _bind.
py::object changeOf(const vek::Document::Change& c) {
  return classes().change(c.first, c.removed, c.added);
}

py::object changesOf(const vek::Document::Changes& c) {
  return classes().documentChange(changeOf(c.expressions), changeOf(c.tokens),
                                  changeOf(c.diagnostics));
}

}  // namespace

void defineDocument(py::module_& m) {
  py::class_<DocumentHandle>(
      m, "Document",
      "A source kept for an editor with its expressions, tokens and diagnostics through edits.")
      .def(py::init([](py::handle source) {
             Source s = sourceOf(source);
             // The optional lets the result be built inside the block without the GIL and still be
             // there after it. `s` stays in scope throughout, since its owner keeps the viewed
             // bytes alive.
             std::optional<vek::Result<vek::Document>> result;
             {
               py::gil_scoped_release nogil;
               result.emplace(vek::Document::make(s.view));
             }
             if (!*result) fail(result->error());
             // The state is shared, not owned by the handle alone, so that lists read from the
             // document can keep it alive after the Python object is gone.
             return DocumentHandle{std::make_shared<DocState>(std::move(result->value()))};
           }),
           py::arg("source"))
      .def(
          "edit",
          [](DocumentHandle& self, const py::int_& begin, const py::int_& end,
             py::handle replacement) {
            DocState& s = *self.state;
            // Called for its check alone, so that a second edit is refused before its arguments
            // are converted.
            self.readable();
            // The conversions handle Python objects and may raise, so they come before the GIL is
            // released and before the document is marked.
            std::size_t from = offsetOf(begin), to = offsetOf(end);
            Source text = sourceOf(replacement);
            std::optional<vek::Result<vek::Document::Change>> result;
            {
              // The order of these two matters: locals are destroyed in reverse, so the GIL is
              // taken back first and the flag is cleared under it, also when the edit throws.
              Editing editing(s);
              py::gil_scoped_release nogil;
              result.emplace(s.doc.edit(from, to, text.view));
            }
            // A refused edit leaves here before the generation moves, so lists read earlier stay
            // readable.
            if (!*result) fail(result->error());
            ++s.generation;
            // The edit's own result holds a single Change; lastChange() has one for each of the
            // three lists.
            return changesOf(s.doc.lastChange());
          },
          py::arg("begin"), py::arg("end"), py::arg("replacement"),
          "Replaces source bytes [begin, end) with `replacement` (bytes, or str as UTF-8) and "
          "returns what changed in each list. What was read of the document before it raises "
          "vek.Error from then on.")
      .def_property_readonly("expressions",
                             [](const DocumentHandle& self) {
                               // The list is passed by reference and lives inside the document, so
                               // the origin beside it must keep the state alive.
                               return expressionsOf(originOf(self.state),
                                                    self.readable().expressions());
                             })
      .def_property_readonly(
          "tokens", [](const DocumentHandle& self) { return tokensOf(originOf(self.state)); })
      .def_property_readonly(
          "diagnostics",
          [](const DocumentHandle& self) { return diagnosticsOf(originOf(self.state)); })
      .def_property_readonly(
          "last_change",
          [](const DocumentHandle& self) { return changesOf(self.readable().lastChange()); },
          "What the last edit changed in each list; after the document is made, all is added.")
      .def_property_readonly("source",
                             [](const DocumentHandle& self) {
                               const vek::Document& d = self.readable();
                               // The source is copied out in full, so the bytes returned do not
                               // depend on later edits.
                               std::string out(d.size(), '\0');
                               d.copySource(0, out.size(), out.data());
                               return bytesOf(out);
                             })
      .def_property_readonly(
          "size", [](const DocumentHandle& self) { return self.readable().size(); },
          "The source's length in bytes.")
      .def(
          "token_after",
          [](const DocumentHandle& self, const py::int_& offset) {
            return self.readable().tokenAfter(offsetOf(offset));
          },
          py::arg("offset"),
          "The index of the first token that ends after byte `offset` (len(tokens) when none).")
      .def(
          "place_of",
          [](const DocumentHandle& self, const py::int_& offset) {
            vek::Document::Place p = self.readable().placeOf(offsetOf(offset));
            return py::make_tuple(p.line, p.column);
          },
          py::arg("offset"),
          "The line and column (from 1, in bytes) of byte `offset`, of the end past it.")
      .def(
          "gravest",
          [](const DocumentHandle& self, std::size_t n) {
            Origin origin = originOf(self.state);
            // The count is capped before anything is allocated: n = 1000 with 3 diagnostics makes
            // room for 3.
            std::vector<vek::DiagnosticRef> found(std::min(n, self.readable().diagnosticCount()));
            // gravest() fills the buffer and returns how many it wrote. It runs before resize()
            // does, so the pointer it is given is still valid, and the resize then drops unused
            // places.
            found.resize(self.readable().gravest(found.size(), found.data()));
            py::list out;
            for (const vek::DiagnosticRef& d : found) out.append(diagnosticOf(origin, d));
            return out;
          },
          py::arg("n"),
          "At most n of the diagnostics, the gravest first: the errors, then the warnings, the "
          "information and the hints, each in text order.")
      .def("__repr__", [](const DocumentHandle& self) {
        // This goes through readable() too, so even repr() raises while an edit is under way.
        return "<vek.Document of " + std::to_string(self.readable().size()) + " bytes>";
      });
}

}  // namespace vekpy
