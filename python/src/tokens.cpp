// vek.Tokens and vek.Diagnostics with their items, from tokens and
// diagnostics or a document, and classify, of a token's text or of a token
// read from either.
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

// What tokens() keeps: the source the tokens' texts come from.
struct TokenSet {
  // Holds a reference to the Python object that `view` points into, so text() can cut spans out of
  // it for as long as the set lives.
  Source source;
  std::vector<vek::Token> tokens;
};

// Tokens of a TokenSet, or of the origin's document when `set` is null.
struct TokenList {
  // Owns what the list reads: the set itself or the document's state. check() passes at once when
  // there is no document, and otherwise refuses a read during an edit or after the generation has
  // moved on.
  Origin origin;
  // Borrowed from `origin`, which keeps it alive, so the two must be copied together.
  const TokenSet* set;

  // The origin is checked here and not in at(), so a caller asks for the size before it reads.
  std::size_t size() const {
    origin.check();
    return set != nullptr ? set->tokens.size() : origin.doc->doc.tokenCount();
  }
  // Checks neither the origin nor the range: `i` must be below a size() taken just before.
  vek::Token at(std::size_t i) const {
    return set != nullptr ? set->tokens[i] : origin.doc->doc.token(i);
  }
};

struct TokenItem {
  Origin origin;
  const TokenSet* set;
  vek::Token token;
  // Position in the list; a document's token is classified by this number and not by its text.
  std::size_t index;

  // Spans count bytes, so the text comes back as bytes. A set's is cut from the source it holds, a
  // document's is copied out.
  py::bytes text() const {
    origin.check();
    std::size_t begin = token.span.begin, n = token.span.end - token.span.begin;
    if (set != nullptr) return bytesOf(set->source.view.substr(begin, n));
    std::string out(n, '\0');
    // Cut to the count that copySource returns, so no filler zeros are left at the end.
    out.resize(origin.doc->doc.copySource(begin, n, out.data()));
    return bytesOf(out);
  }
};

// Shared by the list and its items, whose messages are views into it; it must not change once a
// list has been made.
struct DiagnosticSet {
  std::vector<vek::Diagnostic> list;
};

// Diagnostics of a DiagnosticSet, or of the origin's document.
struct DiagnosticList {
  Origin origin;
  const DiagnosticSet* set;

  std::size_t size() const {
    origin.check();
    return set != nullptr ? set->list.size() : origin.doc->doc.diagnosticCount();
  }
  // The message is viewed, not copied, so the result may be used only while the set or the
  // document's state stands.
  vek::DiagnosticRef at(std::size_t i) const {
    if (set == nullptr) return origin.doc->doc.diagnostic(i);
    const vek::Diagnostic& d = set->list[i];
    return {d.severity, d.span, d.message};
  }
};

struct DiagnosticItem {
  // Keeps the owner of the message alive; each accessor checks it before the view is read.
  Origin origin;
  vek::DiagnosticRef d;  // its message a view into the set or the document
};

// An enumeration's member as its class and name: "TokenKind.NAME".
std::string nameOf(const py::object& member) {
  return std::string(py::str(member.get_type().attr("__name__"))) + "." +
         std::string(py::str(member.attr("name")));
}

// A plain function for IndexIterator, which takes the list as an untyped handle. Going through
// size(), it checks the origin on each call.
template <class List>
std::size_t sizeOf(py::handle list) {
  return list.cast<const List&>().size();
}

// The item takes its own copy of the origin, so it stays usable after the list is gone. `i` must
// be in range.
py::object tokenAt(py::handle list, std::size_t i) {
  const auto& l = list.cast<const TokenList&>();
  return py::cast(TokenItem{l.origin, l.set, l.at(i), i});
}

py::object diagnosticAt(py::handle list, std::size_t i) {
  const auto& l = list.cast<const DiagnosticList&>();
  return py::cast(DiagnosticItem{l.origin, l.at(i)});
}

