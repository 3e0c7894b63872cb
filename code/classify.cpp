// vek-classify: classifies each token, given as an argument or, without
// arguments, as a line of standard input, and prints what it stands for.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "dump.hpp"
#include "global/util.hpp"

namespace {

void classify(char* token, std::string& line) {
  vek::literal value = vek::giveType(token);
  line.clear();
  vek::dump(value, line);
  vek::freeLiteral(value);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string readStandardInput() {
  std::string in;
  char block[1 << 16];
  for (;;) {
    ssize_t r = read(0, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) vek::Die();
    if (r == 0) return in;
    in.append(block, static_cast<std::size_t>(r));
  }
}

}  // namespace

int main(int argc, char** argv) {
  vek::BeginProcess();
  std::string line;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) classify(argv[i], line);
  } else {
    std::string in = readStandardInput();
    std::size_t begin = 0;
    while (begin < in.size()) {
      std::size_t newline = in.find('\n', begin);
      std::size_t end = newline == std::string::npos ? in.size() : newline;
      in[end] = '\0';  // the newline goes; at the end, the string's own terminator
      classify(in.data() + begin, line);
      begin = end + 1;
    }
  }
  vek::FinishOutput();
  return 0;
}
