/* vek.h: the front end's C interface, for C and for any language that calls C.
 *
 * Handles are opaque. Each kind is released by its own _free function, which
 * takes a null handle as well; what a function returns through a pointer
 * argument belongs to the caller from then on. No function ends the
 * process, writes to a stream or lets an exception through. Several threads
 * may call at once, each on its own handles: a line stream or a document
 * keeps its state between calls and is used by one thread at a time; every
 * other call keeps nothing. */
#ifndef VEK_H
#define VEK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vek_error vek_error;             /* opaque; vek_error_free */
typedef struct vek_expressions vek_expressions; /* opaque; vek_expressions_free */
typedef struct vek_value vek_value;             /* opaque; vek_value_free frees a whole tree */
typedef struct vek_line_stream vek_line_stream; /* opaque; vek_line_stream_free */
typedef struct vek_document vek_document;       /* opaque; vek_document_free */
typedef enum vek_status {
  VEK_OK = 0,
  VEK_ERR_IO,
  VEK_ERR_TYPE_NAME,
  VEK_ERR_UNTYPED,
  VEK_ERR_NOMEM,
  VEK_ERR_ARGUMENT
} vek_status;

/* Where an expression stands in the source: byte offsets of its first byte
 * and one past its last; 1-based lines and columns (in bytes) of its first
 * and last byte. */
typedef struct vek_span {
  size_t begin, end;
  size_t line, column, end_line, end_column;
} vek_span;

/* "MAJOR.MINOR.PATCH", a static string. */
const char *vek_version(void);

/* Tokenizes source[0, len) as the vek driver does sample.vek (a zero byte
 * ends the text). On VEK_OK, *out is a new list owned by the caller;
 * otherwise *out is not touched and, when err is not null, *err is a new
 * error owned by the caller. A null source with a nonzero len, or a null
 * out, is VEK_ERR_ARGUMENT. */
vek_status vek_tokenize(const char *source, size_t len, vek_expressions **out, vek_error **err);
/* The same for the file at path; one that cannot be opened or read is
 * VEK_ERR_IO, with the message "PATH: the system's reason"; a null path is
 * VEK_ERR_ARGUMENT, "a null path", as in C++. */
vek_status vek_tokenize_file(const char *path, vek_expressions **out, vek_error **err);
size_t vek_expressions_count(const vek_expressions *e);
/* Expression i's text, owned by the list and not NUL-terminated; its length
 * in *len (when len is not null). Null, and a length of 0, past the end. */
const char *vek_expression_text(const vek_expressions *e, size_t i, size_t *len);
/* Expression i's span, worked out in time logarithmic in the source's
 * length; all zeros past the end. */
vek_span vek_expression_span(const vek_expressions *e, size_t i);
/* Copies the expressions as the vek driver prints them, each followed by a
 * newline, into out[0, room), going on from *position (0 to start; only
 * this function moves it). Returns the bytes written: 0 once all are
 * copied, and never 0 before that when room >= 2. A long expression goes on
 * at the next call. */
size_t vek_expressions_copy_lines(const vek_expressions *e, size_t *position, char *out,
                                  size_t room);
void vek_expressions_free(vek_expressions *e);

/* The lines of a source given a piece at a time, as the vek driver prints
 * them, each followed by a newline; the stream keeps only the expression
 * still open and the lines not yet copied out. A new stream, owned by the
 * caller, or null when memory runs out. */
vek_line_stream *vek_line_stream_new(void);
/* The same, for a stream that also works out where each expression stands,
 * for vek_line_stream_next. */
vek_line_stream *vek_line_stream_new_spans(void);
/* Takes piece[0, len), the next piece of the source, up to a zero byte,
 * which ends the text (after it, and after vek_line_stream_finish, nothing
 * is taken); the bytes taken in *taken, when taken is not null. The lines
 * it completes wait for vek_line_stream_copy_lines. VEK_ERR_NOMEM, reported
 * through err as by vek_tokenize, ends the stream (the lines completed
 * before it can still be copied); a null stream, or a null piece with a
 * nonzero len, is VEK_ERR_ARGUMENT. */
vek_status vek_line_stream_feed(vek_line_stream *s, const char *piece, size_t len, size_t *taken,
                                vek_error **err);
/* The end of the source: a string literal still open is closed, and an
 * unbalanced tail is dropped. */
