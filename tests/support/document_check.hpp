// A document held against a fresh tokenize of its whole source after each
// edit, and its change against the list before it; shared by the
// differential test and the document's fuzz target.
#pragma once

#include <vek/vek.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <vek/vek.hpp>

namespace vekcheck {

// One step of a check: the bytes [begin, end) give way to `replacement`. The range may be bad on
// purpose, since checkDocument expects an edit that is reversed or runs past the source to be
// refused.
struct Edit {
  std::size_t begin, end;
  std::string replacement;
};

// The texts are owned copies, so the list before an edit can still be compared after the document
// has changed. The two vectors run in parallel: texts[i] and spans[i] belong to the same
// expression.
struct Snapshot {
  std::vector<std::string> texts;
  std::vector<vek::Span> spans;
};

inline Snapshot snapshot(const vek::Expressions& e) {
  Snapshot s;
  for (const vek::Expression& x : e) {
    s.texts.emplace_back(x.text);
    s.spans.push_back(x.span);
  }
  return s;
}

// The document's expressions against those of a fresh tokenize of `source`:
// texts and spans by index and in order, and the lines copied out. The
// empty text when all holds.
inline std::string sameAsFresh(const vek::Expressions& e, const std::string& source) {
  // The fresh list is the reference for everything below. Its size is compared first, so that f[i]
  // and f.text(k) stay in range for every index the list under test has.
  vek::Result<vek::Expressions> fresh = vek::tokenize(source);
  if (!fresh) return "fresh tokenize failed";
  const vek::Expressions& f = fresh.value();
  if (e.size() != f.size()) {
    return "count " + std::to_string(e.size()) + " where a fresh tokenize has " +
           std::to_string(f.size());
  }
  std::size_t i = 0;
  for (const vek::Expression& x : e) {
    vek::Expression want = f[i];
    if (x.text != want.text) return "entry " + std::to_string(i) + "'s text in order";
    if (!(x.span == want.span)) return "entry " + std::to_string(i) + "'s span in order";
    ++i;
  }
  // By index, a few spread over the list (all of them for a short one).
  std::size_t step = std::max<std::size_t>(1, e.size() / 64);
  // The step comes from size / 64, at least 1. A list of 200 entries gives a step of 3 and visits
  // 0, 3, 6 up to 198; below 128 entries every index is visited.
  for (std::size_t k = 0; k < e.size(); k += step) {
    if (e.text(k) != f.text(k)) return "entry " + std::to_string(k) + "'s text by index";
    if (!(e.span(k) == f.span(k))) return "entry " + std::to_string(k) + "'s span by index";
  }
  // Each room starts both lists over with new cursors, and a cursor carries the place from one
  // call to the next until a call returns 0. The small room makes for many short blocks, the large
  // one for few.
  for (std::size_t room : {std::size_t{2}, std::size_t{193}, std::size_t{4096}}) {
    std::string a;
    std::string b;
    std::vector<char> block(room);
    vek::Expressions::Cursor ca;
    vek::Expressions::Cursor cb;
    while (std::size_t k = e.copyLines(ca, block.data(), room)) a.append(block.data(), k);
    while (std::size_t k = f.copyLines(cb, block.data(), room)) b.append(block.data(), k);
    // Only the joined text counts. The two lists may cut their blocks at different places without
    // failing here.
    if (a != b) return "lines copied in rooms of " + std::to_string(room);
  }
  return "";
}

// A diagnostic as a list holds it, its message copied.
struct Diag {
  vek::Severity severity;
  vek::Span span;
  std::string message;
};

// The document's tokens and diagnostics, copied out in bulk, and each
// tenth by index too; empty texts when all agree.
struct Lists {
  std::vector<vek::Token> tokens;
  std::vector<Diag> diagnostics;
};

// Two tokens agree only when kind, depth and span all do. The bulk copies, the single lookups and
// the fresh scan are all held to this one test.
inline bool sameToken(const vek::Token& a, const vek::Token& b) {
  return a.kind == b.kind && a.depth == b.depth && a.span == b.span;
}

inline bool sameDiag(const Diag& a, const Diag& b) {
  return a.severity == b.severity && a.span == b.span && a.message == b.message;
}

inline std::string listsOf(const vek::Document& d, Lists& out) {
  // The vector gets its full size before the copy, because tokens() writes through a bare pointer.
  // The count it returns then has to match the count that sized the vector.
  out.tokens.resize(d.tokenCount());
  if (d.tokens(0, out.tokens.size(), out.tokens.data()) != out.tokens.size())
    return "tokens copied";
  std::vector<vek::DiagnosticRef> refs(d.diagnosticCount());
  if (d.diagnostics(0, refs.size(), refs.data()) != refs.size()) return "diagnostics copied";
  out.diagnostics.clear();
  for (const vek::DiagnosticRef& r : refs) {
    // The message becomes a string of its own, so the filled Lists can be kept as the state before
    // the next edit without leaning on the document's memory.
    out.diagnostics.push_back({r.severity, r.span, std::string(r.message)});
  }
  for (std::size_t i = 0; i < out.tokens.size(); i += 10) {
    if (!sameToken(d.token(i), out.tokens[i])) return "token " + std::to_string(i) + " by index";
  }
  for (std::size_t i = 0; i < refs.size(); i += 10) {
    vek::DiagnosticRef r = d.diagnostic(i);
    if (!sameDiag({r.severity, r.span, std::string(r.message)}, out.diagnostics[i])) {
      return "diagnostic " + std::to_string(i) + " by index";
    }
  }
  // A few bulk copies that start and stop inside the lists.
  for (std::size_t from : {out.tokens.size() / 3, out.tokens.size() / 2}) {
    // Room for seven tokens, from a third and from half of the way in. With 10 tokens the copy
    // from 3 can fill the room, while the one from 5 has only five left, so the loop goes by `got`
    // and not by the room.
    std::vector<vek::Token> part(7);
    std::size_t got = d.tokens(from, part.size(), part.data());
    for (std::size_t k = 0; k < got; ++k) {
      if (!sameToken(part[k], out.tokens[from + k])) return "tokens copied from the middle";
    }
  }
  return "";
}

// The document's tokens and diagnostics against those of tokensOf and
// diagnose on `source`.
inline std::string listsAsFresh(const Lists& l, const std::string& source) {
  vek::Result<std::vector<vek::Token>> tokens = vek::tokensOf(source);
  vek::Result<std::vector<vek::Diagnostic>> diagnostics = vek::diagnose(source);
  // Both results are tested before value() is called on either, and a failed scan is reported as
  // such and not as a difference.
  if (!tokens || !diagnostics) return "fresh lists failed";
  if (tokens.value().size() != l.tokens.size()) {
    return "token count " + std::to_string(l.tokens.size()) + " where a fresh scan has " +
           std::to_string(tokens.value().size());
  }
  for (std::size_t i = 0; i < l.tokens.size(); ++i) {
    if (!sameToken(tokens.value()[i], l.tokens[i])) return "token " + std::to_string(i);
  }
  if (diagnostics.value().size() != l.diagnostics.size()) {
    return "diagnostic count " + std::to_string(l.diagnostics.size()) + " where a fresh scan has " +
           std::to_string(diagnostics.value().size());
  }
  for (std::size_t i = 0; i < l.diagnostics.size(); ++i) {
    const vek::Diagnostic& f = diagnostics.value()[i];
    if (!sameDiag({f.severity, f.span, f.message}, l.diagnostics[i])) {
      return "diagnostic " + std::to_string(i);
    }
  }
  return "";
}

// The document's lines, places, the gravest of its diagnostics and where
// its lists stand at an offset, against what the lists and the source say,
// at offsets spread over the source.
inline std::string extrasAsFresh(const vek::Document& d, const Lists& l,
                                 const std::string& source) {
  // starts[k] is the offset at which line k + 1 begins. A newline at the very end opens one more,
  // empty line: "a\nb\n" gives 0, 2 and 4, so three lines. An empty source has one line.
  std::vector<std::size_t> starts = {0};
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\n') starts.push_back(i + 1);
  }
  if (d.lineCount() != starts.size()) return "line count";
  const std::size_t lineStep = std::max<std::size_t>(1, starts.size() / 16);
  for (std::size_t k = 0; k < starts.size(); k += lineStep) {
    // Lines are counted from 1 in the document and from 0 in `starts`, hence k + 1 against
    // starts[k].
    if (d.lineStart(k + 1) != starts[k]) return "line " + std::to_string(k + 1) + "'s start";
  }
  if (d.lineStart(starts.size() + 1) != source.size()) return "the start past the last line";
  const std::size_t step = std::max<std::size_t>(1, source.size() / 29);
  // About thirty offsets, whatever the length: 100 bytes give a step of 3 and the offsets 0, 3, up
  // to 99. An empty source is still tried once, at offset 0.
  for (std::size_t at = 0; at <= source.size(); at += step) {
    std::size_t line = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) -
                                                starts.begin());
    vek::Document::Place p = d.placeOf(at);
    if (p.line != line || p.column != at - starts[line - 1] + 1) {
      return "the place of byte " + std::to_string(at);
    }
    std::size_t t = d.tokenAfter(at);
    // The answer has to be the first token whose end lies beyond `at`, or the token count when
    // there is none. For a token [2, 5), offset 4 gives that token and offset 5 the one after it.
    // The range test comes first because the others index with t.
    if (t > l.tokens.size() || (t < l.tokens.size() && l.tokens[t].span.end <= at) ||
        (t > 0 && l.tokens[t - 1].span.end > at)) {
      return "the token after byte " + std::to_string(at);
    }
    std::size_t f = d.diagnosticAfter(at);
    // Every diagnostic ahead of index f must end at or before `at`, so that a reader who starts
    // from f misses none that reaches further. Whether f itself reaches past `at` is not asked.
    for (std::size_t i = 0; i < f && i < l.diagnostics.size(); ++i) {
      if (l.diagnostics[i].span.end > at) {
        return "diagnostic " + std::to_string(i) + " reaches past byte " + std::to_string(at);
      }
    }
  }
  // The candidates' values, as classifyToken gives them for the source.
  for (std::size_t i = 0; i < l.tokens.size(); i += 3) {
    vek::Classification got = d.classifyToken(i);
    // A token that is no candidate has no value to give, so classifying it must fail with an
    // Argument error. The comparison with the free function is for candidates only.
    if (!l.tokens[i].candidate()) {
      if (got || got.error().kind() != vek::ErrorKind::Argument)
        return "token " + std::to_string(i) + " classified";
      continue;
    }
    vek::Classification want = vek::classifyToken(source, l.tokens[i]);
    // Success or failure is compared first, so the branch that follows finds both results in the
    // same state: two values are compared by their root's text, two errors by message and offset.
    if (got.ok() != want.ok() || (got ? got.value().root().text() != want.value().root().text()
                                      : got.error().message() != want.error().message() ||
                                            got.error().offset() != want.error().offset())) {
      return "token " + std::to_string(i) + "'s value";
    }
  }
  // How many of each severity, and the gravest first, each severity in text order.
  for (vek::Severity s : {vek::Severity::Error, vek::Severity::Warning, vek::Severity::Information,
                          vek::Severity::Hint}) {
    auto of = [s](const Diag& x) { return x.severity == s; };
    if (d.diagnosticCount(s) !=
        static_cast<std::size_t>(std::count_if(l.diagnostics.begin(), l.diagnostics.end(), of))) {
      return "the count of severity " + std::to_string(static_cast<int>(s));
    }
  }
  std::vector<Diag> want = l.diagnostics;
  // The expected order is built from the list itself: lower severity values first, then by where
  // the span begins. The sort is stable, so diagnostics equal in both keep their order in the
  // list, and the document has to do the same.
  std::stable_sort(want.begin(), want.end(), [](const Diag& a, const Diag& b) {
    if (a.severity != b.severity) return a.severity < b.severity;
    return a.span.begin < b.span.begin;
  });
  for (std::size_t n : {want.size(), std::size_t{3}}) {
    // The room is cut to what exists while `n` is passed on as it is. With two diagnostics and n
    // of 3, the call must return 2 and write no more than 2.
    std::vector<vek::DiagnosticRef> got(std::min(n, want.size()));
    if (d.gravest(n, got.data()) != got.size()) return "the gravest " + std::to_string(n);
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (!sameDiag({got[i].severity, got[i].span, std::string(got[i].message)}, want[i])) {
        return "the gravest " + std::to_string(n) + ", at " + std::to_string(i);
      }
    }
  }
  return "";
}

