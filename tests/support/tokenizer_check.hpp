// The tokenizer's passes run one by one on a source and held against the
// plain model and the invariants that hold on every input; shared by the
// differential test and the tokenizer's fuzz target.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>
#include <vek/tokenizer/parser.hpp>

#include "model.hpp"
#include "stream.hpp"

namespace vekcheck {

// The depth never comes back to 0 before the entry's last byte, and does there.
inline bool balanced(std::string_view entry) {
  long depth = 0;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] == '(') ++depth;
    if (entry[i] == ')') --depth;
    if ((depth == 0) != (i + 1 == entry.size())) return false;
  }
  return !entry.empty();
}

// Writes `source` to `path`, runs the passes as parser does (the read-back
// into the flat text's buffer), printing into `out` (emptied first), and
// returns what broke, or the empty text when nothing did.
inline std::string checkPasses(const std::string& source, const std::string& path, std::FILE* out) {
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f != nullptr && std::fwrite(source.data(), 1, source.size(), f) == source.size();
    if (f != nullptr && std::fclose(f) != 0) written = false;
    if (!written) return "source not written";
  }
  vek::Text flat = vek::readFile(path.c_str());
  std::string modelFlat = vekmodel::flatten(source);
  if (flat.view() != modelFlat) return "flat text differs from the model's";

  vek::Stream scratch = vek::preProcess(flat);
  std::string rewritten = vekmodel::rewrite(modelFlat);
  if (vektest::readAll(scratch.get()) != rewritten + "\n") {
    return "scratch stream differs from the model's rewriting and its newline";
  }
  vek::Text text = vek::readBack(std::move(scratch), std::move(flat));
  if (text.view() != rewritten) return "read-back text is not the rewritten text";

  if (ftruncate(fileno(out), 0) != 0) return "output stream not emptied";
  std::rewind(out);
  vek::ExpressionList list = vek::getExpressions(std::move(text), out);
  std::fflush(out);
  std::string printed = vektest::readAll(out);

  std::vector<std::string> pieces = vekmodel::split(rewritten);
  if (printed != vekmodel::print(pieces)) return "printed lines differ from the model's";
  if (list.size() > static_cast<std::int64_t>(rewritten.size())) return "more entries than bytes";
  if (list.size() != static_cast<std::int64_t>(pieces.size())) return "entry count differs";
  std::string lines;
  std::string joined;
  for (std::int64_t i = 0; i < list.size(); ++i) {
    std::string_view entry = list[i];
    if (!balanced(entry)) return "entry " + std::to_string(i) + " not balanced";
    if (entry != pieces[static_cast<std::size_t>(i)]) {
      return "entry " + std::to_string(i) + " differs from the model's";
    }
    joined += entry;
    lines += entry;
    lines += '\n';
  }
  if (printed != lines) return "printed lines are not the entries, in order";
  if (rewritten.compare(0, joined.size(), joined) != 0) return "entries joined are no prefix";
  return "";
}

}  // namespace vekcheck