void vek_line_stream_finish(vek_line_stream *s);
/* 1 once the text has ended (by a zero byte, finish or an error), else 0. */
int vek_line_stream_ended(const vek_line_stream *s);
/* Copies the waiting lines into out[0, room); returns the bytes written: 0
 * when no line waits, and never 0 while one does if room >= 2. */
size_t vek_line_stream_copy_lines(vek_line_stream *s, char *out, size_t room);
/* The next waiting expression: on VEK_OK, its text in *text (owned by the
 * stream, not NUL-terminated, valid until the next call on the stream), its
 * length in *len and its span in *span (all zeros in a stream not made by
 * vek_line_stream_new_spans); a null *text when none waits. len and span
 * may be null; a null stream or text is VEK_ERR_ARGUMENT. A stream is read
 * by vek_line_stream_copy_lines or by this, not by both. */
vek_status vek_line_stream_next(vek_line_stream *s, const char **text, size_t *len, vek_span *span,
                                vek_error **err);
void vek_line_stream_free(vek_line_stream *s);

/* The tokens of a source, as an editor shows them, by the rule of
 * vek::tokensOf in vek.hpp: separated by whitespace (space, tab, newline,
 * carriage return) and parentheses; a string literal from a double quote to
 * the next (no escapes), a character literal, an array literal from "[" to
 * its matching "]", each one token; any other token a literal candidate when
 * it begins with a digit, "-", "." or a single quote or holds a colon, else
 * a name. A candidate is a token of kind VEK_TOKEN_STRING or after. */
typedef enum vek_token_kind {
  VEK_TOKEN_OPEN,      /* "(" */
  VEK_TOKEN_CLOSE,     /* ")" */
  VEK_TOKEN_NAME,      /* no literal candidate */
  VEK_TOKEN_STRING,    /* a string literal, quotes included */
  VEK_TOKEN_CHARACTER, /* a character literal */
  VEK_TOKEN_ARRAY,     /* an array literal */
  VEK_TOKEN_LITERAL    /* any other candidate */
} vek_token_kind;

/* A token: its kind, the depth before it (every parenthesis counts, inside
 * literals too; below 0 after a ")" with no partner; a token other than a
 * parenthesis at depth 0 stands outside every expression), and its span. */
typedef struct vek_token {
  vek_token_kind kind;
  int64_t depth;
  vek_span span;
} vek_token;

typedef struct vek_tokens vek_tokens; /* opaque; vek_tokens_free */

/* The tokens of source[0, len), up to its first zero byte: on VEK_OK, a new
 * list owned by the caller in *out. A null source with a nonzero len, or a
 * null out, is VEK_ERR_ARGUMENT; otherwise the only error is VEK_ERR_NOMEM.
 * Errors are reported as by vek_tokenize. */
vek_status vek_tokens_new(const char *source, size_t len, vek_tokens **out, vek_error **err);
size_t vek_tokens_count(const vek_tokens *t);
/* Token i, owned by the list; null past the end. */
const vek_token *vek_tokens_at(const vek_tokens *t, size_t i);
/* Tokens [from, from + n) copied into out (n cut at the end); returns how many. */
size_t vek_tokens_copy(const vek_tokens *t, size_t from, size_t n, vek_token *out);
void vek_tokens_free(vek_tokens *t);

/* A candidate token's value, as vek_classify gives it for the token's text
 * in source[0, len) as the rewriting leaves it (a string literal the array
 * of character literals it becomes; a newline or a tab a space). On an
 * error, its offset is where the piece its message quotes comes from in the
 * source. A token that is no candidate or lies outside the source, a null
 * source with a nonzero len, a null token or a null out is
 * VEK_ERR_ARGUMENT. */
vek_status vek_classify_token(const char *source, size_t len, const vek_token *token,
                              vek_value **out, vek_error **err);

/* The diagnostics of a source, as vek::diagnose in vek.hpp gives them: each
 * rejected literal candidate (VEK_SEVERITY_ERROR, with the recognisers'
 * message), the expression left open at the end and a ")" with no partner
 * (warnings), a parenthesis inside a literal (information), a token outside
 * every expression (a hint), each with its span. */
