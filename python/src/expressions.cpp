// vek.Expressions and its items, from tokenize, tokenize_file or a document:
// read by index, walked in order at a constant cost per expression, and
// their spans read in bulk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.hpp"

namespace vekpy {

namespace {

using Cursor = vek::Expressions::Cursor;

// Gives Python the top-level expressions as a list whose items, walks and bulk reads each carry a
// copy of its Origin. tokenize and tokenize_file parse without the GIL and move the result into a
// shared allocation that the origin keeps alive; a document's list arrives through expressionsOf()
// and is only borrowed. Access by index uses the list's operator[], while iteration and bulk reads
// advance a Cursor. Reads from Python check the origin before touching the list, because an edit
// may leave the pointer or the text views stale.
struct ExpressionList {
  Origin origin;
  const vek::Expressions* list;
};

// The item has its own origin, so `tokenize(b)[0]` stays readable after the list object itself is
// gone.
struct ExpressionItem {
  Origin origin;
  vek::Expression e;  // its text a view into the list's buffers
};

// A walk in order; each step checks the origin, so that a document's walk
// ends with vek.Error at its next edit.
struct ExpressionWalk {
  // `next` counts the expressions already taken and is what tells the end of the walk, so it must
  // move in step with `cursor`.
  Origin origin;
  const vek::Expressions* list;
  Cursor cursor;
  std::size_t next = 0;
};

// The same walk, a block of spans at a time.
struct SpanBlocks {
  ExpressionWalk walk;
  std::size_t block;
};

// The spans of the next n expressions of a walk. Without the GIL where
// nothing can change the list under it: one of tokenize's, never a
// document's (read while another thread may edit it).
Spans spansOf(ExpressionWalk& walk, std::size_t n) {
  // The caller has checked the origin and passes an n no larger than what is left; neither is
  // tested here.
  Spans out;
  std::optional<py::gil_scoped_release> nogil;
  // For a document the GIL stays held for the whole loop, so no edit can begin between the
  // caller's check and the last step.
  if (walk.origin.doc == nullptr) nogil.emplace();
  out.spans.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.spans.push_back(walk.list->step(walk.cursor).span);
  walk.next += n;
  return out;
}

ExpressionWalk walkOf(const ExpressionList& l) {
  // Checking here makes iter() on a stale list raise at once, not at the first item.
  l.origin.check();
  return {l.origin, l.list, Cursor{}, 0};
}

py::object listOf(vek::Result<vek::Expressions>& result) {
  if (!result) fail(result.error());
  auto held = std::make_shared<vek::Expressions>(std::move(result.value()));
  // The address is taken after the move to the heap, where it stays fixed, and before `held` is
  // moved from, which would leave get() null.
  const vek::Expressions* list = held.get();
  return py::cast(ExpressionList{Origin{std::move(held)}, list});
}

}  // namespace

// Nothing is copied: `list` must be part of what `origin` keeps alive.
py::object expressionsOf(const Origin& origin, const vek::Expressions& list) {
  return py::cast(ExpressionList{origin, &list});
}

void defineExpressions(py::module_& m) {
  py::class_<ExpressionItem>(m, "Expression", "A top-level expression: its text and its span.")
      .def_property_readonly("text",
                             [](const ExpressionItem& x) {
                               x.origin.check();
                               return bytesOf(x.e.text);
                             })
      .def_property_readonly("span",
                             [](const ExpressionItem& x) {
                               x.origin.check();
                               return spanOf(x.e.span);
                             })
      .def("__repr__", [](const ExpressionItem& x) {
        x.origin.check();
        return "Expression(text=" + std::string(py::repr(bytesOf(x.e.text))) +
               ", span=" + std::string(py::repr(spanOf(x.e.span))) + ")";
      });

  py::class_<ExpressionWalk>(m, "_ExpressionIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", [](ExpressionWalk& w) {
        w.origin.check();
        // `next` does not move at the end, so a finished iterator keeps raising StopIteration.
        if (w.next >= w.list->size()) throw py::stop_iteration();
        ++w.next;
        return ExpressionItem{w.origin, w.list->step(w.cursor)};
      });

  py::class_<SpanBlocks>(m, "_SpanBlocks")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", [](SpanBlocks& b) {
        b.walk.origin.check();
        // This cannot wrap below zero, since a block never takes more than is left. With 150000
        // expressions and blocks of 65536, the calls give 65536, 65536 and 18928 spans, and the
        // fourth stops.
        std::size_t left = b.walk.list->size() - b.walk.next;
        if (left == 0) throw py::stop_iteration();
        return spansOf(b.walk, std::min(left, b.block));
      });

  py::class_<ExpressionList>(
      m, "Expressions", "The top-level expressions of a source, as the vek driver prints them.")
      .def("__len__",
           [](const ExpressionList& l) {
             l.origin.check();
             return l.list->size();
           })
      .def("__getitem__",
           [](const ExpressionList& l, std::int64_t i) {
             l.origin.check();
             return ExpressionItem{l.origin, (*l.list)[indexOf(i, l.list->size())]};
           })
      .def("__getitem__",
           [](const ExpressionList& l, const py::slice& slice) {
             l.origin.check();
             std::size_t start = 0, stop = 0, step = 0, n = 0;
             // compute() clips the bounds to the list as Python does; it fails with a Python error
             // set, for example for a step of zero.
             if (!slice.compute(l.list->size(), &start, &stop, &step, &n)) {
               throw py::error_already_set();
             }
             py::list items(n);
             // A negative step arrives as a wrapped unsigned number, and the addition wraps back:
             // [::-1] on 5 items starts at 4 and visits 4, 3, 2, 1, 0. The loop counts with k
             // because `start` may wrap past the last item.
             for (std::size_t k = 0; k < n; ++k, start += step) {
               items[k] = py::cast(ExpressionItem{l.origin, (*l.list)[start]});
             }
             return items;
           })
      .def("__iter__", &walkOf)
      .def(
          "spans",
          [](const ExpressionList& l) {
            ExpressionWalk w = walkOf(l);
            return spansOf(w, l.list->size());
          },
          "The spans of all the expressions, walked in order.")
      .def(
          "iter_spans",
          [](const ExpressionList& l, std::size_t block) {
            // A block of zero would never advance the walk, so a non-empty list would yield empty
            // blocks forever.
            if (block == 0) failArgument("a block holds at least one span");
            // At the default of 65536 and 48 bytes a span with 8-byte size_t, each block takes 3
            // MiB.
            return SpanBlocks{walkOf(l), block};
          },
          py::arg("block") = 65536,
          "The spans walked in order, a Spans of `block` at a time, for a memory that does not "
          "grow with the source.")
      .def(
          "lines",
          [](const ExpressionList& l) {
            l.origin.check();
            std::string out;
            {
              // The GIL is released on the same terms as in spansOf(), and the scope ends before
              // bytesOf(), which needs it to make a Python object.
              std::optional<py::gil_scoped_release> nogil;
              if (l.origin.doc == nullptr) nogil.emplace();
              Cursor c;
              char block[1 << 16];
              // The cursor carries the position from one call to the next, and a return of 0 ends
              // the loop.
              while (std::size_t n = l.list->copyLines(c, block, sizeof block))
                out.append(block, n);
            }
            return bytesOf(out);
          },
          "The expressions as the vek driver prints them, each followed by a newline.")
      .def("__repr__", [](const ExpressionList& l) {
        l.origin.check();
        return "<vek.Expressions of " + std::to_string(l.list->size()) + ">";
      });

  m.def(
      "tokenize",
      [](py::handle source) {
        Source s = sourceOf(source);
        std::optional<vek::Result<vek::Expressions>> result;
        {
          py::gil_scoped_release nogil;
          result.emplace(vek::tokenize(s.view));
        }
        return listOf(*result);
      },
      py::arg("source"), "The top-level expressions of a source (bytes, or str as UTF-8).");
  m.def(
      "tokenize_file",
      [](py::handle path) {
        PyObject* converted = nullptr;
        // The converter takes str, bytes or a path-like object and refuses embedded null bytes, so
        // the result can be passed on as a C string. It gives a new reference, which `name` takes
        // over.
        if (PyUnicode_FSConverter(path.ptr(), &converted) == 0) throw py::error_already_set();
        py::bytes name = py::reinterpret_steal<py::bytes>(converted);
        // `p` points into `name`, which outlives the call below; bytes never change, so it may be
        // read without the GIL.
        const char* p = PyBytes_AS_STRING(name.ptr());
        std::optional<vek::Result<vek::Expressions>> result;
        {
          py::gil_scoped_release nogil;
          result.emplace(vek::tokenizeFile(p));
        }
        return listOf(*result);
      },
      py::arg("path"), "The top-level expressions of the file at `path`.");
}

}  // namespace vekpy
