// vek-gen: writes a benchmark source of about a given size to standard output.
//   vek-gen KIND BYTES [SEED]
// KIND is one of:
//   program  a realistic program: nested, indented expressions with names,
//            numbers, decimals, characters, definitions, arrays and strings
//   spaces   every byte a space, so every byte is an expression of its own
//   strings  expressions holding long string literals
//   onebig   the whole file one expression
//   deep     parentheses nested as deep as the file allows
#include <cstdio>
#include <cstdlib>
#include <string>

#include "generator.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vek-gen program|spaces|strings|onebig|deep BYTES [SEED]\n");
    return 2;
  }
  vekbench::Generator g(
      std::strtoull(argv[2], nullptr, 10),
      argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1, stdout);
  std::string kind = argv[1];
  if (kind == "program") {
    g.program();
  } else if (kind == "spaces") {
    g.spaces();
  } else if (kind == "strings") {
    g.strings();
  } else if (kind == "onebig") {
    g.onebig();
  } else if (kind == "deep") {
    g.deep();
  } else {
    std::fprintf(stderr, "vek-gen: unknown kind %s\n", argv[1]);
    return 2;
  }
  g.finish();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
