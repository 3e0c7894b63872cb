/* The library's tokens of a file, for the editors' tests to hold a grammar
 * to: one line a token, "BEGIN END KIND DEPTH" (byte offsets, the kind's
 * name, the depth before it), as vek_tokens_new gives them.
 *   tokens_dump FILE
 * Status 1, with a message on standard error, when the file cannot be read,
 * memory runs out or the output cannot be written. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "vek/vek.h"

static const char *const kKinds[] = {"open",      "close", "name",   "string",
                                     "character", "array", "literal"};

static char *slurp(const char *path, size_t *len) {
  FILE *f = fopen(path, "rb");
  if (f == NULL) return NULL;
  size_t room = 1 << 16, n = 0;
  char *data = malloc(room);
  while (data != NULL) {
    n += fread(data + n, 1, room - n, f);
    if (n < room) break;
    room *= 2;
    char *grown = realloc(data, room);
    if (grown == NULL) free(data);
    data = grown;
  }
  int failed = ferror(f);
  fclose(f);
  if (failed) {
    free(data);
    return NULL;
  }
  *len = n;
  return data;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: tokens_dump FILE\n");
    return 2;
  }
  size_t len = 0;
  char *source = slurp(argv[1], &len);
  if (source == NULL) {
    perror(argv[1]);
    return 1;
  }
  vek_tokens *tokens = NULL;
  vek_error *err = NULL;
  if (vek_tokens_new(source, len, &tokens, &err) != VEK_OK) {
    fprintf(stderr, "tokens_dump: %s\n", vek_error_message(err));
    vek_error_free(err);
    free(source);
    return 1;
  }
  vek_token block[4096];
  size_t count = vek_tokens_count(tokens);
  for (size_t from = 0; from < count;) {
    size_t n = vek_tokens_copy(tokens, from, sizeof block / sizeof block[0], block);
    for (size_t i = 0; i < n; ++i) {
      printf("%zu %zu %s %" PRId64 "\n", block[i].span.begin, block[i].span.end,
             kKinds[block[i].kind], block[i].depth);
    }
    from += n;
  }
  vek_tokens_free(tokens);
  free(source);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    perror("tokens_dump: write error");
    return 1;
  }
  return 0;
}
