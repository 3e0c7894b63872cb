/* Stands in for a descriptor that takes nothing: write() to descriptor 1
 * returns 0 without an error; every other write() is the system's own.
 * Loaded into a tool with LD_PRELOAD. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>

ssize_t write(int fd, const void* p, size_t n) {
  if (fd == 1 && n > 0) return 0;
  ssize_t (*real)(int, const void*, size_t);
  *(void**)&real = dlsym(RTLD_NEXT, "write"); /* the form POSIX gives for a function */
  return real(fd, p, n);
}
