// Fuzz target: the tokenizer's passes on arbitrary bytes, held against the
// plain model and against the invariants that hold on every input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vek/tokenizer/parser.hpp>

#include "support/model.hpp"
#include "support/stream.hpp"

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

// The depth never comes back to 0 before the entry's last byte, and does there.
bool balanced(std::string_view entry) {
  long depth = 0;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] == '(') ++depth;
    if (entry[i] == ')') --depth;
    if ((depth == 0) != (i + 1 == entry.size())) return false;
  }
  return !entry.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string source(reinterpret_cast<const char*>(data), size);
  {
    std::FILE* f = std::fopen(sourcePath(), "wb");
    require(f != nullptr && std::fwrite(source.data(), 1, size, f) == size, "source written");
    std::fclose(f);
  }
  vek::Text flat = vek::readFile(sourcePath());
  std::string modelFlat = vekmodel::flatten(source);
  require(flat.view() == modelFlat, "flat text equals the model's");

  vek::Stream scratch = vek::preProcess(flat);
  std::string rewritten = vekmodel::rewrite(modelFlat);
  require(vektest::readAll(scratch.get()) == rewritten + "\n",
          "scratch stream equals the model's rewriting");
  vek::Text text = vek::readBack(std::move(scratch), std::move(flat));
  require(text.view() == rewritten, "read-back text is the rewritten text");

  static std::FILE* out = std::tmpfile();
  require(out != nullptr && ftruncate(fileno(out), 0) == 0, "output stream");
  std::rewind(out);
  vek::ExpressionList list = vek::getExpressions(std::move(text), out);
  std::fflush(out);
  std::string printed = vektest::readAll(out);

  std::string lines;
  std::string joined;
  require(list.size() <= static_cast<std::int64_t>(rewritten.size()), "at most one entry a byte");
  for (std::int64_t i = 0; i < list.size(); ++i) {
    std::string_view entry = list[i];
    require(balanced(entry), "every entry balanced");
    joined += entry;
    lines += entry;
    lines += '\n';
  }
  require(printed == lines, "printed lines are the entries, in order");
  require(rewritten.compare(0, joined.size(), joined) == 0,
          "entries joined are a prefix of the text");
  require(lines == vekmodel::print(vekmodel::split(rewritten)), "entries equal the model's");
  return 0;
}