// A list's change for an edit of [b, e) that moved what follows by `delta`:
// in range, the items outside it unchanged (wholly before the edit and the
// same, or wholly after it and the same, moved) and, when it both removes
// and adds, its first and last items changed. `place(x)` gives an item's
// byte span, `same(x, y, by)` whether y is x moved by `by`.
template <class T, class Place, class Same>
std::string checkChange(const char* list, const std::vector<T>& before, const std::vector<T>& after,
                        const vek::Document::Change& c, std::size_t b, std::size_t e,
                        std::ptrdiff_t delta, Place place, Same same) {
  // An item that overlaps the edit counts as changed even if it reads the same afterwards. For an
  // edit of [4, 6) into 5 bytes, delta is 3: an item [6, 9) is unchanged if it now stands at [9,
  // 12), an item [1, 4) if it has not moved, and an item [5, 7) never is.
  auto unchanged = [&](const T& x, const T& y) {
    auto [xb, xe] = place(x);
    return (xe <= b && same(x, y, 0)) || (xb >= e && same(x, y, delta));
  };
  std::string name = std::string(list) + " ";
  // The first two tests keep the subtractions in the third from wrapping. The third asks that as
  // many items are left over on both sides: 10 items with 2 removed and 11 with 3 added both leave
  // 8.
  if (c.first + c.removed > before.size() || c.first + c.added > after.size() ||
      before.size() - c.removed != after.size() - c.added) {
    return name + "change out of range";
  }
  for (std::size_t i = 0; i < c.first; ++i) {
    if (!unchanged(before[i], after[i])) return name + std::to_string(i) + " before the change";
  }
  for (std::size_t i = c.first + c.added; i < after.size(); ++i) {
    // An index in the new list is turned into one in the old by taking off what was added and
    // putting back what was removed. With first 2, removed 1 and added 3, after[5] pairs with
    // before[3]. As i starts at first + added, the subtraction cannot wrap.
    if (!unchanged(before[i - c.added + c.removed], after[i])) {
      return name + std::to_string(i) + " after the change";
    }
  }
  // This keeps the change tight: if its first or last pair were unchanged, the range could have
  // been shorter by that pair. With only removals or only additions there is no pair to compare.
  if (c.removed > 0 && c.added > 0) {
    if (unchanged(before[c.first], after[c.first])) return name + "change starts on no change";
    if (unchanged(before[c.first + c.removed - 1], after[c.first + c.added - 1])) {
      return name + "change ends on no change";
    }
  }
  return "";
}