typedef enum vek_severity {
  VEK_SEVERITY_ERROR = 1,
  VEK_SEVERITY_WARNING = 2,
  VEK_SEVERITY_INFORMATION = 3,
  VEK_SEVERITY_HINT = 4
} vek_severity;

typedef struct vek_diagnostic {
  vek_severity severity;
  vek_span span;
  const char *message; /* NUL-terminated, owned by the list */
} vek_diagnostic;

typedef struct vek_diagnostics vek_diagnostics; /* opaque; vek_diagnostics_free */
/* The diagnostic's stable code, as vek::codeOf gives it ("vek/type-name",
 * "vek/untyped", "vek/left-open", "vek/no-partner", "vek/paren-in-literal",
 * "vek/outside"): a static string, "" for a message no diagnostic has,
 * null for a null d. */
const char *vek_diagnostic_code(const vek_diagnostic *d);

/* The diagnostics of source[0, len), up to its first zero byte: on VEK_OK,
 * a new list owned by the caller in *out. Arguments and errors as for
 * vek_tokens_new. */
vek_status vek_diagnostics_new(const char *source, size_t len, vek_diagnostics **out,
                               vek_error **err);
size_t vek_diagnostics_count(const vek_diagnostics *d);
/* The diagnostics of a source given a piece at a time, exactly those of
 * vek_diagnostics_new for the whole of it, as vek::DiagnosticStream in
 * vek.hpp: each comes out once its token (for the hint outside every
 * expression, its run) has been read, the expression left open after
 * vek_diagnostic_stream_finish. The stream keeps only what is still open. A
 * new stream, owned by the caller, or null when memory runs out. */
typedef struct vek_diagnostic_stream vek_diagnostic_stream; /* opaque; vek_diagnostic_stream_free */
vek_diagnostic_stream *vek_diagnostic_stream_new(void);
/* How a stream places its spans, as vek::Columns in vek.hpp: lines and
 * columns in bytes (as vek_diagnostic_stream_new does), or columns in UTF-16
 * code units or in code points with lines ended at a newline and at a
 * carriage return that no newline follows; in characters end_column is the
 * column of the last unit of the span's last character, and where the bytes
 * are not UTF-8 each maximal subpart is one character (U+FFFD) of one unit. */
typedef enum vek_columns {
  VEK_COLUMNS_BYTES = 0,
  VEK_COLUMNS_UTF16 = 1,
  VEK_COLUMNS_CODE_POINTS = 2
} vek_columns;
/* A new stream whose columns count `columns`, owned by the caller; null when
 * memory runs out or columns is none of the above. */
vek_diagnostic_stream *vek_diagnostic_stream_new_columns(vek_columns columns);
/* Takes piece[0, len) up to a zero byte, which ends the text; the bytes
 * taken in *taken, when taken is not null. VEK_ERR_NOMEM, reported through
 * err as by vek_tokenize, ends the stream; a null stream, or a null piece
 * with a nonzero len, is VEK_ERR_ARGUMENT. */
vek_status vek_diagnostic_stream_feed(vek_diagnostic_stream *s, const char *piece, size_t len,
                                      size_t *taken, vek_error **err);
/* The end of the source. */
void vek_diagnostic_stream_finish(vek_diagnostic_stream *s);
/* 1 and the next waiting diagnostic in *out (its message owned by the
 * stream, valid until its next call), or 0 when none waits or a pointer is
 * null. */
int vek_diagnostic_stream_next(vek_diagnostic_stream *s, vek_diagnostic *out);
void vek_diagnostic_stream_free(vek_diagnostic_stream *s);
/* Diagnostic i, owned by the list; null past the end. */
const vek_diagnostic *vek_diagnostics_at(const vek_diagnostics *d, size_t i);
/* Diagnostics [from, from + n) copied into out (n cut at the end); returns how many. Their messages
   are owned by the list (a document's valid until its next edit). */
size_t vek_diagnostics_copy(const vek_diagnostics *d, size_t from, size_t n, vek_diagnostic *out);
void vek_diagnostics_free(vek_diagnostics *d);

/* A source kept for an editor with its expressions, its tokens and its
 * diagnostics: an edit scans again only what it touches (from a point before
 * it where the scan stood as it stands now to the first point after it where
 * the new scan stands as the old one did there; an edit that opens a literal
 * or a parenthesis may reach the end), as vek::Document in vek.hpp. After
 * every edit the three lists are exactly what vek_tokenize, vek_tokens_new
 * and vek_diagnostics_new give for the whole new source. Used by one thread
 * at a time. */