// Item i of a list; a slice of it as a list of items.
template <class List>
void defineIndexing(py::class_<List>& c, py::object (*at)(py::handle, std::size_t)) {
  c.def("__len__", [](const List& l) { return l.size(); })
      .def("__getitem__",
           [at](py::object self, std::int64_t i) {
             // size() checks the origin, then indexOf counts a negative index from the end: -1 of
             // 3 items is 2, and -4 raises IndexError.
             return at(self, indexOf(i, self.cast<const List&>().size()));
           })
      .def("__getitem__",
           [at](py::object self, const py::slice& slice) {
             // A negative step arrives as a wrapped unsigned number, and adding it wraps back:
             // reversing 3 items starts at 2 and visits 2, 1, 0. The loop counts to `n`, as
             // `start` may wrap after the last item.
             std::size_t start = 0, stop = 0, step = 0, n = 0;
             // False means that Python has already set the error, as for a step of zero.
             if (!slice.compute(self.cast<const List&>().size(), &start, &stop, &step, &n)) {
               throw py::error_already_set();
             }
             py::list items(n);
             for (std::size_t k = 0; k < n; ++k, start += step) items[k] = at(self, start);
             return items;
           })
      .def("__iter__", [at](py::object self) {
        // The iterator holds the list object, and with it the origin, until it is dropped.
        return IndexIterator{std::move(self), &sizeOf<List>, at};
      });
}

// Runs `compute` without the GIL, so it must touch no Python object. The inner block takes the GIL
// back before the result is moved out, also when `compute` throws; the optional spares T a default
// constructor.
template <class T, class Compute>
T released(Compute compute) {
  std::optional<T> result;
  {
    py::gil_scoped_release nogil;
    result.emplace(compute());
  }
  return std::move(*result);
}

}  // namespace

// Copies no tokens: a null set sends each read to the document.
py::object tokensOf(const Origin& origin) { return py::cast(TokenList{origin, nullptr}); }
py::object diagnosticsOf(const Origin& origin) { return py::cast(DiagnosticList{origin, nullptr}); }
// The message in `d` is a view, so `origin` must be what keeps it alive.
py::object diagnosticOf(const Origin& origin, const vek::DiagnosticRef& d) {
  return py::cast(DiagnosticItem{origin, d});
}

