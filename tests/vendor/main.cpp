// The host's own program: classifies its argument through the vendored vek.
#include <cstdio>
#include <vek/vek.hpp>

int main(int argc, char** argv) {
  vek::Classification r = vek::classify(argc > 1 ? argv[1] : "");
  std::puts(r ? "typed" : "untyped");
  return 0;
}