/* A new document of source[0, len), owned by the caller, in *out. A null
 * source with a nonzero len, a null out or a source of 4 GiB or more is
 * VEK_ERR_ARGUMENT; otherwise the only error is VEK_ERR_NOMEM. Errors are
 * reported as by vek_tokenize. */
/* The document's declarations keep their published layout. */
/* clang-format off */
vek_status vek_document_new(const char *source, size_t len, vek_document **out, vek_error **err);
/* Replaces source bytes [begin, end) with replacement[0, len). Expressions [first, first + removed)
   of the old list are now [first, first + added) of the new; the others are unchanged, their spans moved. */
vek_status vek_document_edit(vek_document *d, size_t begin, size_t end, const char *replacement, size_t len,
                             size_t *first, size_t *removed, size_t *added, vek_error **err);
/* begin > end, end past the source's length, a null document, a null
 * replacement with a nonzero len or a source of 4 GiB or more is
 * VEK_ERR_ARGUMENT; a failed edit (that, or VEK_ERR_NOMEM) leaves the
 * document, and its last change, as they were. first, removed and added
 * (which are vek_document_last_change(d).expressions) may each be null. The
 * cost of an edit is proportional to the bytes scanned again, not to the
 * document. */
const vek_expressions *vek_document_expressions(const vek_document *d); /* owned by the document, valid until the next edit */
/* Items [first, first + removed) of a list before the last edit are items [first, first + added) of it now;
   the others are unchanged, their spans moved. An item is unchanged when it lies wholly before the edit with
   the same span, or wholly after it with its span moved, and is the same in all else; when removed and added
   are both nonzero, neither the first nor the last item of the change is unchanged. */
typedef struct vek_change { size_t first, removed, added; } vek_change;
typedef struct vek_document_change { vek_change expressions, tokens, diagnostics; } vek_document_change;
/* What the last successful edit changed in each list; after vek_document_new, every item of each is added.
   All zeros for a null document. */
vek_document_change vek_document_last_change(const vek_document *d);
/* The document's tokens and diagnostics, read with vek_tokens_count and _at, vek_diagnostics_count and _at:
   the pointers _at gives for them are valid until the next call on the document (each item is made when
   asked for), and vek_tokens_free and vek_diagnostics_free on them do nothing. Null for a null document. */
const vek_tokens *vek_document_tokens(const vek_document *d);           /* owned by the document, valid until the next edit */
const vek_diagnostics *vek_document_diagnostics(const vek_document *d); /* owned by the document, valid until the next edit */
/* Where, in the document's tokens, the first that ends after byte offset stands (the count when none does), and
   where, in its diagnostics, those that reach past byte offset start (none before that index does, the expression
   left open aside; a few after it may end before offset); 0 for a null document. */
size_t vek_document_token_after(const vek_document *d, size_t offset);
size_t vek_document_diagnostic_after(const vek_document *d, size_t offset);
/* At most n of the document's diagnostics, the gravest first (the errors in text order, then the warnings, the
   information and the hints), into out[0, n); returns how many. Their messages are the document's, valid until its
   next edit. */
size_t vek_document_gravest(const vek_document *d, size_t n, vek_diagnostic *out);
/* How many of the document's diagnostics have severity s; 0 for a null document or another s. */
size_t vek_document_severity_count(const vek_document *d, vek_severity s);
/* The source's lines, each ended by a newline: how many, where line (from 1) starts (the size past the last), and the
   line and column (from 1, in bytes) of byte offset into *line and *column (either may be null). 0 for a null
   document. */
size_t vek_document_line_count(const vek_document *d);
size_t vek_document_line_start(const vek_document *d, size_t line);
void vek_document_place(const vek_document *d, size_t offset, size_t *line, size_t *column);
/* The source's length, and bytes [begin, begin + n) of it copied into out (n
 * cut at the end); returns the bytes copied. 0 for a null document. */
size_t vek_document_size(const vek_document *d);
size_t vek_document_copy_source(const vek_document *d, size_t begin, size_t n, char *out);
void vek_document_free(vek_document *d);
/* clang-format on */

