// The three passes of the tokenizer and the function that runs them. Each
// works on whole buffers: bytes move in large blocks, and only the few bytes
// that matter (quotes, parentheses) are looked for, by the kernels.
#include "parser.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "detail/files.hpp"
#include "detail/kernels.hpp"
#include "detail/output.hpp"
#include "detail/printer.hpp"
#include "detail/rewrite.hpp"
#include "detail/split.hpp"

namespace vek {

using detail::BlockWriter;
namespace kernels = detail::kernels;

// --- readFile ---------------------------------------------------------------

Text readFile(const char* filename) {
  int fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die();
  detail::Descriptor file(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) Die();
  // A source that cannot be measured (a pipe, a device) is read to its end.
  if (!S_ISREG(st.st_mode)) return detail::readFlat(fd, std::int64_t{1} << 16, INT64_MAX);
  if (st.st_size > INT64_MAX / 2) Die();  // (a sparse file) more than any buffer could hold
  if (st.st_size >= detail::kMapAtLeast) {
    Text mapped = detail::mapFlat(fd, st.st_size);
    if (mapped.data != nullptr) return mapped;
  }
  return detail::readFlat(fd, st.st_size, st.st_size);
}

// --- preProcess -------------------------------------------------------------

static_assert(detail::kRewriteRoom <= detail::kOutputBlock, "a step's expansion fits one block");

Stream preProcess(const Text& contents) {
  Stream scratch(detail::scratchStream());  // unnamed, private to this process
  if (!scratch) Die();
  {
    // Each byte becomes at most four; an open literal's "]" and the newline follow.
    BlockWriter w(scratch.get(), 4 * contents.len + 2);
    detail::NoLiterals ignored;
    detail::rewrite(w, contents.data, contents.data + contents.len, ignored);
    w.put('\n');
  }
  // A short write would silently lose the rest of the program.
  if (std::fflush(scratch.get()) != 0 || std::ferror(scratch.get()) != 0) Die();
  return scratch;
}

// --- read-back --------------------------------------------------------------

namespace {

// The line that `scratch` holds; with `lastOnly`, its one newline is known to
// be its last byte.
Text readScratch(Stream scratch, Text storage, bool lastOnly) {
  std::FILE* f = scratch.get();
  if (fseeko(f, 0, SEEK_END) != 0) Die();
  std::int64_t size = ftello(f);
  if (size < 0) Die();
  std::rewind(f);
  if (size >= detail::kMapAtLeast) {
    storage = Text();  // released before the mapping comes in
    Text mapped = detail::mapLine(f, size, lastOnly);
    if (mapped.data != nullptr) return mapped;
  }
  return detail::readLine(f, size, std::move(storage));
}

}  // namespace

Text readBack(Stream scratch, Text storage) {
  return readScratch(std::move(scratch), std::move(storage), false);
}

// --- getExpressions ---------------------------------------------------------

ExpressionList::ExpressionList(ExpressionList&& other) noexcept
    : text(std::move(other.text)),
      ends(std::move(other.ends)),
      count(std::exchange(other.count, 0)) {}

std::string_view ExpressionList::operator[](std::int64_t i) const {
  std::int64_t begin = i == 0 ? 0 : ends.select(i - 1) + 1;
  std::int64_t end = ends.select(i) + 1;
  return {text.data + begin, static_cast<std::size_t>(end - begin)};
}

ExpressionList getExpressions(Text file, std::FILE* out) {
  ExpressionList list;
  list.text = std::move(file);
  {
    // Everything the list needs is claimed before the first line is printed.
    list.ends = EndIndex::unfilled(list.text.len, detail::allocateLarge);
    detail::ExpressionPrinter print(list.text.data, list.text.len, list.ends, out);
    detail::split(list.text.data, list.text.len, print);
  }
  list.count = list.ends.seal();
  return list;
}

ExpressionList parser(const char* fileName) {
  Text flat = readFile(fileName);
  Stream scratch = preProcess(flat);
  // The flat text is done with: a small rewritten text reuses its buffer,
  // pages and all; a large one is mapped once the buffer is released. The
  // flat text has no newline and the rewriting makes none, so the scratch
  // stream's one newline is the last byte preProcess wrote.
  return getExpressions(readScratch(std::move(scratch), std::move(flat), true));
}

}  // namespace vek
