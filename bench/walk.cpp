// vek-walk: the C++ loop that bench/python.py holds the Python package to. It
// reads a source whole into memory, then RUNS times tokenizes it and walks
// every expression in order, reading its span, and prints one line: the
// seconds of each run, the number of expressions and the sum of their ends
// (which the Python side must give too).
//   vek-walk FILE RUNS
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vek/vek.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vek-walk FILE RUNS\n");
    return 2;
  }
  std::string source;
  std::FILE* in = std::fopen(argv[1], "rb");
  char block[1 << 16];
  for (std::size_t n = 0; in != nullptr && (n = std::fread(block, 1, sizeof block, in)) > 0;) {
    source.append(block, n);
  }
  if (in == nullptr || std::ferror(in) != 0 || std::fclose(in) != 0) {
    std::fprintf(stderr, "vek-walk: %s cannot be read\n", argv[1]);
    return 1;
  }
  long runs = std::strtol(argv[2], nullptr, 10);
  std::size_t count = 0, ends = 0;
  for (long r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    vek::Result<vek::Expressions> list = vek::tokenize(source);
    if (!list) return 1;
    count = 0;
    ends = 0;
    for (const vek::Expression& e : list.value()) {
      ends += e.span.end;
      ++count;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    std::printf("%.6f ", took.count());
  }
  std::printf("%zu %zu\n", count, ends);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