void defineTokens(py::module_& m) {
  py::class_<TokenItem>(m, "Token", "A token as an editor shows it.")
      .def_property_readonly(
          "kind",
          [](const TokenItem& t) {
            t.origin.check();
            // Indexed by the enumeration's number, so the Python members must stand in the order
            // of the C++ ones.
            return classes().tokenKinds.at(static_cast<std::size_t>(t.token.kind));
          })
      .def_property_readonly("span",
                             [](const TokenItem& t) {
                               t.origin.check();
                               return spanOf(t.token.span);
                             })
      .def_property_readonly("depth",
                             [](const TokenItem& t) {
                               t.origin.check();
                               return t.token.depth;
                             })
      .def_property_readonly("text", &TokenItem::text)
      .def_property_readonly("candidate",
                             [](const TokenItem& t) {
                               t.origin.check();
                               return t.token.candidate();
                             })
      .def_property_readonly("outside",
                             [](const TokenItem& t) {
                               t.origin.check();
                               return t.token.outside();
                             })
      .def("__repr__", [](const TokenItem& t) {
        // The text is a bytes object, so its repr carries the b prefix and escapes bytes outside
        // ASCII.
        t.origin.check();
        return "Token(kind=" +
               nameOf(classes().tokenKinds.at(static_cast<std::size_t>(t.token.kind))) +
               ", text=" + std::string(py::repr(t.text())) +
               ", span=" + std::string(py::repr(spanOf(t.token.span))) +
               ", depth=" + std::to_string(t.token.depth) + ")";
      });

  py::class_<TokenList> tokens(m, "Tokens", "The tokens of a source, as an editor shows them.");
  defineIndexing(tokens, &tokenAt);
  tokens
      .def(
          "spans",
          [](const TokenList& l) {
            Spans out;
            // The one check of the origin for the whole loop.
            std::size_t n = l.size();
            out.spans.reserve(n);
            // A document's tokens are fetched in blocks: 10000 of them come as 4096, 4096 and
            // 1808. For a set the block only gives the size of a stride; with no tokens it is
            // empty and the loop does not run.
            std::vector<vek::Token> block(std::min<std::size_t>(n, 4096));
            for (std::size_t from = 0; from < n;) {
              std::size_t got = l.set != nullptr
                                    ? std::min(block.size(), n - from)
                                    : l.origin.doc->doc.tokens(from, block.size(), block.data());
              for (std::size_t k = 0; k < got; ++k) {
                out.spans.push_back(l.set != nullptr ? l.set->tokens[from + k].span
                                                     : block[k].span);
              }
              from += got;
            }
            return out;
          },
          "The spans of all the tokens.")
      .def("__repr__",
           [](const TokenList& l) { return "<vek.Tokens of " + std::to_string(l.size()) + ">"; });

  py::class_<DiagnosticItem>(m, "Diagnostic", "What vek-check reports of a source.")
      .def_property_readonly(
          "severity",
          [](const DiagnosticItem& d) {
            d.origin.check();
            return classes().severities.at(static_cast<std::size_t>(d.d.severity));
          })
      .def_property_readonly("span",
                             [](const DiagnosticItem& d) {
                               d.origin.check();
                               return spanOf(d.d.span);
                             })
      .def_property_readonly("message",
                             [](const DiagnosticItem& d) {
                               d.origin.check();
                               // Decoded with surrogateescape, so a message quoting a byte that is
                               // not UTF-8 still reads: 0xff becomes U+DCFF.
                               return textOf(d.d.message);
                             })
      .def("__repr__", [](const DiagnosticItem& d) {
        d.origin.check();
        return "Diagnostic(severity=" +
               nameOf(classes().severities.at(static_cast<std::size_t>(d.d.severity))) +
               ", span=" + std::string(py::repr(spanOf(d.d.span))) +
               ", message=" + std::string(py::repr(textOf(d.d.message))) + ")";
      });

  py::class_<DiagnosticList> diagnostics(m, "Diagnostics", "The diagnostics of a source.");
  defineIndexing(diagnostics, &diagnosticAt);
  diagnostics.def("__repr__", [](const DiagnosticList& l) {
    return "<vek.Diagnostics of " + std::to_string(l.size()) + ">";
  });

  m.def(
      "tokens",
      [](py::handle source) {
        auto set = std::make_shared<TokenSet>();
        // Stored in the set before the GIL is released, so the bytes under `view` stay alive
        // during the call and afterwards for text().
        set->source = sourceOf(source);
        std::string_view view = set->source.view;
        auto result =
            released<vek::Result<std::vector<vek::Token>>>([view] { return vek::tokensOf(view); });
        if (!result) fail(result.error());
        set->tokens = std::move(result.value());
        // Taken before the move, which leaves `set` null.
        const TokenSet* held = set.get();
        return py::cast(TokenList{Origin{std::move(set)}, held});
      },
      py::arg("source"), "The tokens of a source (bytes, or str as UTF-8).");
  m.def(
      "diagnostics",
      [](py::handle source) {
        // Lives to the end of the call, past the stretch without the GIL. It is not put in the
        // set, as a list of diagnostics never goes back to the source.
        Source s = sourceOf(source);
        auto result = released<vek::Result<std::vector<vek::Diagnostic>>>(
            [&s] { return vek::diagnose(s.view); });
        if (!result) fail(result.error());
        auto set = std::make_shared<DiagnosticSet>(DiagnosticSet{std::move(result.value())});
        const DiagnosticSet* held = set.get();
        return py::cast(DiagnosticList{Origin{std::move(set)}, held});
      },
      py::arg("source"), "What vek-check reports of a source (bytes, or str as UTF-8).");
  m.def(
      "classify",
      [](py::handle token) {
        // Anything that is not a Token goes to sourceOf, which raises TypeError unless it is
        // bytes, str or a buffer.
        if (py::isinstance<TokenItem>(token)) {
          const auto& t = token.cast<const TokenItem&>();
          t.origin.check();
          // A set's token is classified from its source and span, a document's by its position.
          return classified(t.set != nullptr ? vek::classifyToken(t.set->source.view, t.token)
                                             : t.origin.doc->doc.classifyToken(t.index));
        }
        // The temporary Source lasts to the end of the statement, so its view still holds while
        // classified() builds the Python value.
        return classified(vek::classify(sourceOf(token).view));
      },
      py::arg("token"),
      "The value of a token: its text (bytes, or str as UTF-8), or a Token of tokens() or of a "
      "document, classified in its source.");
}

}  // namespace vekpy
