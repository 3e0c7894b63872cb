// The C interface over the embedding interface. A vek_expressions holds an
// Expressions; a vek_value is the record
// itself (a tree's root, or an element inside it), so that handing out an
// element costs nothing; a vek_error is a small record of its own.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "global/detail/recognise.hpp"
#include "vek.hpp"
#include "vek/version.h"

// What vek.h declares is what a shared libvek exports.
#pragma GCC visibility push(default)
#include "vek.h"
#pragma GCC visibility pop

// What a failing call hands out through its `err` argument. The caller owns it and gives it back
// to vek_error_free; `offset` is 0 where the failure has no place in a token.
struct vek_error {
  vek_status status;
  std::string message;
  std::size_t offset;
};

// A list of its own (from vek_tokenize) or a document's.
struct vek_expressions {
  // Set only for a list of its own, and so also the mark by which vek_expressions_free tells such
  // a list from a document's view.
  std::optional<vek::Expressions> owned;
  // Points into `owned` or into a vek_document, so the object must stay at its address once this
  // is set.
  const vek::Expressions* list = nullptr;
};

// A list of its own (from vek_tokens_new) or a document's, whose items are
// made when asked for, each into `made`.
struct vek_tokens {
  std::vector<vek_token> tokens;
  // Null for a list of its own, whose items are in `tokens`; otherwise that vector stays empty and
  // each call asks the document.
  const vek::Document* doc = nullptr;
  // One slot for the whole list: the pointer vek_tokens_at gives for a document's token is
  // overwritten by the next such call. It is mutable because the list is handed out as const.
  mutable vek_token made{};
};

struct vek_diagnostics {
  // The entries of `list` point into these strings, so this vector must not change once `list` is
  // filled.
  std::vector<vek::Diagnostic> held;  // the messages' owners
  std::vector<vek_diagnostic> list;
  const vek::Document* doc = nullptr;
  mutable vek_diagnostic made{};
};

struct vek_diagnostic_stream {
  vek::DiagnosticStream stream;
};

// The document with the three lists that look into it. The lists hold pointers to `doc`, so the
// object is made on the heap first and linked afterwards, and it must not be moved or copied. An
// edit changes `doc` in place, so the lists then show the new contents.
struct vek_document {
  vek::Document doc;
  vek_expressions view;
  vek_tokens tokens;
  vek_diagnostics diagnostics;
};

struct vek_line_stream {
  vek::LineStream stream;
};

namespace {

// The handle is the record's own pointer under another type, so the bits are copied over rather
// than an object looked up. A null handle becomes an empty record. The result owns nothing.
vek::literal recordOf(const vek_value* v) {
  vek::literal record{};
  const void* p = v;
  std::memcpy(&record, &p, sizeof p);
  return record;
}

// The reverse of recordOf: takes the pointer held in the record, whichever member it was stored
// through, and allocates nothing.
const vek_value* handleOf(vek::literal record) {
  const void* p;
  std::memcpy(&p, &record, sizeof p);
  return static_cast<const vek_value*>(p);
}

// A ValueRef for a handle, or nothing for a null one.
bool refOf(const vek_value* v, vek::ValueRef* out) {
  // `out` is left as it was, which is why the callers start from an empty ValueRef.
  if (v == nullptr) return false;
  *out = vek::ValueRef(recordOf(v));
  return true;
}

vek_expressions* listOf(vek::Expressions list) {
  // `list` can be set only after the object stands on the heap, as it points at the Expressions
  // inside it.
  auto* e = new vek_expressions{std::move(list), nullptr};
  e->list = &*e->owned;
  return e;
}

// The status of each kind of error, in the order of vek::ErrorKind.
constexpr vek_status kStatusOf[] = {VEK_ERR_TYPE_NAME, VEK_ERR_UNTYPED, VEK_ERR_NOMEM, VEK_ERR_IO,
                                    VEK_ERR_ARGUMENT};
// Ties the table's length to the position of Argument: a kind put in before it without a status of
// its own stops the build. The order of the entries is not checked and must be kept by hand.
static_assert(static_cast<std::size_t>(vek::ErrorKind::Argument) + 1 == std::size(kStatusOf));

vek_status statusOf(vek::ErrorKind kind) { return kStatusOf[static_cast<std::size_t>(kind)]; }

// Reports `status` through `err` when the caller asked; a report that cannot
// be made leaves *err null, and the status says what went wrong all the same.
vek_status report(vek_error** err, vek_status status, std::string_view message,
                  std::size_t offset) {
  // A null `err` means that the caller wants the status alone. The status is returned from here in
  // each case, so that a failing call can return the report directly.
  if (err == nullptr) return status;
  *err = nullptr;
  // Both the record and its message may need memory, and this is also called to report that memory
  // ran out. The exception ends here, since C callers cannot take one.
  try {
    *err = new vek_error{status, std::string(message), offset};
  } catch (...) {
  }
  return status;
}

}  // namespace