// All three changes of the edit [b, e) into `inserted` bytes.
inline std::string checkChanges(const Snapshot& eb, const Snapshot& ea, const Lists& lb,
                                const Lists& la, const vek::Document::Changes& c, std::size_t b,
                                std::size_t e, std::size_t inserted) {
  // Both sizes are made signed before subtracting, since an edit may shrink the source: 5 bytes
  // replaced by 2 give -3. The edit must be a valid one, with b not above e.
  const auto delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(e - b);
  // Only byte offsets are compared. Lines and columns need not move by the same amount, as when a
  // newline is inserted, and the comparison with the fresh lists covers the spans as a whole.
  auto moved = [](const vek::Span& x, const vek::Span& y, std::ptrdiff_t by) {
    return static_cast<std::ptrdiff_t>(x.begin) + by == static_cast<std::ptrdiff_t>(y.begin) &&
           static_cast<std::ptrdiff_t>(x.end) + by == static_cast<std::ptrdiff_t>(y.end);
  };
  // An expression is split over two parallel vectors, so its index stands in as the item that
  // checkChange handles. The functions below look up old indices in `eb` and new ones in `ea`.
  std::vector<std::size_t> ebi(eb.texts.size()), eai(ea.texts.size());
  for (std::size_t i = 0; i < ebi.size(); ++i) ebi[i] = i;
  for (std::size_t i = 0; i < eai.size(); ++i) eai[i] = i;
  std::string broken = checkChange(
      "expression", ebi, eai, c.expressions, b, e, delta,
      [&](std::size_t i) { return std::pair(eb.spans[i].begin, eb.spans[i].end); },
      [&](std::size_t i, std::size_t j, std::ptrdiff_t by) {
        return moved(eb.spans[i], ea.spans[j], by) && eb.texts[i] == ea.texts[j];
      });
  if (!broken.empty()) return broken;
  broken = checkChange(
      "token", lb.tokens, la.tokens, c.tokens, b, e, delta,
      [](const vek::Token& t) { return std::pair(t.span.begin, t.span.end); },
      [&](const vek::Token& x, const vek::Token& y, std::ptrdiff_t by) {
        return moved(x.span, y.span, by) && x.kind == y.kind && x.depth == y.depth;
      });
  if (!broken.empty()) return broken;
  return checkChange(
      "diagnostic", lb.diagnostics, la.diagnostics, c.diagnostics, b, e, delta,
      [](const Diag& d) { return std::pair(d.span.begin, d.span.end); },
      [&](const Diag& x, const Diag& y, std::ptrdiff_t by) {
        return moved(x.span, y.span, by) && x.severity == y.severity && x.message == y.message;
      });
}

