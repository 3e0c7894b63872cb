// vek.Spans, the spans of a list read in bulk, and the iterator of the lists
// read by index.
#include <cstddef>
#include <cstdint>

#include "binding.hpp"

namespace vekpy {

// Defines two types that the other parts share. A Spans owns its vector, so it needs no origin
// check and stays readable after the document it came from is edited; indexing makes one Span at a
// time, while its buffer exposes the vector's memory without a copy. The iterator knows nothing of
// the list it walks and reaches it through two function pointers.
void defineCommon(py::module_& m) {
  py::class_<Spans>(m, "Spans", py::buffer_protocol(),
                    "Spans read in bulk: a sequence of Span, and a read-only buffer of rows of six "
                    "size_t (begin, end, line, column, end_line, end_column).")
      .def("__len__", [](const Spans& s) { return s.spans.size(); })
      .def("__getitem__",
           [](const Spans& s, std::int64_t i) {
             return spanOf(s.spans[indexOf(i, s.spans.size())]);
           })
      .def("__iter__",
           [](py::object self) {
             // The iterator holds the Python object itself, which keeps the vector alive. The
             // lambdas capture nothing, as they must to become plain function pointers.
             return IndexIterator{std::move(self),
                                  [](py::handle l) { return l.cast<const Spans&>().spans.size(); },
                                  [](py::handle l, std::size_t i) {
                                    return spanOf(l.cast<const Spans&>().spans[i]);
                                  }};
           })
      .def_buffer([](Spans& s) {
        // An empty buffer still points somewhere, as a memoryview expects.
        static std::size_t nothing = 0;
        void* data = s.spans.empty() ? static_cast<void*>(&nothing) : s.spans.data();
        // With 8-byte size_t the strides are 48 and 8, so the column of row 2 is at byte 2 * 48 +
        // 3 * 8 = 120.
        return py::buffer_info(data, sizeof(std::size_t),
                               py::format_descriptor<std::size_t>::format(), 2,
                               {static_cast<py::ssize_t>(s.spans.size()), py::ssize_t{6}},
                               {static_cast<py::ssize_t>(sizeof(vek::Span)),
                                static_cast<py::ssize_t>(sizeof(std::size_t))},
                               true);
      })
      .def("__repr__",
           [](const Spans& s) { return "<vek.Spans of " + std::to_string(s.spans.size()) + ">"; });

  py::class_<IndexIterator>(m, "_IndexIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", [](IndexIterator& it) {
        // The size is asked for at every step, so a list that checks its origin there does so
        // before each item.
        if (it.next >= it.size(it.list)) throw py::stop_iteration();
        return it.at(it.list, it.next++);
      });
}

}  // namespace vekpy
