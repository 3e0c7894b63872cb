// vek-classify: classifies each token, given as an argument or, without
// arguments, as a line of standard input (answered as each line arrives),
// and prints what it stands for. A token that fails ends the run with its
// message, as giveType does, unless -k asks to go on. An output that cannot
// be written or an input that cannot be read is reported with its reason.
#include <unistd.h>
#include <vek/version.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <vek/global/util.hpp>
#include <vek/vek.hpp>

#include "../common/command_line.hpp"
#include "../common/streams.hpp"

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
    "The options may come anywhere before --. Every other argument is a TOKEN,\n"
    "one that starts with - too (-5, -a:i64, a lone -); an unknown option (--\n"
    "and a letter) gives status 2.\n"
    "\n"
    "Without -k the first token that fails ends the run with its message and\n"
    "status 1; the lines printed before it stay. An input that cannot be read or\n"
    "an output that cannot be written ends the run with its reason and status 1.\n";

struct Run {
  explicit Run(vektool::Output& o) : out(o) {}
  vektool::Output& out;
  bool keepGoing = false;
  bool failed = false;
  std::string line;
};

// Ends the run after a write that failed, with its reason.
[[noreturn]] void writeFailed(vektool::Output& out) {
  out.finish("vek-classify");
  std::exit(1);
}

// What was printed, written out before a message or a wait for input.
void flush(vektool::Output& out) {
  std::fflush(out.stream());
  if (out.error() != 0) writeFailed(out);
}

// Prints the token's dump, or its failure: without -k, the message and the
// fatal exit, exactly as giveType would; with -k, a report that says where.
void classify(std::string_view token, const std::string& where, Run& run) {
  vek::Classification r = vek::classify(token);
  if (r) {
    run.line.clear();
    r.value().root().appendText(run.line);
    run.line += '\n';
    std::fwrite(run.line.data(), 1, run.line.size(), run.out.stream());
    if (run.out.error() != 0) writeFailed(run.out);
    return;
  }
  flush(run.out);  // what was printed stays before the message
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
// is a token too. An input that cannot be read ends the run after the lines
// read before it.
void classifyLines(Run& run) {
  std::string pending;
  std::size_t number = 0;
  char block[1 << 16];
  for (;;) {
    ssize_t r = read(0, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int error = errno;
      flush(run.out);
      std::fprintf(stderr, "vek-classify: -: %s\n",
                   std::error_code(error, std::system_category()).message().c_str());
      std::exit(1);
    }
    if (r == 0) break;
    std::string_view got(block, static_cast<std::size_t>(r));
    for (std::size_t newline; (newline = got.find('\n')) != std::string_view::npos;) {
      pending.append(got.substr(0, newline));
      classify(pending, "line " + std::to_string(++number), run);
      pending.clear();
      got.remove_prefix(newline + 1);
    }
    pending.append(got);
    flush(run.out);  // answered before the next line is waited for
  }
  if (!pending.empty()) classify(pending, "line " + std::to_string(++number), run);
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

const vektool::Tool kTool{"vek-classify", kUsage, VEK_VERSION};

}  // namespace

int main(int argc, char** argv) try {
  vektool::holdClosedInput();
  vektool::beginProcess();
  vektool::Output output(true);
  Run run(output);
  std::vector<std::string_view> tokens;
  // The options are -k and those of "--" and a letter; "-5", "-a:i64" and a
  // lone "-" are tokens.
  auto isOption = [](std::string_view a) {
    return a == "-k" || (a.size() > 2 && a.starts_with("--") && isLetter(a[2]));
  };
  vektool::readArguments(
      argc, argv, kTool, output, isOption,
      [&](std::string_view a) {
        if (a != "-k" && a != "--keep-going") return false;
        run.keepGoing = true;
        return true;
      },
      [&](std::string_view a) { tokens.push_back(a); });
  if (tokens.empty()) {
    classifyLines(run);
  } else {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      classify(tokens[i], "argument " + std::to_string(i + 1), run);
    }
  }
  if (!output.finish("vek-classify")) return 1;
  return run.failed ? 1 : 0;
} catch (...) {
  // Nothing here throws (allocation failure goes to the fatal exit, and a
  // result is asked only for what it holds); were anything to, it would end
  // the same way.
  vek::Die();
}
