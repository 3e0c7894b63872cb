/* Stands in for a descriptor that takes little: write() to descriptor 1
 * writes at most the bytes VEK_TAKES_AT_MOST says (none when it is unset)
 * and says no error; every other write() is the system's own. Loaded into
 * a tool with LD_PRELOAD. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

ssize_t write(int fd, const void* p, size_t n) {
  ssize_t (*real)(int, const void*, size_t);
  *(void**)&real = dlsym(RTLD_NEXT, "write"); /* the form POSIX gives for a function */
  if (fd != 1 || n == 0) return real(fd, p, n);
  const char* most = getenv("VEK_TAKES_AT_MOST");
  const size_t k = most != NULL ? (size_t)atol(most) : 0;
  if (k == 0) return 0;
  return real(fd, p, n < k ? n : k);
}
