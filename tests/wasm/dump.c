/* What the C interface makes of a source, written out whole, for the
 * comparison of the native library with its WebAssembly module: agree.js
 * writes the same text through the module and compares the two byte for
 * byte.
 *   wasm_dump SOURCE [EDITS]
 * EDITS holds edits to make to the source as a document, each a line
 * "BEGIN END LENGTH" and then LENGTH bytes of replacement; after each, the
 * document's expressions, tokens and diagnostics are written. The format of
 * the dump is agree.js's (dumpOf), line for line. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vek/vek.h"

static char *slurp(const char *path, size_t *len) {
  FILE *f = fopen(path, "rb");
  if (f == NULL) return NULL;
  size_t room = 1 << 16, n = 0;
  char *data = malloc(room);
  for (;;) {
    if (data == NULL) break;
    n += fread(data + n, 1, room - 1 - n, f);
    if (n < room - 1) break;
    room *= 2;
    char *grown = realloc(data, room);
    if (grown == NULL) free(data);
    data = grown;
  }
  fclose(f);
  if (data != NULL) data[n] = '\0'; /* for sscanf */
  *len = n;
  return data;
}

static void bytes(const char *p, size_t n) {
  printf("%zu\n", n);
  fwrite(p, 1, n, stdout);
  putchar('\n');
}

static void span(vek_span s) {
  printf("%zu %zu %zu %zu %zu %zu", s.begin, s.end, s.line, s.column, s.end_line, s.end_column);
}

static void failure(vek_status status, vek_error *err) {
  printf("error %d %zu %s\n", (int)status, vek_error_offset(err), vek_error_message(err));
  vek_error_free(err);
}

static void value(vek_value *v) {
  size_t n = vek_value_text(v, NULL, 0);
  char *text = malloc(n + 1);
  if (text == NULL) exit(1);
  vek_value_text(v, text, n + 1);
  printf("value ");
  bytes(text, n);
  free(text);
  vek_value_free(v);
}

static void lines(const vek_expressions *list) {
  char block[4096];
  size_t position = 0, n;
  printf("lines\n");
  while ((n = vek_expressions_copy_lines(list, &position, block, sizeof block)) > 0) {
    fwrite(block, 1, n, stdout);
  }
  printf("end\n");
}

/* A token's kind, depth and span, a line. */
static void token(const vek_token *t) {
  printf("%d %" PRId64 " ", (int)t->kind, t->depth);
  span(t->span);
  putchar('\n');
}

static void diagnostics(const vek_diagnostics *found) {
  size_t count = vek_diagnostics_count(found);
  printf("diagnostics %zu\n", count);
  for (size_t i = 0; i < count; ++i) {
    const vek_diagnostic *d = vek_diagnostics_at(found, i);
    printf("%d ", (int)d->severity);
    span(d->span);
    printf(" %s\n", d->message);
  }
}

static void expressions(const vek_expressions *list) {
  size_t count = vek_expressions_count(list);
  printf("expressions %zu\n", count);
  for (size_t i = 0; i < count; ++i) {
    size_t len = 0;
    const char *text = vek_expression_text(list, i, &len);
    span(vek_expression_span(list, i));
    putchar(' ');
    bytes(text, len);
  }
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  size_t len = 0;
  char *source = slurp(argv[1], &len);
  if (source == NULL) return 1;

  vek_expressions *list = NULL;
  vek_error *err = NULL;
  vek_status status = vek_tokenize(source, len, &list, &err);
  if (status != VEK_OK) return 1;
  lines(list);
  expressions(list);
  vek_expressions_free(list);

  vek_tokens *tokens = NULL;
  if (vek_tokens_new(source, len, &tokens, &err) != VEK_OK) return 1;
  size_t count = vek_tokens_count(tokens);
  printf("tokens %zu\n", count);
  for (size_t i = 0; i < count; ++i) {
    const vek_token *t = vek_tokens_at(tokens, i);
    token(t);
    if (t->kind < VEK_TOKEN_STRING) continue;
    vek_value *v = NULL;
    status = vek_classify_token(source, len, t, &v, &err);
    if (status == VEK_OK) {
      value(v);
    } else {
      failure(status, err);
    }
    /* The token's text on its own, as vek-classify takes an argument. */
    status = vek_classify(source + t->span.begin, t->span.end - t->span.begin, &v, &err);
    if (status == VEK_OK) {
      value(v);
    } else {
      failure(status, err);
    }
  }
  vek_tokens_free(tokens);

  vek_diagnostics *found = NULL;
  if (vek_diagnostics_new(source, len, &found, &err) != VEK_OK) return 1;
  diagnostics(found);
  vek_diagnostics_free(found);

  if (argc > 2) {
    size_t edits_len = 0;
    char *edits = slurp(argv[2], &edits_len);
    if (edits == NULL) return 1;
    vek_document *d = NULL;
    if (vek_document_new(source, len, &d, &err) != VEK_OK) return 1;
    const char *p = edits;
    const char *end = edits + edits_len;
    while (p < end) {
      size_t begin = 0, stop = 0, n = 0;
      int used = 0;
      if (sscanf(p, "%zu %zu %zu%n", &begin, &stop, &n, &used) != 3) return 1;
      p += used + 1; /* and the line's end */
      size_t first = 0, removed = 0, added = 0;
      status = vek_document_edit(d, begin, stop, p, n, &first, &removed, &added, &err);
      p += n;
      if (status != VEK_OK) {
        failure(status, err);
        continue;
      }
      printf("edit %zu %zu %zu size %zu\n", first, removed, added, vek_document_size(d));
      lines(vek_document_expressions(d));
      expressions(vek_document_expressions(d));
      const vek_tokens *held = vek_document_tokens(d);
      printf("tokens %zu\n", vek_tokens_count(held));
      for (size_t i = 0; i < vek_tokens_count(held); ++i) token(vek_tokens_at(held, i));
      diagnostics(vek_document_diagnostics(d));
    }
    vek_document_free(d);
    free(edits);
  }
  free(source);
  return fflush(stdout) == 0 ? 0 : 1;
}
