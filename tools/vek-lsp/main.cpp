// vek-lsp: the language server of vek, over standard input and output. It
// reads each message as it comes, answers the ones it has read before a
// cancellation of theirs as cancelled, and ends at the exit notification,
// at the end of its input, or at input that is no message. It holds one
// message at a time, and a bounded few short ones read ahead of it.
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <vek/version.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vek/global/util.hpp>

#include "../common/streams.hpp"
#include "framing.hpp"
#include "server.hpp"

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
  // A document the memory cannot hold is told of and let go; the server
  // goes on with the others.
  vektool::beginProcess(vektool::NoMemory::Throws);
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
#if defined(__GLIBC__)
  // Blocks past 128 KiB are mapped, and unmapped once let go, always. By
  // default glibc raises that bound to the largest block let go (a long
  // body's room, doubled as its bytes came, is one), and the blocks below
  // it come from the heap after that, where what they leave stays resident.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
  veklsp::MessageReader reader(0);
  veklsp::Server server;
  // The message to handle next, and those read ahead of its turn, for a
  // cancellation among them to find its request still waiting: short ones
  // alone that have come already, no more than kAhead bytes of them. A
  // long one is read when its turn comes, so that at most one is held.
  constexpr std::size_t kAhead = std::size_t{1} << 20;
  std::deque<veklsp::Body> waiting;
  std::size_t ahead = 0;  // the capacity held by those after the first
  veklsp::Body body;
  std::string why;
  for (;;) {
    if (waiting.empty()) {
      veklsp::MessageReader::Got got = reader.next(body, why);
      if (got == veklsp::MessageReader::Got::End) return 1;  // no exit came
      if (got == veklsp::MessageReader::Got::Broken) {
        std::fprintf(stderr, "vek-lsp: %s\n", why.c_str());
        return 1;
      }
      server.noteCancel(body);
      waiting.push_back(std::move(body));
    }
    while (ahead < kAhead && reader.ready()) {
      veklsp::MessageReader::Got got = reader.next(body, why);
      // An end or a break is told again when its turn comes.
      if (got != veklsp::MessageReader::Got::Message) break;
      server.noteCancel(body);
      ahead += body.capacity();
      waiting.push_back(std::move(body));
    }
    veklsp::Body next = std::move(waiting.front());
    waiting.pop_front();
    if (!waiting.empty()) ahead -= waiting.front().capacity();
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
