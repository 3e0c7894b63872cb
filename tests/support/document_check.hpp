// A document held against a fresh tokenize of its whole source after each
// edit, and its change against the list before it; shared by the
// differential test and the document's fuzz target.
#pragma once

#include <vek/vek.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include <vek/vek.hpp>

namespace vekcheck {

struct Edit {
  std::size_t begin, end;
  std::string replacement;
};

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
  for (std::size_t k = 0; k < e.size(); k += step) {
    if (e.text(k) != f.text(k)) return "entry " + std::to_string(k) + "'s text by index";
    if (!(e.span(k) == f.span(k))) return "entry " + std::to_string(k) + "'s span by index";
  }
  for (std::size_t room : {std::size_t{2}, std::size_t{193}, std::size_t{4096}}) {
    std::string a;
    std::string b;
    std::vector<char> block(room);
    vek::Expressions::Cursor ca;
    vek::Expressions::Cursor cb;
    while (std::size_t k = e.copyLines(ca, block.data(), room)) a.append(block.data(), k);
    while (std::size_t k = f.copyLines(cb, block.data(), room)) b.append(block.data(), k);
    if (a != b) return "lines copied in rooms of " + std::to_string(room);
  }
  return "";
}

// Applies `edits` in turn to a document of `source`, and after each holds
// it to a fresh tokenize and its change to the list before: the
// expressions before `first` and after `first + added` are those of the old
// list before `first` and after `first + removed`. Through the C interface
// too when `c`. The empty text when all holds.
inline std::string checkDocument(std::string source, const std::vector<Edit>& edits, bool c) {
  vek::Result<vek::Document> made = vek::Document::make(source);
  if (!made) return "document not made";
  vek::Document& doc = made.value();
  vek_document* cdoc = nullptr;
  if (c && vek_document_new(source.data(), source.size(), &cdoc, nullptr) != VEK_OK) {
    return "C document not made";
  }
  std::string broken = sameAsFresh(doc.expressions(), source);
  for (std::size_t n = 0; n < edits.size() && broken.empty(); ++n) {
    const Edit& ed = edits[n];
    std::string at = "edit " + std::to_string(n) + " [" + std::to_string(ed.begin) + ", " +
                     std::to_string(ed.end) + ") of " + std::to_string(source.size()) + ": ";
    Snapshot before = snapshot(doc.expressions());
    vek::Result<vek::Document::Change> r = doc.edit(ed.begin, ed.end, ed.replacement);
    bool valid = ed.begin <= ed.end && ed.end <= source.size();
    if (!valid) {
      if (r || r.error().kind() != vek::ErrorKind::Argument) broken = at + "not refused";
      if (doc.size() != source.size()) broken = at + "a refused edit changed the size";
      continue;
    }
    if (!r) {
      broken = at + "refused";
      break;
    }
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
      if (after.texts[i] != before.texts[i - ch.added + ch.removed]) {
        broken = at + "entry " + std::to_string(i) + " after the change changed";
      }
    }
    if (cdoc != nullptr && broken.empty()) {
      std::size_t first = 0;
      std::size_t removed = 0;
      std::size_t added = 0;
      if (vek_document_edit(cdoc, ed.begin, ed.end, ed.replacement.data(), ed.replacement.size(),
                            &first, &removed, &added, nullptr) != VEK_OK ||
          first != ch.first || removed != ch.removed || added != ch.added) {
        broken = at + "C edit differs";
      }
      const vek_expressions* ce = vek_document_expressions(cdoc);
      if (vek_expressions_count(ce) != after.texts.size()) broken = at + "C count differs";
      for (std::size_t i = 0; i < after.texts.size() && broken.empty(); i += 7) {
        std::size_t len = 0;
        const char* text = vek_expression_text(ce, i, &len);
        vek_span s = vek_expression_span(ce, i);
        const vek::Span& w = after.spans[i];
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
