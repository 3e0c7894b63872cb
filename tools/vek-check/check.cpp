// vek-check: the diagnostics of each file, one a line, in the form compilers
// write and editors and build tools read (FILE:LINE:COLUMN: SEVERITY:
// MESSAGE), as JSON Lines, or as one SARIF log of the whole run. The status
// is 1 when any error is found or a file cannot be read, 2 for a wrong
// option, 0 otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vek/version.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#include <vek/global/util.hpp>
#include <vek/vek.hpp>

#include "../common/command_line.hpp"
#include "../common/streams.hpp"
#include "reports.hpp"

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
    "  -e, --errors           print the errors alone\n"
    "      --format=FORMAT    text (the default); json: one object a line with\n"
    "                         file, line, column, end_line, end_column (bytes,\n"
    "                         from 1, the end at the last byte), begin, end (byte\n"
    "                         offsets), severity, code and message; sarif: one\n"
    "                         SARIF 2.1.0 log of the whole run, its columns in\n"
    "                         UTF-16 code units; --format FORMAT is the same\n"
    "      --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "      --                 what follows is a file, even when it starts with -\n"
    "\n"
    "The status is 1 when an error is found or a file cannot be read, 2 for a\n"
    "wrong option, and 0 otherwise.\n";

std::string reasonOf(int error) { return std::error_code(error, std::system_category()).message(); }

struct Run {
  vektool::Output& out;
  vekcheck::Report& report;
  bool errorsOnly = false;
  bool failed = false;
};

// Reports `d` unless only errors are asked for; an error fails the run.
void print(const vek::DiagnosticRef& d, Run& run) {
  if (d.severity == vek::Severity::Error) run.failed = true;
  if (run.errorsOnly && d.severity != vek::Severity::Error) return;
  run.report.diagnostic(d);
}

// The diagnostics of the file, each reported once its token is read, and
// everything written flushed before a read that may wait: from a pipe, they
// come as its bytes do. The file's text ends at its end or at its first
// zero byte.
void check(const std::string& name, Run& run) {
  bool input = name == "-";
  int fd = input ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  struct stat st {};
  const bool waits = fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode));
  vek::DiagnosticStream stream(run.report.columns());
  vek::DiagnosticRef d{};
  auto drain = [&] {
    while (stream.next(d)) print(d, run);
  };
  run.report.file(name);
  char block[1 << 16];
  while (fd >= 0 && !stream.ended()) {
    if (waits) std::fflush(run.out.stream());
    const ssize_t r = read(fd, block, sizeof block);
    if (r == 0) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (!stream.feed(std::string_view(block, static_cast<std::size_t>(r)))) vek::Die();
    drain();
  }
  if (fd > 0) close(fd);
  if (error != 0) {
    std::fflush(run.out.stream());  // what was found before stays before the reason
    std::fprintf(stderr, "vek-check: %s: %s\n", name.c_str(), reasonOf(error).c_str());
    run.report.unreadable(name, reasonOf(error));
    run.failed = true;
    return;
  }
  stream.finish();
  drain();
}

constexpr std::string_view kValued[] = {"--format"};
const vektool::Tool kTool{"vek-check", kUsage, VEK_VERSION, kValued};

// The format a --format=NAME option names.
vekcheck::Format formatOf(std::string_view name) {
  static constexpr std::pair<std::string_view, vekcheck::Format> kFormats[] = {
      {"text", vekcheck::Format::Text},
      {"json", vekcheck::Format::Json},
      {"sarif", vekcheck::Format::Sarif},
  };
  for (const auto& [word, format] : kFormats) {
    if (word == name) return format;
  }
  vektool::usageError(kTool, "unknown format '" + std::string(name) + "' (text, json or sarif)");
}

}  // namespace

int main(int argc, char** argv) try {
  vektool::holdClosedInput();
  vektool::beginProcess();
  vektool::Output output(true);
  bool errorsOnly = false;
  vekcheck::Format format = vekcheck::Format::Text;
  std::vector<std::string> files;
  vektool::readArguments(
      argc, argv, kTool, output, vektool::dashed,
      [&](std::string_view a) {
        if (a.starts_with("--format=")) {
          format = formatOf(a.substr(9));
        } else if (a == "-e" || a == "--errors") {
          errorsOnly = true;
        } else {
          return false;
        }
        return true;
      },
      [&](std::string_view a) { files.emplace_back(a); });
  if (files.empty()) files.emplace_back("-");
  std::unique_ptr<vekcheck::Report> report = vekcheck::makeReport(format, output.stream());
  Run run{output, *report, errorsOnly};
  for (const std::string& name : files) check(name, run);
  report->finish(run.failed ? 1 : 0);
  if (!output.finish("vek-check")) return 1;
  return run.failed ? 1 : 0;
} catch (...) {
  vek::Die();
}
