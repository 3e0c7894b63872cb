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

Text readBack(Stream scratch, Text storage) {
  std::FILE* f = scratch.get();
  if (fseeko(f, 0, SEEK_END) != 0) Die();
  std::int64_t size = ftello(f);
  if (size < 0) Die();
  std::rewind(f);
  if (size >= detail::kMapAtLeast) {
    storage = Text();  // released before the mapping comes in
    Text mapped = detail::mapLine(f, size);
    if (mapped.data != nullptr) return mapped;
  }
  return detail::readLine(f, size, std::move(storage));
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

namespace {

// Prints each complete expression and marks where it ends.
class Collector {
 public:
  // Everything the list needs is claimed before the first line is printed.
  // Each byte prints once, with at most one newline after it.
  Collector(ExpressionList& list, std::FILE* out) : list_(list), w_(out, 2 * list.text.len) {
    list.ends = EndIndex(list.text.len);
  }

  // The expression text[begin, end).
  void add(std::int64_t begin, std::int64_t end) {
    w_.write(list_.text.data + begin, end - begin);
    w_.put('\n');
    list_.ends.mark(end - 1);
    ++list_.count;
  }

  // Bytes text[begin, end) between expressions, each an expression of its own.
  void singles(std::int64_t begin, std::int64_t end) {
    const char* text = list_.text.data;
    const std::int64_t step = w_.capacity() / 2;
    for (std::int64_t p = begin; p < end;) {
      std::int64_t k = std::min(end - p, step);
      char* o = w_.reserve(2 * k);
      for (std::int64_t j = 0; j < k; ++j) {
        o[2 * j] = text[p + j];
        o[2 * j + 1] = '\n';
      }
      w_.commit(o + 2 * k);
      p += k;
    }
    list_.ends.markRange(begin, end);
    list_.count += end - begin;
  }

 private:
  ExpressionList& list_;
  BlockWriter w_;
};

}  // namespace

ExpressionList getExpressions(Text file, std::FILE* out) {
  ExpressionList list;
  list.text = std::move(file);
  {
    Collector collect(list, out);
    detail::split(list.text.data, list.text.len, collect);
  }
  list.ends.seal();
  return list;
}

ExpressionList parser(const char* fileName) {
  Text flat = readFile(fileName);
  Stream scratch = preProcess(flat);
  // The flat text is done with: a small rewritten text reuses its buffer,
  // pages and all; a large one is mapped once the buffer is released.
  return getExpressions(readBack(std::move(scratch), std::move(flat)));
}

}  // namespace vek