int vek::statusCode(vek::ErrorKind kind) { return statusOf(kind); }

extern "C" {

const char* vek_version(void) { return VEK_VERSION; }

namespace {

// A classification's value handed to the caller, or its error reported.
vek_status handOver(vek::Classification& r, vek_value** out, vek_error** err) {
  // A failure keeps the offset that the classification found, and leaves *out unwritten. On
  // success the Value gives up its record, so the caller becomes the owner and must free it with
  // vek_value_free.
  if (!r) {
    const vek::Error& e = r.error();
    return report(err, statusOf(e.kind()), e.message(), e.offset());
  }
  *out = const_cast<vek_value*>(handleOf(r.value().release()));
  return VEK_OK;
}

}  // namespace

vek_status vek_classify(const char* token, size_t len, vek_value** out, vek_error** err) {
  // A null token is accepted with length 0 and stands for the empty token; `out` is required,
  // `err` is not.
  if (out == nullptr || (token == nullptr && len > 0)) {
    return report(err, VEK_ERR_ARGUMENT, "a null token or result", 0);
  }
  try {
    vek::Classification r = vek::classify(std::string_view(token != nullptr ? token : "", len));
    return handOver(r, out, err);
  } catch (...) {
    // No exception may cross into C, so whatever is thrown is caught here and reported as
    // exhausted memory.
    return report(err, VEK_ERR_NOMEM, "out of memory", 0);
  }
}

namespace {

// The kinds are turned from one enum into the other by a plain cast, in both directions, which is
// right only while their numbers agree.
static_assert(VEK_TOKEN_OPEN == static_cast<int>(vek::TokenKind::Open) &&
              VEK_TOKEN_CLOSE == static_cast<int>(vek::TokenKind::Close) &&
              VEK_TOKEN_NAME == static_cast<int>(vek::TokenKind::Name) &&
              VEK_TOKEN_STRING == static_cast<int>(vek::TokenKind::String) &&
              VEK_TOKEN_CHARACTER == static_cast<int>(vek::TokenKind::Character) &&
              VEK_TOKEN_ARRAY == static_cast<int>(vek::TokenKind::Array) &&
              VEK_TOKEN_LITERAL == static_cast<int>(vek::TokenKind::Literal));
// Severities too are cast without a table, so a number changed on one side alone must stop the
// build.
static_assert(VEK_SEVERITY_ERROR == static_cast<int>(vek::Severity::Error) &&
              VEK_SEVERITY_WARNING == static_cast<int>(vek::Severity::Warning) &&
              VEK_SEVERITY_INFORMATION == static_cast<int>(vek::Severity::Information) &&
              VEK_SEVERITY_HINT == static_cast<int>(vek::Severity::Hint));
// Compares as numbers, since the two kinds are separate enum types.
constexpr bool sameKind(vek_kind c, vek::types t) {
  return static_cast<int>(c) == static_cast<int>(t);
}
static_assert(sameKind(VEK_KIND_I32, vek::TI32) && sameKind(VEK_KIND_I64, vek::TI64) &&
              sameKind(VEK_KIND_U32, vek::TU32) && sameKind(VEK_KIND_U64, vek::TU64) &&
              sameKind(VEK_KIND_CHAR, vek::TChar) && sameKind(VEK_KIND_FLOAT, vek::Tfloat) &&
              sameKind(VEK_KIND_ARRAY, vek::TArr) && sameKind(VEK_KIND_DEFINITION, vek::TVDef));

extern "C++" {
// What the calls that make a new object of a source share: the arguments
// checked, `make` run on the source, whose failure is reported with its
// status and message, and an exception (an exhausted heap) reported as one.
// `make` gives a Result of what `hand` turns into the new object.
template <class T, class Make, class Hand>
vek_status fromSource(const char* source, size_t len, T** out, vek_error** err, Make make,
                      Hand hand) {
  // Checked before `make` runs, so a call with bad arguments does no work. *out is written only on
  // success; after a failure the caller's variable holds what it held before.
  if (out == nullptr || (source == nullptr && len > 0)) {
    return report(err, VEK_ERR_ARGUMENT, "a null source or result", 0);
  }
  try {
    auto r = make(std::string_view(source != nullptr ? source : "", len));
    if (!r) return report(err, statusOf(r.error().kind()), r.error().message(), 0);
    *out = hand(std::move(r.value()));
    return VEK_OK;
  } catch (...) {
    return report(err, VEK_ERR_NOMEM, "out of memory", 0);
  }
}
}  // extern "C++"

// Copies field by field. Both forms count bytes as [begin, end), while the end line and column are
// those of the last byte.
vek_span spanOf(const vek::Span& s) {
  return vek_span{s.begin, s.end, s.line, s.column, s.end_line, s.end_column};
}

// Only the pointer to the message is taken, not its text, so the result is of use only as long as
// whatever keeps the message.
vek_diagnostic diagnosticOf(const vek::DiagnosticRef& r) {
  // A document's messages end with a zero byte where they are kept.
  return {static_cast<vek_severity>(r.severity), spanOf(r.span), r.message.data()};
}

}  // namespace

vek_status vek_tokens_new(const char* source, size_t len, vek_tokens** out, vek_error** err) {
  return fromSource(
      source, len, out, err, vek::tokensOf, [](const std::vector<vek::Token>& tokens) {
        // Held by a unique_ptr until it is complete: if filling the vector throws, the half-made
        // list is freed on the way to the catch in fromSource.
        auto t = std::make_unique<vek_tokens>();
        t->tokens.reserve(tokens.size());
        for (const vek::Token& token : tokens) {
          t->tokens.push_back(
              {static_cast<vek_token_kind>(token.kind), token.depth, spanOf(token.span)});
        }
        return t.release();
      });
}

size_t vek_tokens_count(const vek_tokens* t) {
  if (t == nullptr) return 0;
  // A document's count is asked for each time, so it is right after an edit too.
  return t->doc != nullptr ? t->doc->tokenCount() : t->tokens.size();
}

const vek_token* vek_tokens_at(const vek_tokens* t, size_t i) {
  if (t == nullptr || i >= vek_tokens_count(t)) return nullptr;
  // For a list of its own the pointer leads into the vector and lasts until the list is freed; for
  // a document's it leads to `made`, and lasts until the next call.
  if (t->doc == nullptr) return &t->tokens[i];
  vek::Token k = t->doc->token(i);
  t->made = {static_cast<vek_token_kind>(k.kind), k.depth, spanOf(k.span)};
  return &t->made;
}

size_t vek_tokens_copy(const vek_tokens* t, size_t from, size_t n, vek_token* out) {
  const std::size_t count = vek_tokens_count(t);
  if (out == nullptr || from >= count) return 0;
  // Cut to what is there, so that the loop below asks only for tokens that exist and gets at least
  // one each time; otherwise it would not end.
  n = std::min(n, count - from);
  if (t->doc == nullptr) {
    std::copy_n(t->tokens.begin() + static_cast<std::ptrdiff_t>(from), n, out);
    return n;
  }
  // A block at a time, made in the document's own order.
  vek::Token block[64];
  // Copying 150 tokens takes blocks of 64, 64 and 22.
  for (std::size_t done = 0; done < n;) {
    std::size_t k = t->doc->tokens(from + done, std::min(n - done, std::size(block)), block);
    for (std::size_t i = 0; i < k; ++i) {
      out[done + i] = {static_cast<vek_token_kind>(block[i].kind), block[i].depth,
                       spanOf(block[i].span)};
    }
    done += k;
  }
  return n;
}

void vek_tokens_free(vek_tokens* t) {
  // Null and a document's list are both accepted and left alone. The latter is a member of
  // vek_document, not a heap object, so deleting it would be an error.
  if (t != nullptr && t->doc == nullptr) delete t;  // a document's list is the document's to free
}

vek_status vek_diagnostics_new(const char* source, size_t len, vek_diagnostics** out,
                               vek_error** err) {
  auto diagnose = [](std::string_view s) { return vek::diagnose(s); };
  return fromSource(source, len, out, err, diagnose, [](std::vector<vek::Diagnostic> found) {
    auto d = std::make_unique<vek_diagnostics>();
    // The diagnostics must be in their final place before the loop takes c_str() from them, as the
    // list keeps those pointers.
    d->held = std::move(found);
    d->list.reserve(d->held.size());
    for (const vek::Diagnostic& x : d->held) {
      d->list.push_back({static_cast<vek_severity>(x.severity), spanOf(x.span), x.message.c_str()});
    }
    return d.release();
  });
}

size_t vek_diagnostics_count(const vek_diagnostics* d) {
  if (d == nullptr) return 0;
  return d->doc != nullptr ? d->doc->diagnosticCount() : d->list.size();
}

const vek_diagnostic* vek_diagnostics_at(const vek_diagnostics* d, size_t i) {
  if (d == nullptr || i >= vek_diagnostics_count(d)) return nullptr;
  // The same split as in vek_tokens_at: a lasting pointer into the list, or the one slot that the
  // next call overwrites.
  if (d->doc == nullptr) return &d->list[i];
  d->made = diagnosticOf(d->doc->diagnostic(i));
  return &d->made;
}

const char* vek_diagnostic_code(const vek_diagnostic* d) {
  // Reads only the severity and the message, so it works on a copied diagnostic as well, as long
  // as its message is still kept. A null diagnostic gives null, one without a code the empty
  // string.
  if (d == nullptr) return nullptr;
  // Every code is a literal in static storage, so its data ends in a zero.
  std::string_view code = d->message == nullptr
                              ? std::string_view()
                              : vek::codeOf(static_cast<vek::Severity>(d->severity), d->message);
  return code.empty() ? "" : code.data();
}

size_t vek_diagnostics_copy(const vek_diagnostics* d, size_t from, size_t n, vek_diagnostic* out) {
  const std::size_t count = vek_diagnostics_count(d);
  if (out == nullptr || from >= count) return 0;
  n = std::min(n, count - from);
  // Either way the copies share their message pointers with the list or document they came from
  // and must not be read after it is freed.
  if (d->doc == nullptr) {
    std::copy_n(d->list.begin() + static_cast<std::ptrdiff_t>(from), n, out);
    return n;
  }
  vek::DiagnosticRef block[64];
  for (std::size_t done = 0; done < n;) {
    std::size_t k = d->doc->diagnostics(from + done, std::min(n - done, std::size(block)), block);
    for (std::size_t i = 0; i < k; ++i) out[done + i] = diagnosticOf(block[i]);
    done += k;
  }
  return n;
}

void vek_diagnostics_free(vek_diagnostics* d) {
  if (d != nullptr && d->doc == nullptr) delete d;  // a document's list is the document's to free
}

vek_status vek_classify_token(const char* source, size_t len, const vek_token* token,
                              vek_value** out, vek_error** err) {
  // The token's span speaks of places in `source`, so the caller must pass the same source that
  // the token was made from.
  if (out == nullptr || token == nullptr || (source == nullptr && len > 0)) {
    return report(err, VEK_ERR_ARGUMENT, "a null source, token or result", 0);
  }
  try {
    const vek_span& s = token->span;
    // The C++ token is built again from the C one, its kind by the cast that the assertions above
    // hold to equal numbers.
    vek::Token t{static_cast<vek::TokenKind>(token->kind),
                 {s.begin, s.end, s.line, s.column, s.end_line, s.end_column},
                 token->depth};
    vek::Classification r =
        vek::classifyToken(std::string_view(source != nullptr ? source : "", len), t);
    return handOver(r, out, err);
  } catch (...) {
    return report(err, VEK_ERR_NOMEM, "out of memory", 0);
  }
}

vek_status vek_tokenize(const char* source, size_t len, vek_expressions** out, vek_error** err) {
  return fromSource(source, len, out, err, vek::tokenize,
                    [](vek::Expressions list) { return listOf(std::move(list)); });
}

vek_status vek_tokenize_file(const char* path, vek_expressions** out, vek_error** err) {
  if (out == nullptr) return report(err, VEK_ERR_ARGUMENT, "a null result", 0);
  try {
    // A null path is the C++ interface's error too.
    vek::Result<vek::Expressions> r = vek::tokenizeFile(path);
    // The message and status come from the C++ error, but the offset is given as 0: a failure to
    // open or read has no place in the text.
    if (!r) return report(err, statusOf(r.error().kind()), r.error().message(), 0);
    *out = listOf(std::move(r.value()));
    return VEK_OK;
  } catch (...) {
    return report(err, VEK_ERR_NOMEM, "out of memory", 0);
  }
}

size_t vek_expressions_count(const vek_expressions* e) {
  return e != nullptr ? e->list->size() : 0;
}

const char* vek_expression_text(const vek_expressions* e, size_t i, size_t* len) {
  // *len is set to 0 here too, so a caller that reads it without testing the pointer sees an empty
  // text.
  if (e == nullptr || i >= e->list->size()) {
    if (len != nullptr) *len = 0;
    return nullptr;
  }
  std::string_view text = e->list->text(i);
  // The pointer leads into the list's own text and no zero byte is added after the expression, so
  // the caller needs this length to know where it ends.
  if (len != nullptr) *len = text.size();
  return text.data();
}

size_t vek_expressions_copy_lines(const vek_expressions* e, size_t* position, char* out,
                                  size_t room) {
  if (e == nullptr || position == nullptr || out == nullptr) return 0;
  // Only `first` is carried from call to call, through *position. It is a place in the list's
  // text, not the index of an expression: start at 0 and pass back what the last call left. A
  // value too large for the signed type turns negative, and copyLines then copies nothing.
  vek::Expressions::Cursor c;
  c.first = static_cast<std::int64_t>(*position);
  std::size_t n = e->list->copyLines(c, out, room);
  *position = static_cast<std::size_t>(c.first);
  return n;
}

vek_span vek_expression_span(const vek_expressions* e, size_t i) {
  if (e == nullptr) return vek_span{0, 0, 0, 0, 0, 0};
  return spanOf(e->list->span(i));  // all zeros past the end
}

void vek_expressions_free(vek_expressions* e) {
  // A document's view has no `owned`, so this leaves it alone.
  if (e != nullptr && e->owned) delete e;  // a document's list is the document's to free
}

vek_status vek_document_new(const char* source, size_t len, vek_document** out, vek_error** err) {
  if (out == nullptr || (source == nullptr && len > 0)) {
    return report(err, VEK_ERR_ARGUMENT, "a null source or result", 0);
  }
  try {
    vek::Result<vek::Document> r =
        vek::Document::make(std::string_view(source != nullptr ? source : "", len));
    if (!r) return report(err, statusOf(r.error().kind()), r.error().message(), 0);
    auto* d = new vek_document{std::move(r.value()), {}, {}, {}};
    // Done only now that `doc` has been moved to its final address; pointers taken from `r` would
    // lead to the emptied original.
    d->view.list = &d->doc.expressions();
    d->tokens.doc = &d->doc;
    d->diagnostics.doc = &d->doc;
    *out = d;
    return VEK_OK;
  } catch (...) {
    return report(err, VEK_ERR_NOMEM, "out of memory", 0);
  }
}

vek_status vek_document_edit(vek_document* d, size_t begin, size_t end, const char* replacement,
                             size_t len, size_t* first, size_t* removed, size_t* added,
                             vek_error** err) {
  if (d == nullptr || (replacement == nullptr && len > 0)) {
    return report(err, VEK_ERR_ARGUMENT, "a null document or replacement", 0);
  }
  try {
    vek::Result<vek::Document::Change> r =
        d->doc.edit(begin, end, std::string_view(replacement != nullptr ? replacement : "", len));
    // An edit that is refused or runs out of memory leaves the document as it was, and *first,
    // *removed and *added unwritten.
    if (!r) return report(err, statusOf(r.error().kind()), r.error().message(), 0);
    // These describe the change in the list of expressions alone; vek_document_last_change gives
    // the tokens and diagnostics as well. Each of the three may be null.
    if (first != nullptr) *first = r.value().first;
    if (removed != nullptr) *removed = r.value().removed;
    if (added != nullptr) *added = r.value().added;
    return VEK_OK;
  } catch (...) {
    return report(err, VEK_ERR_NOMEM, "out of memory", 0);
  }
}

const vek_expressions* vek_document_expressions(const vek_document* d) {
  // The list belongs to the document: it is the same pointer before and after an edit, and it ends
  // with vek_document_free.
  return d != nullptr ? &d->view : nullptr;
}

const vek_tokens* vek_document_tokens(const vek_document* d) {
  return d != nullptr ? &d->tokens : nullptr;
}

const vek_diagnostics* vek_document_diagnostics(const vek_document* d) {
  return d != nullptr ? &d->diagnostics : nullptr;
}

size_t vek_document_token_after(const vek_document* d, size_t offset) {
  return d != nullptr ? d->doc.tokenAfter(offset) : 0;
}

size_t vek_document_diagnostic_after(const vek_document* d, size_t offset) {
  return d != nullptr ? d->doc.diagnosticAfter(offset) : 0;
}

size_t vek_document_gravest(const vek_document* d, size_t n, vek_diagnostic* out) {
  if (d == nullptr || out == nullptr) return 0;
  std::vector<vek::DiagnosticRef> all;
  try {
    // Sized by what the document has, so a caller may pass a very large n to ask for all of them
    // without a matching allocation.
    all.resize(std::min(n, d->doc.diagnosticCount()));
  } catch (...) {
    return 0;  // no room to choose them in
  }
  const std::size_t done = d->doc.gravest(all.size(), all.data());
  for (std::size_t i = 0; i < done; ++i) out[i] = diagnosticOf(all[i]);
  return done;
}

size_t vek_document_severity_count(const vek_document* d, vek_severity s) {
  // The severity is cast unchecked; Document::diagnosticCount gives 0 for a number that is none.
  return d != nullptr ? d->doc.diagnosticCount(static_cast<vek::Severity>(s)) : 0;
}

size_t vek_document_line_count(const vek_document* d) {
  return d != nullptr ? d->doc.lineCount() : 0;
}

size_t vek_document_line_start(const vek_document* d, size_t line) {
  return d != nullptr ? d->doc.lineStart(line) : 0;
}

void vek_document_place(const vek_document* d, size_t offset, size_t* line, size_t* column) {
  // Lines and columns count from 1, so the zeros left for a null document cannot be taken for a
  // place.
  vek::Document::Place p{0, 0};
  if (d != nullptr) p = d->doc.placeOf(offset);
  if (line != nullptr) *line = p.line;
  if (column != nullptr) *column = p.column;
}

vek_document_change vek_document_last_change(const vek_document* d) {
  vek_document_change c{};
  // All zeros for a null document. For one just made, each list reports its whole contents as
  // added at 0, with nothing removed.
  if (d == nullptr) return c;
  const vek::Document::Changes& last = d->doc.lastChange();
  auto of = [](const vek::Document::Change& x) { return vek_change{x.first, x.removed, x.added}; };
  c.expressions = of(last.expressions);
  c.tokens = of(last.tokens);
  c.diagnostics = of(last.diagnostics);
  return c;
}

size_t vek_document_size(const vek_document* d) { return d != nullptr ? d->doc.size() : 0; }

size_t vek_document_copy_source(const vek_document* d, size_t begin, size_t n, char* out) {
  if (d == nullptr || out == nullptr) return 0;
  return d->doc.copySource(begin, n, out);
}

// Frees the three lists with it, so the pointers to them, and to their texts and messages, end
// here. Null is accepted.
void vek_document_free(vek_document* d) { delete d; }

// Null when there is no memory for the object, as there is no `err` to report through.
vek_line_stream* vek_line_stream_new(void) { return new (std::nothrow) vek_line_stream; }

vek_line_stream* vek_line_stream_new_spans(void) {
  return new (std::nothrow) vek_line_stream{vek::LineStream::withSpans()};
}

vek_status vek_line_stream_feed(vek_line_stream* s, const char* piece, size_t len, size_t* taken,
                                vek_error** err) {
  // Set before anything can fail, so after an error the caller reads that nothing was taken.
  if (taken != nullptr) *taken = 0;
  if (s == nullptr || (piece == nullptr && len > 0)) {
    return report(err, VEK_ERR_ARGUMENT, "a null stream or piece", 0);
  }
  try {
    vek::Result<std::size_t> r =
        s->stream.feed(std::string_view(piece != nullptr ? piece : "", len));
    if (!r) return report(err, statusOf(r.error().kind()), r.error().message(), 0);
    if (taken != nullptr) *taken = r.value();
    return VEK_OK;
  } catch (...) {
    return report(err, VEK_ERR_NOMEM, "out of memory", 0);
  }
}

void vek_line_stream_finish(vek_line_stream* s) {
  if (s != nullptr) s->stream.finish();
}

int vek_line_stream_ended(const vek_line_stream* s) {
  return s != nullptr && s->stream.ended() ? 1 : 0;
}

size_t vek_line_stream_copy_lines(vek_line_stream* s, char* out, size_t room) {
  if (s == nullptr || out == nullptr) return 0;
  return s->stream.copyLines(out, room);
}

vek_status vek_line_stream_next(vek_line_stream* s, const char** text, size_t* len, vek_span* span,
                                vek_error** err) {
  // The results are cleared first, so they are defined on each path, failures included.
  if (text != nullptr) *text = nullptr;
  if (len != nullptr) *len = 0;
  if (span != nullptr) *span = vek_span{0, 0, 0, 0, 0, 0};
  if (s == nullptr || text == nullptr) {
    return report(err, VEK_ERR_ARGUMENT, "a null stream or text", 0);
  }
  try {
    vek::Expression e;
    // Having no expression to give is not an error: the status is VEK_OK and *text stays null,
    // which is how the caller tells it from an expression.
    if (!s->stream.next(e)) return VEK_OK;
    *text = e.text.data();
    if (len != nullptr) *len = e.text.size();
    if (span != nullptr) {
      *span = vek_span{e.span.begin,  e.span.end,      e.span.line,
                       e.span.column, e.span.end_line, e.span.end_column};
    }
    return VEK_OK;
  } catch (...) {
    return report(err, VEK_ERR_NOMEM, "out of memory", 0);
  }
}

void vek_line_stream_free(vek_line_stream* s) { delete s; }

vek_diagnostic_stream* vek_diagnostic_stream_new(void) {
  return new (std::nothrow) vek_diagnostic_stream;
}

vek_diagnostic_stream* vek_diagnostic_stream_new_columns(vek_columns columns) {
  static constexpr vek::Columns kColumns[] = {vek::Columns::Bytes, vek::Columns::Utf16,
                                              vek::Columns::CodePoints};
  // As unsigned, a negative number becomes a very large one, so the single test below refuses
  // values on both sides of the table. The number indexes kColumns, whose order must therefore
  // follow vek_columns.
  const auto which = static_cast<unsigned>(columns);
  // Null also stands for a lack of memory below; the caller cannot tell the two apart.
  if (which >= std::size(kColumns)) return nullptr;
  return new (std::nothrow) vek_diagnostic_stream{vek::DiagnosticStream(kColumns[which])};
}

vek_status vek_diagnostic_stream_feed(vek_diagnostic_stream* s, const char* piece, size_t len,
                                      size_t* taken, vek_error** err) {
  if (taken != nullptr) *taken = 0;
  if (s == nullptr || (piece == nullptr && len > 0)) {
    return report(err, VEK_ERR_ARGUMENT, "a null stream or piece", 0);
  }
  vek::Result<std::size_t> r = s->stream.feed(std::string_view(piece != nullptr ? piece : "", len));
  if (!r) return report(err, statusOf(r.error().kind()), r.error().message(), 0);
  if (taken != nullptr) *taken = r.value();
  return VEK_OK;
}

void vek_diagnostic_stream_finish(vek_diagnostic_stream* s) {
  if (s != nullptr) s->stream.finish();
}

int vek_diagnostic_stream_next(vek_diagnostic_stream* s, vek_diagnostic* out) {
  vek::DiagnosticRef d{};
  // The tests run from left to right, so the stream is asked only when there is somewhere to put
  // the answer, and no diagnostic is taken from it and lost.
  if (s == nullptr || out == nullptr || !s->stream.next(d)) return 0;
  // The stream's message ends with a zero byte where it is kept.
  *out = {static_cast<vek_severity>(d.severity), spanOf(d.span), d.message.data()};
  return 1;
}

void vek_diagnostic_stream_free(vek_diagnostic_stream* s) { delete s; }

int vek_value_kind(const vek_value* v) {
  vek::ValueRef r(vek::literal{});
  return refOf(v, &r) ? static_cast<int>(r.kind()) : VEK_KIND_NONE;
}

int64_t vek_value_i64(const vek_value* v) {
  vek::ValueRef r(vek::literal{});
  // 0 is also the answer for a null handle or another kind, so vek_value_kind must be asked first
  // where that matters.
  return refOf(v, &r) ? r.integer() : 0;
}

float vek_value_float(const vek_value* v) {
  vek::ValueRef r(vek::literal{});
  return refOf(v, &r) ? r.decimal() : 0.0f;
}

int vek_value_char(const vek_value* v) {
  vek::ValueRef r(vek::literal{});
  // Goes through signed char so that the result does not depend on whether plain char is signed:
  // the byte 0xE9 gives -23 everywhere.
  return refOf(v, &r) ? static_cast<int>(static_cast<signed char>(r.character())) : 0;
}

size_t vek_value_len(const vek_value* v) {
  vek::ValueRef r(vek::literal{});
  return refOf(v, &r) ? r.size() : 0;
}

const vek_value* vek_value_at(const vek_value* v, size_t i) {
  vek::ValueRef r(vek::literal{});
  // A value that is no array has size 0, so this test covers it too. The element returned is part
  // of the tree: it lives as long as the root and must not be freed by itself.
  if (!refOf(v, &r) || i >= r.size()) return nullptr;
  return handleOf(r[i].record());
}

const char* vek_value_name(const vek_value* v) {
  vek::ValueRef r(vek::literal{});
  // Points at the record's own name, which lasts as long as the tree; null for a value that is no
  // definition.
  return refOf(v, &r) && r.kind() == vek::TVDef ? r.record().vdef->id : nullptr;
}

int vek_value_declared(const vek_value* v) {
  vek::ValueRef r(vek::literal{});
  if (!refOf(v, &r)) return VEK_KIND_NONE;
  std::optional<vek::types> t = r.declared();
  return t ? static_cast<int>(*t) : VEK_KIND_NONE;
}

size_t vek_value_text(const vek_value* v, char* out, size_t room) {
  vek::ValueRef r(vek::literal{});
  if (!refOf(v, &r)) return 0;
  try {
    std::string text = r.text();
    if (out != nullptr && room > 0) {
      // Cuts the text to leave a place for the zero byte. "i64 -12" has 7 bytes: with room 5,
      // `out` gets the 4 bytes "i64 " and the zero, and the result is still 7.
      std::size_t n = std::min(text.size(), room - 1);
      std::memcpy(out, text.data(), n);
      out[n] = '\0';
    }
    // The full length without the zero byte, whatever was copied: a result of `room` or more means
    // the text was cut, and a call with a null `out` just measures it.
    return text.size();
  } catch (...) {
    return 0;
  }
}

void vek_value_free(vek_value* v) {
  // Takes the root that vek_classify or vek_classify_token handed out, and releases the whole tree
  // under it.
  if (v != nullptr) vek::detail::release(recordOf(v));
}

vek_status vek_error_status(const vek_error* err) { return err != nullptr ? err->status : VEK_OK; }

const char* vek_error_message(const vek_error* err) {
  // Not null even for a null error, so it can be printed as it is. The text belongs to the error
  // and ends with it.
  return err != nullptr ? err->message.c_str() : "";
}

size_t vek_error_offset(const vek_error* err) { return err != nullptr ? err->offset : 0; }

void vek_error_free(vek_error* err) { delete err; }

}  // extern "C"
