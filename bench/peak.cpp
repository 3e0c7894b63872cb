// vek-peak: runs a command on this process's standard streams and writes its
// peak resident memory, in bytes, to FILE. A large parent cannot learn that
// peak from the rusage of its child: the kernel keeps the high-water mark of
// the memory the child was forked with across the exec, so a command started
// from a Python script never reads lower than the script. Forked from this
// small program instead, the command starts from well under a megabyte.
//   vek-peak FILE COMMAND [ARG]...
// The status is the command's, 128 plus the signal's number when one ended
// it, and 127 when it could not be started.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vek-peak FILE COMMAND [ARG]...\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 127;
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr || std::fprintf(report, "%ld\n", usage.ru_maxrss * 1024L) < 0 ||
      std::fclose(report) != 0) {
    return 127;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
