// vek-classify: classifies each token, given as an argument or, without
// arguments, as a line of standard input (answered as each line arrives),
// and prints what it stands for. A token that fails ends the run with its
// message, as giveType does, unless -k asks to go on.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "embed/dump.hpp"
#include "embed/vek.hpp"
#include "global/util.hpp"
#include "vek/version.h"

namespace {

constexpr char kUsage[] =
    "Usage: vek-classify [OPTION]... [TOKEN]...\n"
    "Print what each TOKEN classifies to (i64, float, char, vdef or arr), one a\n"
    "line; without TOKENs, each line of standard input is a token, answered as\n"
    "it arrives (a carriage return before the newline is part of the token).\n"
    "\n"
    "  -k, --keep-going  report a token that fails as 'vek-classify: WHERE:\n"
    "                    MESSAGE' and go on; the status is then 1 at the end\n"
    "      --help        print this help and exit\n"
    "      --version     print the version and exit\n"
    "      --            what follows is a token, even when it starts with -\n"
    "\n"
    "Without -k the first token that fails ends the run with its message and\n"
    "status 1; the lines printed before it stay.\n";

struct Run {
  bool keepGoing = false;
  bool failed = false;
  std::string line;
};

// Prints the token's dump, or its failure: without -k, the message and the
// fatal exit, exactly as giveType would; with -k, a report that says where.
void classify(std::string_view token, const std::string& where, Run& run) {
  vek::Classification r = vek::classify(token);
  if (r) {
    run.line.clear();
    vek::dump(r.value().root().record(), run.line);
    run.line += '\n';
    std::fwrite(run.line.data(), 1, run.line.size(), stdout);
    return;
  }
  std::fflush(stdout);  // what was printed stays before the message
  const vek::Error& e = r.error();
  if (e.kind() == vek::ErrorKind::NoMemory) vek::Die();
  if (!run.keepGoing) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(e.message().size()), e.message().data());
    vek::Die();
  }
  std::fprintf(stderr, "vek-classify: %s: %.*s\n", where.c_str(),
               static_cast<int>(e.message().size()), e.message().data());
  run.failed = true;
}

// Each line of standard input as it arrives; a last line without a newline
// is a token too.
void classifyLines(Run& run) {
  std::string pending;
  std::size_t number = 0;
  char block[1 << 16];
  for (;;) {
    ssize_t r = read(0, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) vek::Die();
    if (r == 0) break;
    std::string_view got(block, static_cast<std::size_t>(r));
    for (std::size_t newline; (newline = got.find('\n')) != std::string_view::npos;) {
      pending.append(got.substr(0, newline));
      classify(pending, "line " + std::to_string(++number), run);
      pending.clear();
      got.remove_prefix(newline + 1);
    }
    pending.append(got);
    std::fflush(stdout);  // answered before the next line is waited for
  }
  if (!pending.empty()) classify(pending, "line " + std::to_string(++number), run);
}

}  // namespace

int main(int argc, char** argv) {
  vek::BeginProcess();
  Run run;
  int first = 1;
  for (; first < argc; ++first) {
    std::string_view a = argv[first];
    if (a == "--") {
      ++first;
      break;
    }
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      vek::FinishOutput();
      return 0;
    }
    if (a == "--version") {
      std::printf("vek-classify %s\n", VEK_VERSION);
      vek::FinishOutput();
      return 0;
    }
    if (a == "-k" || a == "--keep-going") {
      run.keepGoing = true;
      continue;
    }
    break;  // the first token; a lone "-" is one, as is any other text
  }
  if (first < argc) {
    for (int i = first; i < argc; ++i) {
      classify(argv[i], "argument " + std::to_string(i - first + 1), run);
    }
  } else {
    classifyLines(run);
  }
  vek::FinishOutput();
  return run.failed ? 1 : 0;
}