// The C interface's lists of a document against the C++ ones.
inline std::string sameThroughC(const vek_document* d, const Lists& l,
                                const vek::Document::Changes& c) {
  vek_document_change cc = vek_document_last_change(d);
  auto same = [](const vek_change& x, const vek::Document::Change& y) {
    return x.first == y.first && x.removed == y.removed && x.added == y.added;
  };
  if (!same(cc.expressions, c.expressions) || !same(cc.tokens, c.tokens) ||
      !same(cc.diagnostics, c.diagnostics)) {
    return "C last change differs";
  }
  const vek_tokens* t = vek_document_tokens(d);
  if (vek_tokens_count(t) != l.tokens.size()) return "C token count differs";
  for (std::size_t i = 0; i < l.tokens.size(); i += 3) {
    const vek_token* x = vek_tokens_at(t, i);
    const vek::Token& y = l.tokens[i];
    // The null test must come first, as the rest reads through the pointer. This check takes the
    // line and the end column, and the one on the bulk copy takes the column and the end line, so
    // between them all the span's fields are compared.
    if (x == nullptr || static_cast<int>(x->kind) != static_cast<int>(y.kind) ||
        x->depth != y.depth || x->span.begin != y.span.begin || x->span.end != y.span.end ||
        x->span.line != y.span.line || x->span.end_column != y.span.end_column) {
      return "C token " + std::to_string(i) + " differs";
    }
  }
  if (vek_tokens_at(t, l.tokens.size()) != nullptr) return "C token past the end";
  // Copied out in bulk from the second on, asking for more than are left.
  if (!l.tokens.empty()) {
    std::vector<vek_token> copied(l.tokens.size() + 2);
    // The request starts at 1 and asks for more than remain. With 5 tokens the room is 7 and the
    // answer must be 4; token i then lies at copied[i - 1].
    if (vek_tokens_copy(t, 1, copied.size(), copied.data()) != l.tokens.size() - 1) {
      return "C token copy count differs";
    }
    for (std::size_t i = 1; i < l.tokens.size(); ++i) {
      const vek_token& x = copied[i - 1];
      const vek::Token& y = l.tokens[i];
      if (static_cast<int>(x.kind) != static_cast<int>(y.kind) || x.depth != y.depth ||
          x.span.begin != y.span.begin || x.span.end != y.span.end ||
          x.span.end_line != y.span.end_line || x.span.column != y.span.column) {
        return "C token " + std::to_string(i) + " copied differs";
      }
    }
  }
  const vek_diagnostics* g = vek_document_diagnostics(d);
  if (vek_diagnostics_count(g) != l.diagnostics.size()) return "C diagnostic count differs";
  for (std::size_t i = 0; i < l.diagnostics.size(); i += 3) {
    const vek_diagnostic* x = vek_diagnostics_at(g, i);
    const Diag& y = l.diagnostics[i];
    if (x == nullptr || static_cast<int>(x->severity) != static_cast<int>(y.severity) ||
        x->span.begin != y.span.begin || x->span.end != y.span.end ||
        x->span.column != y.span.column || y.message != x->message) {
      return "C diagnostic " + std::to_string(i) + " differs";
    }
  }
  if (!l.diagnostics.empty()) {
    std::vector<vek_diagnostic> copied(l.diagnostics.size() + 2);
    if (vek_diagnostics_copy(g, 1, copied.size(), copied.data()) != l.diagnostics.size() - 1) {
      return "C diagnostic copy count differs";
    }
    for (std::size_t i = 1; i < l.diagnostics.size(); ++i) {
      const vek_diagnostic& x = copied[i - 1];
      const Diag& y = l.diagnostics[i];
      if (static_cast<int>(x.severity) != static_cast<int>(y.severity) ||
          x.span.begin != y.span.begin || x.span.end_column != y.span.end_column ||
          y.message != x.message) {
        return "C diagnostic " + std::to_string(i) + " copied differs";
      }
    }
  }
  // The gravest through C: all of them, in order of severity, as many of each as counted.
  std::vector<vek_diagnostic> grave(l.diagnostics.size() + 1);
  if (vek_document_gravest(d, grave.size(), grave.data()) != l.diagnostics.size()) {
    return "C gravest count differs";
  }
  std::size_t at = 0;
  for (int s = VEK_SEVERITY_ERROR; s <= VEK_SEVERITY_HINT; ++s) {
    const std::size_t n = vek_document_severity_count(d, static_cast<vek_severity>(s));
    // `at` runs on through the whole array from one severity to the next. Counts of 2, 0, 1, 0 ask
    // for the first severity at 0 and 1 and the third at 2. The bound is tested before grave[at]
    // is read, so counts that are too large end in a message.
    for (std::size_t end = at + n; at < end; ++at) {
      if (at >= l.diagnostics.size() || grave[at].severity != s) return "C gravest order differs";
    }
  }
  // Counts that are too small would pass the loop, so their sum has to come to the whole list.
  if (at != l.diagnostics.size()) return "C severity counts differ";
  return "";
}

