// The front end for programs that embed it: a source tokenized and a token
// classified in memory, with failures as values. Nothing here ends the
// process or writes to a stream; a result owns everything it holds and
// releases it itself. No call keeps state between calls, so several threads
// may tokenize and classify at once; an object that changes (a LineStream, a
// Document) is used by one thread at a time, separate ones on separate
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "global/error.hpp"
#include "global/export.hpp"
#include "global/types.hpp"

namespace vek {

// The status vek.h reports for a failure of this kind (a vek_status value:
// VEK_ERR_TYPE_NAME for BadTypeName, and so on), for a binding that speaks
// of both interfaces' failures alike.
VEK_API int statusCode(ErrorKind kind);

// The kind of no value: that of an empty ValueRef, and of an empty Value.
inline constexpr types kNoKind = static_cast<types>(~std::uint32_t{0});

// One node of a classified value, valid while the Value that holds it lives.
// An accessor of another kind than the node's gives 0 or empty. A reference
// may be empty (the root of a Value moved from or released, an element past
// an array's end or of a node that is no array): its kind is kNoKind and
// every accessor gives 0 or empty.
class VEK_API ValueRef {
 public:
  explicit ValueRef(literal record) : record_(record) {}

  // TI64, Tfloat, TChar, TArr or TVDef; kNoKind when empty.
  types kind() const;
  bool empty() const { return record_.arr == nullptr; }
  std::int64_t integer() const;  // TI64
  float decimal() const;         // Tfloat
  char character() const;        // TChar: the byte between the quotes
  std::size_t size() const;      // TArr: the number of elements
  // TArr: element i; empty when i >= size().
  ValueRef operator[](std::size_t i) const;
  std::string_view name() const;          // TVDef: the name, as the token wrote it
  std::optional<types> declared() const;  // TVDef: the declared type
  // The record, as giveType returns it; owned by the Value.
  literal record() const { return record_; }
  // The line vek-classify prints for the value, without its newline: "i64
  // 42", "vdef x:u32", "arr [char 'h', char 'i']"; empty when empty.
  // std::bad_alloc when the heap cannot hold it.
  std::string text() const;
  // The same line appended to `out`, for a caller that reuses its string.
  void appendText(std::string& out) const;

 private:
  literal record_;
};

// Owns a classified value and everything in it. Moves, never copies.
class VEK_API Value {
 public:
  explicit Value(literal owned) : record_(owned) {}  // takes over a record of giveType's
  Value(Value&& other) noexcept : record_(other.record_) { other.record_ = literal{}; }
  Value& operator=(Value&& other) noexcept;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value();

  ValueRef root() const { return ValueRef(record_); }
  types kind() const { return root().kind(); }
  // Hands the record to the caller, who releases it with freeLiteral.
  literal release();

 private:
  literal record_;
};

// A call's result: its value, or the error that stopped it.
template <class T>
class Result {
 public:
  explicit Result(T value) : value_(std::move(value)) {}
  explicit Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The value; std::bad_optional_access when not ok().
  const T& value() const { return value_.value(); }
  T& value() { return value_.value(); }
  // The error; std::bad_optional_access when ok().
  const Error& error() const { return error_.value(); }

