// vek-check: the diagnostics of each file, one a line, in the form compilers
// write and editors and build tools read: FILE:LINE:COLUMN: SEVERITY:
// MESSAGE. The status is 1 when any error is found or a file cannot be
// read, 2 for a wrong option, 0 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "../common/command_line.hpp"
#include "../common/streams.hpp"
#include "embed/vek.hpp"
#include "global/util.hpp"
#include "vek/version.h"

namespace {

constexpr char kUsage[] =
    "Usage: vek-check [OPTION]... [FILE]...\n"
    "Print what each FILE (standard input when there is none, or for -) holds\n"
    "that the tools print without a word or die on, one a line, as\n"
    "FILE:LINE:COLUMN: SEVERITY: MESSAGE (lines and columns count bytes from\n"
    "1): an error for each literal the recognisers reject, a warning for an\n"
    "expression left open at the end and for a ')' with no partner, a note for\n"
    "a parenthesis inside a literal and for what stands outside every\n"
    "expression.\n"
    "\n"
    "  -e, --errors  print the errors alone\n"
    "      --help    print this help and exit\n"
    "      --version print the version and exit\n"
    "      --        what follows is a file, even when it starts with -\n"
    "\n"
    "The status is 1 when an error is found or a file cannot be read, 2 for a\n"
    "wrong option, and 0 otherwise.\n";

std::string reasonOf(int error) { return std::error_code(error, std::system_category()).message(); }

// The file's bytes up to its end or its first zero byte, which ends the
// text; false, with errno, when it cannot be read.
bool readSource(int fd, std::string& into) {
  char block[1 << 16];
  for (;;) {
    ssize_t r = read(fd, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    const void* zero = std::memchr(block, '\0', static_cast<std::size_t>(r));
    if (zero != nullptr) {
      into.append(block, static_cast<std::size_t>(static_cast<const char*>(zero) - block));
      return true;
    }
    into.append(block, static_cast<std::size_t>(r));
  }
}

const char* wordOf(vek::Severity s) {
  switch (s) {
    case vek::Severity::Error:
      return "error";
    case vek::Severity::Warning:
      return "warning";
    default:
      return "note";
  }
}

struct Run {
  vektool::Output& out;
  bool errorsOnly = false;
  bool failed = false;
};

void check(const char* name, Run& run) {
  bool input = std::strcmp(name, "-") == 0;
  int fd = input ? 0 : open(name, O_RDONLY | O_CLOEXEC);
  std::string source;
  bool read = fd >= 0 && readSource(fd, source);
  int error = errno;
  if (fd > 0) close(fd);
  if (!read) {
    std::fflush(run.out.stream());
    std::fprintf(stderr, "vek-check: %s: %s\n", name, reasonOf(error).c_str());
    run.failed = true;
    return;
  }
  vek::Result<std::vector<vek::Diagnostic>> found = vek::diagnose(source);
  if (!found) vek::Die();  // the heap is exhausted
  for (const vek::Diagnostic& d : found.value()) {
    if (d.severity == vek::Severity::Error) run.failed = true;
    if (run.errorsOnly && d.severity != vek::Severity::Error) continue;
    std::fprintf(run.out.stream(), "%s:%zu:%zu: %s: %s\n", name, d.span.line, d.span.column,
                 wordOf(d.severity), d.message.c_str());
  }
}

const vektool::Tool kTool{"vek-check", kUsage, VEK_VERSION};

}  // namespace

int main(int argc, char** argv) try {
  vektool::holdClosedInput();
  vek::BeginProcess();
  vektool::Output output(true);
  Run run{output};
  std::vector<std::string> files;
  vektool::readArguments(
      argc, argv, kTool, output, vektool::dashed,
      [&](std::string_view a) {
        if (a != "-e" && a != "--errors") return false;
        run.errorsOnly = true;
        return true;
      },
      [&](std::string_view a) { files.emplace_back(a); });
  if (files.empty()) files.emplace_back("-");
  for (const std::string& name : files) check(name.c_str(), run);
  if (!output.finish("vek-check")) return 1;
  return run.failed ? 1 : 0;
} catch (...) {
  vek::Die();
}
