// Fuzz target: the tokenizer's passes on arbitrary bytes, under each kernel
// set the machine runs, held against the plain model and against the
// invariants that hold on every input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/kernel_sets.hpp"
#include "support/tokenizer_check.hpp"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

const char* sourcePath() {
  static std::string path = [] {
    std::string p = "/tmp/vek-fuzz-XXXXXX";
    int fd = mkstemp(p.data());
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(sourcePath()); });
    return p;
  }();
  return path.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* out = std::tmpfile();
  require(out != nullptr, "output stream");
  static const std::vector<vektest::KernelCase> sets = vektest::kernelSetsHere();
  std::string source(reinterpret_cast<const char*>(data), size);
  for (const vektest::KernelCase& set : sets) {
    vektest::UsingKernels kernels(set.set);
    require(kernels.chosen(), set.name.c_str());
    std::string broken = vekcheck::checkPasses(source, sourcePath(), out);
    require(broken.empty(), broken.c_str());
    broken = vekcheck::checkInMemory(source);
    require(broken.empty(), broken.c_str());
  }
  return 0;
}
