// Fuzz target: a document of arbitrary bytes under an arbitrary script of
// edits, under each kernel set the machine runs, held after each edit to a fresh tokenize of its
// whole source and its change to the list before it (document_check.hpp). The input is a source
// (its length in the first two bytes) and then edits, each a position (two bytes, taken modulo the
// length plus one), a count of bytes to delete and one of bytes to insert, and those bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/document_check.hpp"
#include "support/kernel_sets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t p = 0;
  auto byte = [&]() -> std::size_t { return p < size ? data[p++] : 0; };
  std::size_t length = byte() | byte() << 8;
  std::string source;
  while (source.size() < length && p < size) source += static_cast<char>(data[p++]);
  std::vector<vekcheck::Edit> edits;
  std::size_t current = source.size();
  while (p < size) {
    std::size_t begin = (byte() | byte() << 8) % (current + 1);
    std::size_t end = std::min(current, begin + byte());
    std::size_t n = byte();
    std::string insert;
    while (insert.size() < n && p < size) insert += static_cast<char>(data[p++]);
    edits.push_back({begin, end, insert});
    current = current - (end - begin) + insert.size();
  }
  static const std::vector<vektest::KernelCase> sets = vektest::kernelSetsHere();
  for (const vektest::KernelCase& set : sets) {
    vektest::UsingKernels kernels(set.set);
    std::string broken = kernels.chosen() ? vekcheck::checkDocument(source, edits, true)
                                          : "the kernels " + set.name + " cannot be chosen";
    if (!broken.empty()) {
      std::fprintf(stderr, "invariant broken under %s: %s\n", set.name.c_str(), broken.c_str());
      std::abort();
    }
  }
  return 0;
}
