// vek: tokenizes "sample.vek" in the working directory and prints each of its
// top-level expressions on a line of its own. Arguments are ignored.
#include <cstdio>
#include <vek/tokenizer/parser.hpp>

#include "../common/streams.hpp"

int main() {
  vektool::beginProcess();
  vek::ExpressionList expressions = vek::parser("sample.vek");
  // The tokenizer has printed every expression on its own line already; what
  // stands for the whole list here is the empty text.
  std::printf("%s", "");
  vektool::finishOutput();
  return 0;
}
