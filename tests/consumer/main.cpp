// Classifies one token and tokenizes one small file through the installed
// headers and library; prints what it found.
#include <cstdio>
#include <vek/global/util.hpp>
#include <vek/tokenizer/parser.hpp>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char token[] = "[1,x:i64:]";
  vek::literal value = vek::giveType(token);
  std::printf("kind %s, %lld elements\n", vek::typeName(vek::typeOf(value)),
              static_cast<long long>(value.arr->len));
  vek::freeLiteral(value);
  vek::ExpressionList expressions = vek::parser(argv[1]);
  std::printf("%lld expressions\n", static_cast<long long>(expressions.size()));
  return std::fflush(stdout) == 0 ? 0 : 1;
}
