/* The C interface from C11: every function of vek.h on values, errors and
 * wrong arguments. Exits 0 when every check holds, and names the first that
 * does not. */
#include <stdio.h>
#include <string.h>
#include <vek/vek.h>
#include <vek/version.h>

static int failures = 0;

/* Reports a failed check and goes on, so one run prints each failure; main turns the count into
   the exit status. */
static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "c_api_test: %s\n", what);
    ++failures;
  }
}

/* The blocks run in order and share `v`, `err` and `e`. Each is freed once used and set to null
   again where a later check needs to see whether a call wrote to it. */
int main(void) {
  /* Compares the library linked with the header compiled against. */
  check(strcmp(vek_version(), VEK_VERSION) == 0, "version");

  /* One element of each sort: integer, decimal, character, definition and an empty array. */
  const char token[] = "[12,2.5,'c',x:u64:,[]]";
  vek_value* v = NULL;
  vek_error* err = NULL;
  check(vek_classify(token, strlen(token), &v, &err) == VEK_OK, "array classifies");
  check(err == NULL, "no error on success");
  check(vek_value_kind(v) == VEK_KIND_ARRAY && vek_value_len(v) == 5, "an array of five");
  check(vek_value_i64(vek_value_at(v, 0)) == 12, "integer element");
  /* 2.5 is exact in binary, so comparing with == is sound. */
  check(vek_value_float(vek_value_at(v, 1)) == 2.5f, "decimal element");
  check(vek_value_char(vek_value_at(v, 2)) == 'c', "character element");
  check(strcmp(vek_value_name(vek_value_at(v, 3)), "x") == 0, "definition's name");
  check(vek_value_declared(vek_value_at(v, 3)) == VEK_KIND_U64, "definition's type");
  check(vek_value_len(vek_value_at(v, 4)) == 0, "empty array");
  /* The index equal to the length is the first one out of range, and gives null. */
  check(vek_value_at(v, 5) == NULL, "past the end");
  /* Another kind's accessors give 0 or null. */
  check(vek_value_i64(v) == 0 && vek_value_name(v) == NULL, "wrong kind");
  check(vek_value_kind(NULL) == VEK_KIND_NONE && vek_value_at(NULL, 0) == NULL, "null value");
  check(vek_value_declared(v) == VEK_KIND_NONE && vek_value_declared(NULL) == VEK_KIND_NONE,
        "no definition declares nothing");
  /* The caller's buffer must be left byte for byte as it was. */
  check(strcmp(token, "[12,2.5,'c',x:u64:,[]]") == 0, "token unchanged");
  /* Frees the array as a whole; the elements got from vek_value_at are not freed one by one. */
  vek_value_free(v);
  v = NULL;
  /* The kind of i32 is 0, so a zero from vek_value_declared is a real answer; VEK_KIND_NONE is
     what says that nothing is declared. */
  check(vek_classify("n:i32", 5, &v, NULL) == VEK_OK && vek_value_kind(v) == VEK_KIND_DEFINITION &&
            vek_value_declared(v) == VEK_KIND_I32,
        "a definition of i32 declares 0");
  vek_value_free(v);

  /* Null beforehand, so the check after the failing call can tell that no value was handed out. */
  v = NULL;
  check(vek_classify("x:int", 5, &v, &err) == VEK_ERR_TYPE_NAME, "bad type name");
  check(v == NULL, "no value on failure");
  check(err != NULL && vek_error_status(err) == VEK_ERR_TYPE_NAME, "error's status");
  check(err != NULL && strcmp(vek_error_message(err), "int is not a valid data type") == 0,
        "error's message");
  /* The offset points at the type name, not at the token: in "x:int" the `i` is byte 2. */
  check(err != NULL && vek_error_offset(err) == 2, "error's offset");
  vek_error_free(err);

  /* A null error pointer is allowed: the caller gets the status alone. */
  check(vek_classify("abc", 3, &v, NULL) == VEK_ERR_UNTYPED, "untyped, no detail asked");
  check(vek_classify(NULL, 1, &v, NULL) == VEK_ERR_ARGUMENT, "null token");
  check(vek_classify("1", 1, NULL, NULL) == VEK_ERR_ARGUMENT, "null result");
  /* Null with length 0 is an empty token and gives the integer 0, while null with length 1, above,
     is refused. */
  check(vek_classify(NULL, 0, &v, NULL) == VEK_OK && vek_value_i64(v) == 0, "empty token");
  vek_value_free(v);
  /* The length given is 3, but the text stops at the zero byte, so only "7" is read. */
  check(vek_classify("7\0x", 3, &v, NULL) == VEK_OK && vek_value_i64(v) == 7, "zero byte ends");
  vek_value_free(v);
  vek_value_free(NULL);
  vek_error_free(NULL);
  /* Every accessor of a null handle answers 0, null or its stated default. */
  check(vek_value_i64(NULL) == 0 && vek_value_float(NULL) == 0.0f && vek_value_char(NULL) == 0 &&
            vek_value_len(NULL) == 0 && vek_value_name(NULL) == NULL,
        "a null value's accessors");
  check(vek_error_status(NULL) == VEK_OK && strcmp(vek_error_message(NULL), "") == 0 &&
            vek_error_offset(NULL) == 0,
        "a null error's accessors");
  {
    /* Starts at 9 so that a zero afterwards proves the call wrote it; other outputs below start at
       9 for the same reason. */
    size_t len = 9;
    vek_span span = vek_expression_span(NULL, 0);
    check(vek_expressions_count(NULL) == 0 && vek_expression_text(NULL, 0, &len) == NULL &&
              len == 0 && span.begin == 0 && span.end == 0 && span.line == 0,
          "a null list's accessors");
  }

  const char source[] = "(a)\n(b \"c\")";
  vek_expressions* e = NULL;
  /* sizeof counts the literal's closing zero, so one is taken off: 11 bytes go in. */
  check(vek_tokenize(source, sizeof source - 1, &e, &err) == VEK_OK, "tokenize");
  /* The third is the separator: a single space stands between the two expressions. */
  check(vek_expressions_count(e) == 3, "three expressions");
  size_t len = 0;
  const char* text = vek_expression_text(e, 2, &len);
  /* The string "c" is written out as the array ['c'], so the text is nine bytes where the source
     has seven. */
  check(text != NULL && len == 9 && memcmp(text, "(b ['c'])", 9) == 0, "third text");
  vek_span span = vek_expression_span(e, 2);
  /* The second line begins at byte 4, and seven bytes later the end offset is 11, one past the
     last byte. The end column is the last byte's own, counted from 1, hence 7 and not 8. */
  check(span.begin == 4 && span.end == 11 && span.line == 2 && span.column == 1 &&
            span.end_line == 2 && span.end_column == 7,
        "third span");
  check(vek_expression_text(e, 3, &len) == NULL && len == 0, "text past the end");
  {
    /* In rooms of three bytes: the lines as the driver prints them. */
    char lines[32];
    /* The caller keeps the position between calls, starting from 0, and each call moves it on. A
       return of 0 ends the loop. */
    size_t position = 0, used = 0, n;
    while ((n = vek_expressions_copy_lines(e, &position, lines + used, 3)) > 0) used += n;
    /* Each expression is followed by a newline: 3 + 1, 1 + 1 and 9 + 1 bytes make 16, with the
       rooms of three cutting lines wherever they fall. */
    check(used == 16 && memcmp(lines, "(a)\n \n(b ['c'])\n", 16) == 0, "lines copied");
    check(vek_expressions_copy_lines(NULL, &position, lines, 3) == 0, "no list, no lines");
    /* A position it did not hand out copies nothing; a room past the
     * address space is a room to its end. */
    size_t wild[] = {(size_t)1 << 63, SIZE_MAX, 1000};
    for (size_t i = 0; i < sizeof wild / sizeof wild[0]; ++i) {
      /* Set again on each round, as the check also wants the position left as it was given. */
      position = wild[i];
      check(
          vek_expressions_copy_lines(e, &position, lines, sizeof lines) == 0 && position == wild[i],
          "a position not handed out");
    }
    size_t rooms[] = {(size_t)1 << 63, SIZE_MAX};
    for (size_t i = 0; i < 2; ++i) {
      position = 0;
      /* Only 16 bytes are there to copy, so the buffer of 32 is enough whatever room is claimed. */
      check(vek_expressions_copy_lines(e, &position, lines, rooms[i]) == 16, "a room past the end");
    }
  }
  check(vek_expression_span(e, 3).end == 0, "span past the end");
  vek_expressions_free(e);
  vek_expressions_free(NULL);

  {
    /* A source in pieces: an expression split across two, then a zero byte
     * that ends the text. */
    vek_line_stream* s = vek_line_stream_new();
    char lines[32];
    size_t taken = 9, used = 0, n;
    check(s != NULL, "stream made");
    /* The whole piece is taken although its second expression is still open; the stream keeps the
       rest of it for the next piece. */
    check(vek_line_stream_feed(s, "(a) (b", 6, &taken, NULL) == VEK_OK && taken == 6, "piece");
    /* Of five bytes only the `)` counts as taken: the stream stops before the zero byte, and "(c)"
       never enters it. */
    check(vek_line_stream_feed(s, ")\0(c)", 5, &taken, NULL) == VEK_OK && taken == 1,
          "piece up to its zero byte");
    check(vek_line_stream_ended(s) == 1, "ended by the zero byte");
    while ((n = vek_line_stream_copy_lines(s, lines + used, 3)) > 0) used += n;
    /* 3 + 1, 1 + 1 and 3 + 1 bytes; "(b)" comes out whole though it was fed in two pieces. */
    check(used == 10 && memcmp(lines, "(a)\n \n(b)\n", 10) == 0, "stream's lines");
    /* Feeding an ended stream is no error; a count of 0 taken is what tells the caller. */
    check(vek_line_stream_feed(s, "(d)", 3, &taken, NULL) == VEK_OK && taken == 0,
          "nothing taken after the end");
    /* A null piece with a length is refused even after the stream has ended. */
    check(vek_line_stream_feed(s, NULL, 1, &taken, &err) == VEK_ERR_ARGUMENT && err != NULL,
          "null piece");
    vek_error_free(err);
    err = NULL;
    vek_line_stream_free(s);
    check(vek_line_stream_feed(NULL, "x", 1, NULL, NULL) == VEK_ERR_ARGUMENT, "null stream");
    check(vek_line_stream_ended(NULL) == 0 && vek_line_stream_copy_lines(NULL, lines, 3) == 0,
          "null stream, no lines");
    vek_line_stream_finish(NULL);
    vek_line_stream_free(NULL);

    s = vek_line_stream_new();
    check(s != NULL && vek_line_stream_feed(s, "(a) (b)", 7, NULL, NULL) == VEK_OK, "piece");
    vek_line_stream_finish(s);
    /* Ten bytes are waiting, so they fit the buffer despite the room claimed. */
    check(vek_line_stream_copy_lines(s, lines, SIZE_MAX) == 10, "a stream's room past the end");
    vek_line_stream_free(s);

    /* Expressions one by one, with their spans. */
    s = vek_line_stream_new_spans();
    check(s != NULL && vek_line_stream_feed(s, "(a)\n(b", 6, NULL, NULL) == VEK_OK, "piece");
    const char* text = NULL;
    size_t len = 9;
    vek_span span;
    check(vek_line_stream_next(s, &text, &len, &span, NULL) == VEK_OK && len == 3 &&
              memcmp(text, "(a)", 3) == 0 && span.begin == 0 && span.end == 3 &&
              span.end_column == 3,
          "first expression");
    /* The newline of the source is handed out as a space, an expression of its own; length and
       span may be left out. */
    check(vek_line_stream_next(s, &text, NULL, NULL, NULL) == VEK_OK && text[0] == ' ', "space");
    /* VEK_OK with a null text means that nothing is ready yet, which is different from a failure. */
    check(vek_line_stream_next(s, &text, &len, &span, NULL) == VEK_OK && text == NULL && len == 0,
          "none waits while (b is open");
    check(vek_line_stream_feed(s, ")", 1, NULL, NULL) == VEK_OK, "closing piece");
    check(vek_line_stream_next(s, &text, &len, &span, NULL) == VEK_OK && len == 3 &&
              memcmp(text, "(b)", 3) == 0 && span.begin == 4 && span.line == 2 &&
              span.column == 1 && span.end_line == 2 && span.end_column == 3,
          "second expression, on line 2");
    /* The text pointer is the one output that must be given. */
    check(vek_line_stream_next(s, NULL, &len, &span, &err) == VEK_ERR_ARGUMENT && err != NULL,
          "null text");
    vek_error_free(err);
    err = NULL;
    check(vek_line_stream_next(NULL, &text, NULL, NULL, NULL) == VEK_ERR_ARGUMENT, "null stream");
    vek_line_stream_free(s);
  }

  {
    /* The tokens inside an expression, a candidate's value and its text. */
    const char source[] = "(x:int \"hi\")";
    vek_tokens* t = NULL;
    /* The four are `(`, `x:int`, `"hi"` and `)`; the space between is no token. */
    check(vek_tokens_new(source, sizeof source - 1, &t, NULL) == VEK_OK && vek_tokens_count(t) == 4,
          "four tokens");
    const vek_token* open = vek_tokens_at(t, 0);
    const vek_token* bad = vek_tokens_at(t, 1);
    const vek_token* text = vek_tokens_at(t, 2);
    /* The parenthesis has depth 0 and what it encloses depth 1. "hi" with its quotes is bytes 7 to
       10, so its last column, counted from 1, is 11. */
    check(open->kind == VEK_TOKEN_OPEN && open->depth == 0 && bad->kind == VEK_TOKEN_LITERAL &&
              bad->depth == 1 && bad->span.begin == 1 && bad->span.end == 6 &&
              text->kind == VEK_TOKEN_STRING && text->span.end_column == 11 &&
              vek_tokens_at(t, 3)->kind == VEK_TOKEN_CLOSE && vek_tokens_at(t, 4) == NULL,
          "their kinds, depths and spans");
    vek_value* v = NULL;
    /* The offset counts from the start of the source: the token begins at 1 and its type name two
       bytes further, at 3. Classified alone, the same text gives 2. */
    check(vek_classify_token(source, sizeof source - 1, bad, &v, &err) == VEK_ERR_TYPE_NAME &&
              v == NULL && vek_error_offset(err) == 3 &&
              strcmp(vek_error_message(err), "int is not a valid data type") == 0,
          "the wrong type name, where it stands in the source");
    vek_error_free(err);
    err = NULL;
    char line[64];
    /* The count returned, 24, leaves out the closing zero. */
    check(vek_classify_token(source, sizeof source - 1, text, &v, NULL) == VEK_OK &&
              vek_value_text(v, line, sizeof line) == 24 &&
              strcmp(line, "arr [char 'h', char 'i']") == 0,
          "the string's value, as vek-classify prints it");
    /* A room of 4 holds "arr" and its closing zero, while the return is still the full length. A
       null buffer with room 0 therefore measures the text. */
    check(vek_value_text(v, line, 4) == 24 && strcmp(line, "arr") == 0 &&
              vek_value_text(v, NULL, 0) == 24 && vek_value_text(NULL, line, 4) == 0,
          "the text cut to the room");
    vek_value_free(v);
    /* With the length cut to 3, the string's span, which begins at 7, lies outside the source. */
    check(vek_classify_token(source, sizeof source - 1, open, &v, NULL) == VEK_ERR_ARGUMENT &&
              vek_classify_token(source, 3, text, &v, NULL) == VEK_ERR_ARGUMENT &&
              vek_classify_token(source, 3, NULL, &v, NULL) == VEK_ERR_ARGUMENT,
          "no candidate, a token outside the source, no token");
    check(vek_tokens_new(NULL, 1, &t, NULL) == VEK_ERR_ARGUMENT && vek_tokens_count(NULL) == 0 &&
              vek_tokens_at(NULL, 0) == NULL,
          "null tokens");
    vek_tokens_free(t);
    vek_tokens_free(NULL);
  }

  {
    /* The diagnostics of a source, each with its message and span. */
    const char source[] = "(x:int) zz";
    vek_diagnostics* d = NULL;
    check(vek_diagnostics_new(source, sizeof source - 1, &d, NULL) == VEK_OK &&
              vek_diagnostics_count(d) == 2,
          "two diagnostics");
    const vek_diagnostic* bad = vek_diagnostics_at(d, 0);
    const vek_diagnostic* outside = vek_diagnostics_at(d, 1);
    /* The span covers `int` alone, bytes 3 to 5, not the whole `x:int`; column 4 is offset 3
       counted from 1. */
    check(bad->severity == VEK_SEVERITY_ERROR && bad->span.begin == 3 && bad->span.end == 6 &&
              bad->span.column == 4 && strcmp(bad->message, "int is not a valid data type") == 0,
          "the wrong type name");
    /* Text outside any expression is only a hint, and begins at `zz`, after the space. */
    check(outside->severity == VEK_SEVERITY_HINT && outside->span.begin == 8 &&
              vek_diagnostics_at(d, 2) == NULL,
          "what stands outside");
    check(strcmp(vek_diagnostic_code(bad), "vek/type-name") == 0 &&
              strcmp(vek_diagnostic_code(outside), "vek/outside") == 0 &&
              vek_diagnostic_code(NULL) == NULL,
          "the diagnostics' codes");
    vek_diagnostics_free(d);
    check(vek_diagnostics_new(NULL, 1, &d, NULL) == VEK_ERR_ARGUMENT &&
              vek_diagnostics_count(NULL) == 0 && vek_diagnostics_at(NULL, 0) == NULL,
          "null diagnostics");
    vek_diagnostics_free(NULL);
  }

  {
    /* A stream's columns in each unit, after a character of four bytes (two
     * UTF-16 units, one code point); a unit that is none is refused. */
    const char source[] = "(\xf0\x9f\x98\x80 x:int";
    const vek_columns units[] = {VEK_COLUMNS_BYTES, VEK_COLUMNS_UTF16, VEK_COLUMNS_CODE_POINTS};
    /* Column of `int` in each unit. Before it stand `(`, the four-byte character, a space, `x` and
       `:`, which make 8 bytes, 6 UTF-16 units or 5 code points; columns count from 1. */
    const size_t column[] = {9, 7, 6};
    for (int i = 0; i < 3; ++i) {
      vek_diagnostic_stream* s = vek_diagnostic_stream_new_columns(units[i]);
      vek_diagnostic d;
      check(s != NULL &&
                vek_diagnostic_stream_feed(s, source, sizeof source - 1, NULL, NULL) == VEK_OK,
            "a stream in a unit");
      /* The expression is never closed, so the stream is told that the source ends here before its
         diagnostics are read. */
      vek_diagnostic_stream_finish(s);
      /* Only the columns follow the unit: begin and end stay byte offsets. The end column is that
         of the last of three letters, hence + 2. */
      check(vek_diagnostic_stream_next(s, &d) == 1 && d.span.begin == 8 && d.span.end == 11 &&
                d.span.column == column[i] && d.span.end_column == column[i] + 2,
            "the columns in the unit");
      vek_diagnostic_stream_free(s);
    }
    check(vek_diagnostic_stream_new_columns((vek_columns)3) == NULL, "no such unit");
  }

  {
    /* A document: an edit that closes an expression, one that is refused and
     * leaves it as it was, and its list, owned by the document. */
    vek_document* d = NULL;
    size_t first = 9, removed = 9, added = 9;
    char copy[16];
    check(vek_document_new("(a) (b", 6, &d, NULL) == VEK_OK && d != NULL, "document made");
    /* The open `(b` is not in the list until it is closed. */
    check(vek_expressions_count(vek_document_expressions(d)) == 2, "(a) and a space");
    /* An empty range, 6 to 6, inserts without removing anything. */
    check(vek_document_edit(d, 6, 6, ")", 1, &first, &removed, &added, NULL) == VEK_OK,
          "edit at the end");
    /* The expressions added run up to the end of the list, so the first one plus their number is
       the new count. */
    check(first + added == vek_expressions_count(vek_document_expressions(d)) && added >= 1,
          "the change reaches the new expression");
    {
      size_t len = 0;
      const char* text = vek_expression_text(vek_document_expressions(d), 2, &len);
      check(text != NULL && len == 3 && memcmp(text, "(b)", 3) == 0, "the closed expression");
    }
    check(vek_document_edit(d, 3, 2, "", 0, NULL, NULL, NULL, &err) == VEK_ERR_ARGUMENT &&
              err != NULL && vek_error_status(err) == VEK_ERR_ARGUMENT &&
              vek_error_offset(err) == 0,
          "begin past end refused");
    vek_error_free(err);
    err = NULL;
    /* The source is seven bytes long by now, so an end of 8 is one too far. */
    check(vek_document_edit(d, 0, 8, "", 0, NULL, NULL, NULL, NULL) == VEK_ERR_ARGUMENT,
          "end past the source refused");
    check(vek_document_edit(d, 0, 0, NULL, 1, NULL, NULL, NULL, NULL) == VEK_ERR_ARGUMENT,
          "null replacement refused");
    /* All three refused edits must have left the seven bytes alone. The room of 16 is more than
       there is, and the return is what was copied. */
    check(vek_document_size(d) == 7 && vek_document_copy_source(d, 0, sizeof copy, copy) == 7 &&
              memcmp(copy, "(a) (b)", 7) == 0,
          "the source as it was");
    check(vek_document_copy_source(d, 4, sizeof copy, copy) == 3 && memcmp(copy, "(b)", 3) == 0 &&
              vek_document_copy_source(d, 9, 1, copy) == 0,
          "the source from its middle, and past its end");
    check(vek_document_edit(NULL, 0, 0, "", 0, NULL, NULL, NULL, NULL) == VEK_ERR_ARGUMENT,
          "null document");
    check(vek_document_expressions(NULL) == NULL && vek_document_size(NULL) == 0, "null document");
    /* The refused call must leave `d` as it was: the checks below still read the same document. */
    check(vek_document_new(NULL, 1, &d, NULL) == VEK_ERR_ARGUMENT, "null source");
    /* The document's list is the document's: freeing it is nothing. */
    vek_expressions_free((vek_expressions*)vek_document_expressions(d));
    check(vek_expressions_count(vek_document_expressions(d)) == 3, "the list outlives a free");
    vek_document_free(d);
    vek_document_free(NULL);
  }

  {
    /* The type names, the nearest first, and where a token's definition stands. */
    size_t count = 0;
    const char* const* names = vek_type_names(&count);
    const char* expected[] = {"i64", "i32", "u64", "u32", "char", "float"};
    /* The same array comes back on each call, and the count may be left out. */
    int same = count == 6 && names != NULL && vek_type_names(NULL) == names;
    /* `same` guards the loop, so neither a null array nor one longer than `expected` is read. */
    for (size_t i = 0; same && i < count; ++i) same = strcmp(names[i], expected[i]) == 0;
    check(same, "the type names, in the recognisers' order");
    const char* nearest[3] = {NULL, NULL, NULL};
    /* The return is the number of all the names, 6, not of those written. The third slot stays
       null because the room is 2, and the names are the very pointers of vek_type_names, so they
       compare by address. */
    check(vek_nearest_type_names("I64", 3, nearest, 2) == 6 && nearest[0] == names[0] &&
              nearest[1] == names[2] && nearest[2] == NULL,
          "the nearest type names, as many as there is room for");
    /* Null output is accepted only with room 0, and a null name only with length 0, where it is an
       empty name. */
    check(vek_nearest_type_names("x", 1, NULL, 0) == 6 &&
              vek_nearest_type_names(NULL, 1, nearest, 3) == 0 &&
              vek_nearest_type_names("x", 1, NULL, 1) == 0 &&
              vek_nearest_type_names(NULL, 0, nearest, 1) == 6 && nearest[0] == names[0],
          "nearest type names, null arguments");
    vek_text_range name = {9, 9}, type = {9, 9};
    /* Leading and doubled colons are passed over: the name is byte 2, the type bytes 5 and 6,
       ending at the next colon. `i6` is no valid type, yet its place is still given. */
    check(vek_definition_in("::x::i6:z", 9, &name, &type) == 1 && name.begin == 2 &&
              name.end == 3 && type.begin == 5 && type.end == 7,
          "a token's definition");
    /* With nothing after the colon the type is an empty range at the end, 2 to 2, and this still
       counts as a definition; without a name before the colon there is none. */
    check(vek_definition_in("x:", 2, NULL, &type) == 1 && type.begin == 2 && type.end == 2 &&
              vek_definition_in(":x", 2, &name, &type) == 0 &&
              vek_definition_in(NULL, 1, &name, &type) == 0,
          "no definition, or no type name yet");
  }

  /* The list was freed above, so the pointer is cleared for the check that a failure hands out
     none. */
  e = NULL;
  check(vek_tokenize_file("/nonexistent/sample.vek", &e, &err) == VEK_ERR_IO, "missing file");
  check(e == NULL, "no list on failure");
  /* The path comes first, then the system's own wording for a file that does not exist. */
  check(err != NULL && strcmp(vek_error_message(err),
                              "/nonexistent/sample.vek: No such file or directory") == 0,
        "missing file's message");
  vek_error_free(err);
  check(vek_tokenize(NULL, 2, &e, NULL) == VEK_ERR_ARGUMENT, "null source");
  check(vek_tokenize_file(NULL, &e, &err) == VEK_ERR_ARGUMENT && err != NULL &&
            strcmp(vek_error_message(err), "a null path") == 0,
        "null path, the same error as in C++");
  vek_error_free(err);
  /* Returns 1 and not the count, as a POSIX exit status keeps only eight bits and 256 failures
     would read as 0. */
  return failures == 0 ? 0 : 1;
}