 private:
  std::optional<T> value_;
  std::optional<Error> error_;
};

using Classification = Result<Value>;

// Classifies `token` by giveType's rules, on a private copy: the caller's
// bytes never change. The token ends at its first zero byte, if it has one.
// The value agrees with what giveType gives for a copy of the token, and
// the error with the message it prints before it ends the process.
VEK_API Classification classify(std::string_view token);

// The type names a definition ("name:type") may declare, in the order the
// recognisers try them: "i64", "i32", "u64", "u32", "char", "float". Views of
// static strings, each followed by a zero byte; nothing to release.
VEK_API std::span<const std::string_view> typeNames();

// The names of typeNames(), the nearest to `name` first: by edit distance
// (the fewest bytes inserted, deleted or replaced to turn one into the
// other), ties in the order of typeNames(). For a quick fix of a rejected
// type name; in time proportional to the name's length. The views are
// typeNames()'s; std::bad_alloc when the heap cannot hold the list.
VEK_API std::vector<std::string_view> nearestTypeNames(std::string_view name);

// Bytes [begin, end) of a token's text.
struct TextRange {
  std::size_t begin, end;
  bool operator==(const TextRange&) const = default;
};
// Where a definition's name and type name stand in a token.
struct DefinitionPlace {
  TextRange name, type;
  bool operator==(const DefinitionPlace&) const = default;
};

// Where a definition's parts stand in `token`, as the recognisers read a
// token that is no array: a closing quote cut when the token starts with a
// quote, the name is the first run of bytes other than a colon (colons
// before it skipped), and the type name the run after the colons that
// follow it, up to the next colon or the end: empty when nothing follows
// those colons, where a type name would go. Nothing when no colon follows a
// name, and for an array ("[" to "]", whose pieces are read apart). The
// token ends at its first zero byte, if it has one. Where the parts stand,
// not whether the type name is accepted: classify says that.
VEK_API std::optional<DefinitionPlace> definitionIn(std::string_view token);

// Where an expression stands in the source: the byte offsets of its first
// byte and one past its last, and the 1-based line and column (columns
// count bytes; a line ends at each newline) of its first and its last byte.
// In a rewritten string literal "[" comes from the opening quote, each
// "'c'" and the comma before it from the byte c, and "]" from the closing
// quote (from the literal's last byte when it is left open).
struct Span {
  std::size_t begin, end;
  std::size_t line, column, end_line, end_column;
  bool operator==(const Span&) const = default;
};

struct Expression {
  std::string_view text;  // a view into the Expressions that gave it
  Span span;
};

namespace detail {
class Listing;
class LineWindow;
}  // namespace detail

// The top-level expressions of a source, in order: the texts that the vek
// driver prints for the same bytes as sample.vek. Texts are views into
// buffers the object owns; spans are worked out when asked for (by index in
// time logarithmic in the source's length). Moves, never copies.
class VEK_API Expressions {
 public:
  VEK_HIDDEN explicit Expressions(detail::Listing listing);  // for the tokenizer
  Expressions(Expressions&&) noexcept;
  Expressions& operator=(Expressions&&) noexcept;
  ~Expressions();

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // Expression i's text; empty when i >= size().
  std::string_view text(std::size_t i) const;
  // Expression i's place in the source; all zeros when i >= size().
  Span span(std::size_t i) const;
  Expression operator[](std::size_t i) const { return {text(i), span(i)}; }

  // Where a walk through the expressions in order stands: the next entry
  // and where it starts in the rewritten text; then, the walk's own, the
  // part of the source it is in and the literal and the line it has
  // reached there.
  struct Cursor {
    std::int64_t entry = 0, first = 0;
    std::int64_t segment = -1;
    std::int64_t afterRewritten = 0, afterSource = 0, open = -1, at = 0, close = -1, closed = 0;
    std::int64_t line = 1, lineStart = 0, scanned = 0;
  };
  // The expression at `c`, and `c` moved past it; each step costs a
  // constant on average over a whole walk. Past the last expression (or at
  // a cursor this walk did not hand out), an empty text and a span of
  // zeros, and `c` is left as it was.
  Expression step(Cursor& c) const;

  // Copies the expressions from the one at `c` on into out[0, room) as the
  // vek driver prints them, each followed by a newline, and moves `c` past
  // what was copied; returns the bytes written: 0 once all are copied, and
  // never 0 before that when room >= 2. An expression longer than what is
  // left of the room goes on at the next call. In time proportional to the
  // bytes copied; a cursor moved by copyLines is for copyLines alone, and
  // at one it did not hand out nothing is copied and 0 returned.
  std::size_t copyLines(Cursor& c, char* out, std::size_t room) const;