/* Classifies the token token[0, len) (it ends at its first zero byte, if it
 * has one) by the language's rules, on a private copy: the caller's bytes
 * never change. On VEK_OK, *out is a new value tree owned by the caller;
 * otherwise *out is not touched and, when err is not null, *err is a new
 * error owned by the caller. A null token with a nonzero len, or a null
 * out, is VEK_ERR_ARGUMENT. */
vek_status vek_classify(const char *token, size_t len, vek_value **out, vek_error **err);

/* The type names a definition ("name:type") may declare, in the order the
 * recognisers try them ("i64", "i32", "u64", "u32", "char", "float"): a
 * static array of static NUL-terminated strings, never freed; its length in
 * *count, when count is not null. */
const char *const *vek_type_names(size_t *count);
/* The same names, the nearest to name[0, len) first, as vek::nearestTypeNames
 * ranks them (by edit distance over bytes, ties in the order of
 * vek_type_names): the first min(room, their count) written into out, each
 * a string of vek_type_names. Returns how many names there are, whatever
 * room is; 0, writing nothing, for a null name with a nonzero len, or a
 * null out with a nonzero room. */
size_t vek_nearest_type_names(const char *name, size_t len, const char **out, size_t room);
/* Bytes [begin, end) of a text. */
typedef struct vek_text_range {
  size_t begin, end;
} vek_text_range;
/* Where a definition's name and type name stand in token[0, len), as
 * vek::definitionIn gives them: 1, with each in *name and *type (when not
 * null); 0 when no colon follows a name, for an array, or for a null token
 * with a nonzero len. */
int vek_definition_in(const char *token, size_t len, vek_text_range *name, vek_text_range *type);

/* The kinds of value, equal to the `types` tags; VEK_KIND_NONE is the kind
 * of no value. A classified token is VEK_KIND_I64, _FLOAT, _CHAR, _ARRAY or
 * _DEFINITION; a definition declares one of the first six. */
typedef enum vek_kind {
  VEK_KIND_NONE = -1,
  VEK_KIND_I32 = 0,
  VEK_KIND_I64 = 1,
  VEK_KIND_U32 = 2,
  VEK_KIND_U64 = 3,
  VEK_KIND_CHAR = 4,
  VEK_KIND_FLOAT = 5,
  VEK_KIND_ARRAY = 6,
  VEK_KIND_DEFINITION = 7
} vek_kind;

/* A value's kind, as a vek_kind: VEK_KIND_NONE for a null value. Every
 * accessor takes any value of the tree, and gives 0 or null for a value of
 * another kind (or a null value), except vek_value_declared, whose 0 is a
 * kind. */
int vek_value_kind(const vek_value *v);
int64_t vek_value_i64(const vek_value *v);
float vek_value_float(const vek_value *v);
int vek_value_char(const vek_value *v);                      /* the byte as a signed 8-bit value */
size_t vek_value_len(const vek_value *v);                    /* elements of an array */
const vek_value *vek_value_at(const vek_value *v, size_t i); /* element i; null past the end;
                                                                owned by the tree */
const char *vek_value_name(const vek_value *v);              /* a definition's name, NUL-terminated;
                                                                owned by the tree */
/* A definition's declared kind, a vek_kind; -1 (VEK_KIND_NONE) for a value
 * that is no definition, or a null value. */
int vek_value_declared(const vek_value *v);
/* The line the vek-classify tool prints for v, without its newline ("i64
 * 42", "arr [char 'h', char 'i']"), as snprintf writes: at most room - 1
 * bytes and a zero byte into out (nothing when room is 0); returns the
 * text's whole length, so that a room of that plus one holds it. 0 for a
 * null value, or when memory runs out. */
size_t vek_value_text(const vek_value *v, char *out, size_t room);
/* Releases a tree from vek_classify, and everything in it. Only roots. */
void vek_value_free(vek_value *v);

vek_status vek_error_status(const vek_error *err);
/* NUL-terminated, owned by the error: for a classification, what the
 * command-line tool prints before it gives up, without its newline. */
const char *vek_error_message(const vek_error *err);
/* Where the text the message quotes starts in the token, in bytes. */
size_t vek_error_offset(const vek_error *err);
void vek_error_free(vek_error *err);

#ifdef __cplusplus
}
#endif

#endif /* VEK_H */
