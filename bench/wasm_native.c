/* The native side of bench/wasm.js: tokenizes a source in memory through
 * the C interface, as the WebAssembly module does, and prints how long each
 * run took, in milliseconds, one a line.
 *   wasm-native SOURCE RUNS */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "vek/vek.h"

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  FILE *f = fopen(argv[1], "rb");
  if (f == NULL) return 1;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *source = malloc((size_t)size + 1);
  if (source == NULL || fread(source, 1, (size_t)size, f) != (size_t)size) return 1;
  fclose(f);
  int runs = atoi(argv[2]);
  for (int i = 0; i < runs; ++i) {
    double t0 = now();
    vek_expressions *list = NULL;
    if (vek_tokenize(source, (size_t)size, &list, NULL) != VEK_OK) return 1;
    vek_expressions_free(list);
    printf("%.3f\n", now() - t0);
  }
  free(source);
  return 0;
}