  // A walk in order, spans and all, in time proportional to the source.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Expression;
    using difference_type = std::ptrdiff_t;
    using pointer = const Expression*;
    using reference = const Expression&;
    iterator() = default;
    iterator(const Expressions* owner, std::size_t i) : owner_(owner), i_(i) {
      if (i_ < owner_->size()) current_ = owner_->step(cursor_);
    }
    const Expression& operator*() const { return current_; }
    const Expression* operator->() const { return &current_; }
    iterator& operator++() {
      if (++i_ < owner_->size()) current_ = owner_->step(cursor_);
      return *this;
    }
    bool operator==(const iterator& other) const { return i_ == other.i_; }

   private:
    const Expressions* owner_ = nullptr;
    std::size_t i_ = 0;
    Cursor cursor_;
    Expression current_{};
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }

 private:
  friend class Document;
  std::unique_ptr<detail::Listing> listing_;
};

// Tokenizes source[0, size) as the vek driver does sample.vek: a zero byte
// ends the text, newlines and tabs become spaces, string literals are
// rewritten, and an unbalanced tail is dropped. The only error is NoMemory.
VEK_API Result<Expressions> tokenize(std::string_view source);

// The same for the file at `path`; a file that cannot be opened or read is
// an Io error naming the path and the system's reason, and a null path an
// Argument error, "a null path".
VEK_API Result<Expressions> tokenizeFile(const char* path);

// The same for what the open descriptor `fd` gives to its end (or its first
// zero byte); `fd` stays open. A read error is an Io error naming `name`.
VEK_API Result<Expressions> tokenizeDescriptor(int fd, const char* name);

// The tokens of a source, as an editor shows them. Tokens are separated by
// whitespace (space, tab, newline, carriage return) and parentheses, each
// parenthesis a token of its own. A double quote opens a string literal
// wherever it stands, as the rewriting finds it, and the literal runs to the
// next double quote (there are no escapes) or to the end of the text. A
// single quote, one byte other than a double quote, and a single quote make
// a character literal ("'''" is one). A "[" at a token's start opens an
// array literal, which runs to its matching "]", stepping over the literals
// inside it whole; a parenthesis outside those, or the end of the text,
// ends one left open. Any other token runs to a space, a parenthesis or a
// double quote, and is a literal candidate when it begins with a digit, "-",
// "." or a single quote, or holds a colon; the rest are names.
enum class TokenKind {
  Open,       // "("
  Close,      // ")"
  Name,       // no literal candidate
  String,     // a string literal, quotes included
  Character,  // a character literal
  Array,      // an array literal
  Literal,    // any other literal candidate (a number, a definition, or no kind at all)
};

struct Token {
  TokenKind kind;
  // Where the token stands: its source bytes [begin, end), with the lines
  // and columns of its first and last byte, as an expression's span.
  Span span;
  // The depth before the token: every parenthesis counts, inside literals
  // too, as the splitting of expressions counts it. It goes below 0 after a
  // ")" with no partner.
  std::int64_t depth;

  // Whether classifyToken gives it a value.
  bool candidate() const { return kind >= TokenKind::String; }
  // Whether it stands outside every expression (each of its bytes then an
  // expression of its own): any token but a parenthesis at depth 0.
  bool outside() const { return depth == 0 && kind != TokenKind::Open && kind != TokenKind::Close; }
};

// The tokens of source[0, size), up to its first zero byte, which ends the
// text, in order; in time linear in the source. The only error is NoMemory.
VEK_API Result<std::vector<Token>> tokensOf(std::string_view source);

// A candidate token's value, as classify gives it for the token's text as
// the rewriting leaves it (a string literal the array of character literals
// it becomes, a newline or a tab a space); what vek-classify prints for it.
// An error's offset is where the piece it quotes comes from in the source.
// A token that is no candidate, or lies outside the source, is an Argument
// error.
VEK_API Classification classifyToken(std::string_view source, const Token& token);

