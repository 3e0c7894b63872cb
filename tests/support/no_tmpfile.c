/* Stands in for a file system that makes no unnamed files: open() with
 * O_TMPFILE fails with the errno VEK_NO_TMPFILE names, and every other
 * open() is the system's own. Loaded into a tool with LD_PRELOAD. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>

static int opened(const char* name, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    const char* e = getenv("VEK_NO_TMPFILE");
    errno = e != NULL ? atoi(e) : EOPNOTSUPP;
    return -1;
  }
  int (*real)(const char*, int, ...);
  *(void**)&real = dlsym(RTLD_NEXT, name); /* the form POSIX gives for a function */
  return real(path, flags, mode);
}

static mode_t modeOf(int flags, va_list ap) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeOf(flags, ap);
  va_end(ap);
  return opened("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeOf(flags, ap);
  va_end(ap);
  return opened("open64", path, flags, mode);
}
