// Tokenizes a source and classifies two tokens through <vek/vek.hpp>.
// Failures come back as values: nothing here can end the program.
#include <cstdio>
#include <vek/vek.hpp>

int main() {
  vek::Result<vek::Expressions> tokens = vek::tokenize("(print \"hi\")\n(add 1 2)");
  if (!tokens) return 1;  // only when memory runs out
  for (const vek::Expression& e : tokens.value()) {
    std::printf("%zu:%zu-%zu:%zu %.*s\n", e.span.line, e.span.column, e.span.end_line,
                e.span.end_column, static_cast<int>(e.text.size()), e.text.data());
  }

  vek::Classification bad = vek::classify("x:int");
  if (!bad) {
    std::printf("at %zu: %.*s\n", bad.error().offset(),
                static_cast<int>(bad.error().message().size()), bad.error().message().data());
  }
  vek::Classification array = vek::classify("[1,2.5,'c']");
  if (array) std::printf("an array of %zu\n", array.value().root().size());
  return 0;
}