// What a writer should know of a source that the tools print without a word
// or die on, each placed in the source: a literal candidate the recognisers
// reject (an Error, with their message, at the piece it quotes or the whole
// token), the expression still open at the end of the text, which is dropped
// (a Warning at the parenthesis that opened it), a ")" with no partner,
// which starts an expression that runs on until the depth comes back (a
// Warning), a parenthesis inside a literal, which counts toward the depth
// (Information), and a token outside every expression, each of whose bytes
// is printed as an expression of its own (a Hint). The severities are
// numbered as the Language Server Protocol numbers them.
enum class Severity { Error = 1, Warning = 2, Information = 3, Hint = 4 };

struct Diagnostic {
  Severity severity;
  Span span;
  std::string message;
};

// The diagnostics of source[0, size), up to its first zero byte, in the
// order of the tokens they are about (the expression left open last). The
// only error is NoMemory.
VEK_API Result<std::vector<Diagnostic>> diagnose(std::string_view source);
// The same from the tokens tokensOf gave for this source, for a caller that
// holds them already.
VEK_API Result<std::vector<Diagnostic>> diagnose(std::string_view source,
                                                 const std::vector<Token>& tokens);

// The stable code of a diagnostic of this severity and message, for
// machines that sort or filter them: "vek/type-name" (a type name the
// recognisers reject), "vek/untyped" (a literal of no type),
// "vek/left-open", "vek/no-partner", "vek/paren-in-literal" and
// "vek/outside". A static string; empty for a message no diagnostic has.
VEK_API std::string_view codeOf(Severity severity, std::string_view message);
// Each kind of diagnostic: its code, its severity and what it is about, in
// one fixed order; the codes are those codeOf gives. Static storage.
struct DiagnosticKind {
  std::string_view code;
  Severity severity;
  std::string_view summary;
};
VEK_API std::span<const DiagnosticKind> diagnosticKinds();
inline std::string_view codeOf(const Diagnostic& d) { return codeOf(d.severity, d.message); }

// A diagnostic as a document or a stream keeps it: its message a view into
// the object that gave it, valid until the object's next edit or call.
struct DiagnosticRef {
  Severity severity;
  Span span;
  std::string_view message;
};
inline std::string_view codeOf(const DiagnosticRef& d) { return codeOf(d.severity, d.message); }

namespace detail {
class DiagnosticWindow;
}  // namespace detail

// How a DiagnosticStream places its spans: lines and columns in bytes, as
// every other span of the library does, or as the clients that count
// characters count them (SARIF logs, the Language Server Protocol): columns
// in UTF-16 code units or in code points, and lines ended at a newline and
// at a carriage return that no newline follows. In characters, a column is 1
// and the units of the characters before it on its line, and end_column is
// the column of the last unit of the span's last character, so that
// end_column + 1 is one past its end in every unit, as in bytes. Where the
// bytes are not UTF-8, each maximal subpart (the longest start of a valid
// sequence there, or a byte that starts none) is one character, U+FFFD, in
// one unit, as Unicode recommends and the WHATWG encoding standard's decoder
// reads it. begin and end are byte offsets in every unit.
enum class Columns { Bytes, Utf16, CodePoints };

// The diagnostics of a source given a piece at a time, exactly those diagnose
// gives for the whole of it, in the same order: each comes out once its
// token has been read (for the hint outside every expression, its run), the
// expression left open at the end after finish(). The stream keeps only the
// token still open, the run still going on and the diagnostics not yet taken
// out, so that a pipe or a source larger than memory costs little. One
// stream is for one thread at a time. Moves, never copies.
class VEK_API DiagnosticStream {
 public:
  DiagnosticStream();  // allocates nothing until the first piece
  // A stream that places its spans as `columns` says; allocates nothing either.
  explicit DiagnosticStream(Columns columns);
  DiagnosticStream(DiagnosticStream&&) noexcept;
  DiagnosticStream& operator=(DiagnosticStream&&) noexcept;
  ~DiagnosticStream();