// Applies `edits` in turn to a document of `source`, and after each holds
// it to a fresh tokenize and its change to the list before: the
// expressions before `first` and after `first + added` are those of the old
// list before `first` and after `first + removed`. Through the C interface
// too when `c`. The empty text when all holds.
inline std::string checkDocument(std::string source, const std::vector<Edit>& edits, bool c) {
  // `source` is this function's own copy. It takes the same edits as the document by plain string
  // replacement and is what every fresh scan runs on.
  vek::Result<vek::Document> made = vek::Document::make(source);
  if (!made) return "document not made";
  vek::Document& doc = made.value();
  vek_document* cdoc = nullptr;
  if (c && vek_document_new(source.data(), source.size(), &cdoc, nullptr) != VEK_OK) {
    return "C document not made";
  }
  // Each check runs only while `broken` is empty, so the first failure is the one reported.
  // listsOf has to come before the two checks after it, because it fills the lists they read.
  std::string broken = sameAsFresh(doc.expressions(), source);
  Lists lists;
  if (broken.empty()) broken = listsOf(doc, lists);
  if (broken.empty()) broken = listsAsFresh(lists, source);
  if (broken.empty()) broken = extrasAsFresh(doc, lists, source);
  const vek::Document::Changes madeChange = doc.lastChange();
  // A document just made reports its whole content as added at 0 with nothing removed, as if it
  // had grown out of an empty list.
  auto allOf = [](const vek::Document::Change& c, std::size_t n) {
    return c.first == 0 && c.removed == 0 && c.added == n;
  };
  if (broken.empty() && (!allOf(madeChange.tokens, lists.tokens.size()) ||
                         !allOf(madeChange.diagnostics, lists.diagnostics.size()) ||
                         !allOf(madeChange.expressions, doc.expressions().size()))) {
    broken = "a new document's change is not all of each list";
  }
  if (broken.empty() && cdoc != nullptr) broken = sameThroughC(cdoc, lists, madeChange);
  for (std::size_t n = 0; n < edits.size() && broken.empty(); ++n) {
    const Edit& ed = edits[n];
    std::string at = "edit " + std::to_string(n) + " [" + std::to_string(ed.begin) + ", " +
                     std::to_string(ed.end) + ") of " + std::to_string(source.size()) + ": ";
    Snapshot before = snapshot(doc.expressions());
    // Taken by value before the edit, so that a refused edit can be shown to have left the last
    // change alone.
    const vek::Document::Changes lastBefore = doc.lastChange();
    vek::Result<vek::Document::Change> r = doc.edit(ed.begin, ed.end, ed.replacement);
    // In a source of 10 bytes, [10, 10) is valid and appends, while [4, 12) and [6, 3) must be
    // refused. A refused edit leaves `source` and `lists` as they are, and the C document is not
    // given it.
    bool valid = ed.begin <= ed.end && ed.end <= source.size();
    if (!valid) {
      if (r || r.error().kind() != vek::ErrorKind::Argument) broken = at + "not refused";
      if (doc.size() != source.size()) broken = at + "a refused edit changed the size";
      const vek::Document::Changes& now = doc.lastChange();
      if (!(now.expressions == lastBefore.expressions) || !(now.tokens == lastBefore.tokens) ||
          !(now.diagnostics == lastBefore.diagnostics)) {
        broken = at + "a refused edit changed the last change";
      }
      continue;
    }
    if (!r) {
      // Failures in this loop break out instead of returning, so that the C document is still
      // freed at the end.
      broken = at + "refused";
      break;
    }
    // The reference text follows only once the document has accepted the edit, and before any
    // comparison, since all of them measure against the new source.
    source.replace(ed.begin, ed.end - ed.begin, ed.replacement);
    if (doc.size() != source.size()) {
      broken = at + "size";
      break;
    }
    std::string copied(source.size(), '\0');
    if (doc.copySource(0, source.size(), copied.data()) != source.size() || copied != source) {
      broken = at + "source copied out";
      break;
    }
    broken = sameAsFresh(doc.expressions(), source);
    if (!broken.empty()) {
      broken.insert(0, at);
      break;
    }
    const vek::Document::Change& ch = r.value();
    Snapshot after = snapshot(doc.expressions());
    Lists listsAfter;
    broken = listsOf(doc, listsAfter);
    if (broken.empty()) broken = listsAsFresh(listsAfter, source);
    if (broken.empty()) broken = extrasAsFresh(doc, listsAfter, source);
    // edit() hands back the change of the expressions alone. It has to equal that part of
    // lastChange(), from which the changes of tokens and diagnostics are read.
    if (broken.empty() && !(doc.lastChange().expressions == ch)) {
      broken = "the edit's change is not its last change's";
    }
    if (broken.empty()) {
      broken = checkChanges(before, after, lists, listsAfter, doc.lastChange(), ed.begin, ed.end,
                            ed.replacement.size());
    }
    if (!broken.empty()) {
      broken.insert(0, at);
      break;
    }
    // The new lists become the old ones for the next edit. This has to wait until checkChanges has
    // compared the two, and comes before the C checks, which read `lists` as the present state.
    lists = std::move(listsAfter);
    if (ch.first + ch.removed > before.texts.size() || ch.first + ch.added > after.texts.size() ||
        before.texts.size() - ch.removed != after.texts.size() - ch.added) {
      broken = at + "change out of range";
      break;
    }
    for (std::size_t i = 0; i < ch.first && broken.empty(); ++i) {
      if (after.texts[i] != before.texts[i] || !(after.spans[i] == before.spans[i])) {
        broken = at + "entry " + std::to_string(i) + " before the change changed";
      }
    }
    for (std::size_t i = ch.first + ch.added; i < after.texts.size() && broken.empty(); ++i) {
      // Only the texts are compared here, because the spans after the edit may have moved;
      // checkChanges has already held their offsets to the shift.
      if (after.texts[i] != before.texts[i - ch.added + ch.removed]) {
        broken = at + "entry " + std::to_string(i) + " after the change changed";
      }
    }
    if (cdoc != nullptr && broken.empty()) {
      std::size_t first = 0;
      std::size_t removed = 0;
      std::size_t added = 0;
      // The C document gets each accepted edit too, so both stay in step, and the three numbers it
      // reports must be those of the C++ change.
      if (vek_document_edit(cdoc, ed.begin, ed.end, ed.replacement.data(), ed.replacement.size(),
                            &first, &removed, &added, nullptr) != VEK_OK ||
          first != ch.first || removed != ch.removed || added != ch.added) {
        broken = at + "C edit differs";
      }
      if (broken.empty()) {
        broken = sameThroughC(cdoc, lists, doc.lastChange());
        if (!broken.empty()) broken.insert(0, at);
      }
      const vek_expressions* ce = vek_document_expressions(cdoc);
      if (vek_expressions_count(ce) != after.texts.size()) broken = at + "C count differs";
      for (std::size_t i = 0; i < after.texts.size() && broken.empty(); i += 7) {
        std::size_t len = 0;
        const char* text = vek_expression_text(ce, i, &len);
        vek_span s = vek_expression_span(ce, i);
        const vek::Span& w = after.spans[i];
        // The text is compared by the length handed back in `len`, not up to a terminating zero
        // byte.
        if (std::string_view(text, len) != after.texts[i] || s.begin != w.begin || s.end != w.end ||
            s.line != w.line || s.column != w.column || s.end_line != w.end_line ||
            s.end_column != w.end_column) {
          broken = at + "C entry " + std::to_string(i) + " differs";
        }
      }
    }
  }
  vek_document_free(cdoc);
  return broken;
}

}  // namespace vekcheck
