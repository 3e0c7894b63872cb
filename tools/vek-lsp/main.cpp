// vek-lsp: the language server of vek, over standard input and output. It
// reads each message as it comes, answers the ones it has read before a
// cancellation of theirs as cancelled, and ends at the exit notification,
// at the end of its input, or at input that is no message.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "framing.hpp"
#include "global/util.hpp"
#include "server.hpp"
#include "vek/version.h"

namespace {

constexpr char kUsage[] =
    "Usage: vek-lsp [--stdio]\n"
    "The language server of vek: speaks the Language Server Protocol over\n"
    "standard input and output, and shows in an editor the diagnostics, values\n"
    "and structure the vek tools know of a source.\n"
    "\n"
    "      --stdio    talk over standard input and output (the only way)\n"
    "      --help     print this help and exit\n"
    "      --version  print the version and exit\n";

}  // namespace

int main(int argc, char** argv) try {
  vektool::beginProcess();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      vektool::finishOutput();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vek-lsp %s\n", VEK_VERSION);
      vektool::finishOutput();
      return 0;
    }
    if (std::strcmp(argv[i], "--stdio") != 0) {
      std::fprintf(stderr,
                   "vek-lsp: unknown option '%s'\nTry 'vek-lsp --help' for more information.\n",
                   argv[i]);
      return 2;
    }
  }
  veklsp::MessageReader reader(0);
  veklsp::Server server;
  std::deque<std::string> waiting;
  std::string body, why;
  for (;;) {
    if (waiting.empty()) {
      veklsp::MessageReader::Got got = reader.next(body, why);
      if (got == veklsp::MessageReader::Got::End) return 1;  // no exit came
      if (got == veklsp::MessageReader::Got::Broken) {
        std::fprintf(stderr, "vek-lsp: %s\n", why.c_str());
        return 1;
      }
      waiting.push_back(std::move(body));
    }
    // What has come already is read first, so that a cancellation finds the
    // request it names still waiting.
    while (reader.ready()) {
      veklsp::MessageReader::Got got = reader.next(body, why);
      if (got != veklsp::MessageReader::Got::Message) break;
      server.noteCancel(body);
      waiting.push_back(std::move(body));
    }
    std::string next = std::move(waiting.front());
    waiting.pop_front();
    for (const std::string& answer : server.handle(std::move(next))) {
      if (!veklsp::writeMessage(1, answer)) {
        std::fprintf(stderr, "vek-lsp: the client's end of the output is closed\n");
        return 1;
      }
    }
    if (server.exited()) return server.status();
  }
} catch (...) {
  vek::Die();
}