  // Takes the next piece of the source; returns the bytes taken: all of
  // them, or those before a zero byte, which ends the text (after it, and
  // after finish(), nothing is taken). The only error is NoMemory, after
  // which the stream takes nothing more (what it gave out stays good).
  Result<std::size_t> feed(std::string_view piece);
  // The end of the source.
  void finish();
  // Whether the text has ended, by a zero byte, finish() or an error.
  bool ended() const;
  // The next diagnostic waiting, or false when none waits; its message is a
  // view into the stream, valid until its next call.
  bool next(DiagnosticRef& out);

 private:
  std::unique_ptr<detail::DiagnosticWindow> window_;
  bool stopped_ = false;  // by an error, or by finish() before any piece
  Columns columns_ = Columns::Bytes;
};

namespace detail {
struct DocumentState;
}  // namespace detail

// A source kept for an editor with what the front end knows of it: its
// expressions (as tokenize gives them), its tokens (as tokensOf gives them)
// and its diagnostics (as diagnose gives them). An edit scans again only
// the part of the source it touches: from a point before it where the scan
// stood as it stands now, to the first point after it where the new scan
// stands as the old one did there (a token starting where one started, at
// its depth, with no run outside every expression going on; and, for the
// expressions, the end of the part of the source that holds them, where
// nothing is open). An edit that opens a literal or a parenthesis may reach
// the end of the source, as the language has it. After every edit the
// three lists are exactly those of the whole new source, and lastChange()
// says exactly what changed in each. Used by one thread at a time. Moves,
// never copies.
class VEK_API Document {
 public:
  // A document of `source` (under 4 GiB, as its places are counted: a
  // larger one is an Argument error); otherwise the only error is NoMemory.
  static Result<Document> make(std::string_view source);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // How items [first, first + removed) of a list before an edit became
  // [first, first + added) after it; the others are unchanged. An item is
  // unchanged when it lies wholly before the edit with the same span, or
  // wholly after it with its span moved by the edit, and is the same in all
  // else (an expression's text; a token's kind and depth; a diagnostic's
  // severity and message). When removed and added are both nonzero, neither
  // the first nor the last item of the change is unchanged.
  struct Change {
    std::size_t first = 0, removed = 0, added = 0;
    bool operator==(const Change&) const = default;
  };
  struct Changes {
    Change expressions, tokens, diagnostics;
  };
  // Replaces source bytes [begin, end) with `replacement` and returns what
  // changed in the expressions (lastChange() has all three). begin > end,
  // end past the source, or a source of 4 GiB or more is an Argument error;
  // a failed edit (that, or NoMemory) leaves the document, and its last
  // change, as they were. In time proportional to the bytes scanned again,
  // not to the document.
  Result<Change> edit(std::size_t begin, std::size_t end, std::string_view replacement);
  // What the last successful edit changed in each list; after make(),
  // every item of each is added.
  const Changes& lastChange() const;

  // The expressions, valid until the next edit.
  const Expressions& expressions() const { return list_; }

  // The tokens: how many, token i (empty past the end), and the first that
  // ends after byte `offset` (tokenCount() when none), each in time
  // logarithmic in the source's length; tokens [from, from + n) copied into
  // out (n cut at the end), in time proportional to them; returns how many.
  std::size_t tokenCount() const;
  Token token(std::size_t i) const;
  std::size_t tokenAfter(std::size_t offset) const;
  // Where, in the list, the diagnostics that reach past byte `offset` start
  // (the expression left open aside): none before this index does, and a
  // few from it on may end before `offset`.
  std::size_t diagnosticAfter(std::size_t offset) const;
  std::size_t tokens(std::size_t from, std::size_t n, Token* out) const;
  // Token i's value, as classifyToken gives it for the whole source; a token
  // that is no candidate, or past the end, is an Argument error.
  Classification classifyToken(std::size_t i) const;

