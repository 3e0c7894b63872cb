// vek-reference: the plain model of the tokenizer as a program, printing what
// vek prints for the sample.vek of the working directory. The benchmark
// checks the real driver's output against it. With --rewritten-size it
// prints the length of the rewritten text instead.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/model.hpp"

int main(int argc, char** argv) {
  std::ifstream in("sample.vek", std::ios::binary);
  if (!in) return 1;
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text = vekmodel::rewrite(vekmodel::flatten(file));
  if (argc > 1 && std::string(argv[1]) == "--rewritten-size") {
    std::printf("%zu\n", text.size());
    return 0;
  }
  file.clear();
  file.shrink_to_fit();
  vekmodel::forEachPiece(text, [](const std::string& piece) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fputc('\n', stdout);
  });
  return std::fflush(stdout) == 0 ? 0 : 1;
}