  // The diagnostics, in the order diagnose gives them: how many, diagnostic
  // i (empty past the end), and diagnostics [from, from + n) copied into out
  // likewise. Their messages are views into the document.
  std::size_t diagnosticCount() const;
  // How many of them have severity s.
  std::size_t diagnosticCount(Severity s) const;
  DiagnosticRef diagnostic(std::size_t i) const;
  std::size_t diagnostics(std::size_t from, std::size_t n, DiagnosticRef* out) const;
  // At most n of the diagnostics, the gravest first: the errors in the
  // order of the list, then the warnings, the information and the hints,
  // each in text order, into out; returns how many. For a reader who can
  // take only so many (diagnosticCount() less that is how many it misses).
  std::size_t gravest(std::size_t n, DiagnosticRef* out) const;

  // The source's lines, each ended by a newline (the last by the end of the
  // source, past a zero byte too): how many, where line l (from 1) starts
  // (the size past the last), and the line and column (from 1, in bytes) of
  // byte `offset` (of the end of the source past it), each in time
  // logarithmic in the source's length.
  struct Place {
    std::size_t line, column;
  };
  std::size_t lineCount() const;
  std::size_t lineStart(std::size_t line) const;
  Place placeOf(std::size_t offset) const;

  // The source's length in bytes, and bytes [begin, begin + n) of it copied
  // into out (n cut at the end); returns the bytes copied.
  std::size_t size() const;
  std::size_t copySource(std::size_t begin, std::size_t n, char* out) const;

 private:
  Document();
  Expressions list_;
  std::unique_ptr<detail::DocumentState> state_;
};

// The lines of a source given a piece at a time, as the vek driver prints
// them for the same bytes as sample.vek, each followed by a newline; for a
// source read from a pipe, or too large to be held. The stream keeps only
// the expression still open and the lines not yet copied out, so its memory
// is bounded by those, not by the source. One stream is for one thread at a
// time. Moves, never copies.
class VEK_API LineStream {
 public:
  LineStream();  // allocates nothing until the first piece
  // A stream that also works out where each expression stands, for next().
  static LineStream withSpans();
  LineStream(LineStream&&) noexcept;
  LineStream& operator=(LineStream&&) noexcept;
  ~LineStream();

  // Takes the next piece of the source; returns the bytes taken: all of
  // them, or those before a zero byte, which ends the text (after it, and
  // after finish(), pieces are not read and 0 is taken). The lines the piece
  // completes wait for copyLines; copying them out before the next piece
  // keeps the memory small. The only error is NoMemory, after which the
  // stream takes nothing more (the lines completed before it can still be
  // copied).
  Result<std::size_t> feed(std::string_view piece);
  // The end of the source: a string literal still open is closed, and the
  // expression still open, an unbalanced tail, is dropped.
  void finish();
  // Whether the text has ended, by a zero byte, finish() or an error.
  bool ended() const;

  // Copies the waiting lines into out[0, room) and returns the bytes
  // written: 0 when no line waits, and never 0 while one does if room >= 2.
  // A line longer than the room goes on at the next call. In time
  // proportional to the bytes copied.
  std::size_t copyLines(char* out, std::size_t room);
  // The next waiting expression, with its span in a stream made by
  // withSpans() (all zeros otherwise), or false when none waits. The text is
  // a view into the stream, valid until its next call. A stream is read by
  // copyLines or by next, not by both.
  bool next(Expression& out);

 private:
  std::unique_ptr<detail::LineWindow> window_;  // made by the first piece
  bool spans_ = false;
  bool stopped_ = false;  // by an error, or by finish() before any piece
};

}  // namespace vek
