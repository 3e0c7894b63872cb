// The passes of the tokenizer and the function that runs them, over the one
// scanner. parser reads the source through one reused buffer and scans it
// as it comes, writing the rewritten text to the scratch stream a block at
// a time and splitting each block while it is fresh in the cache; then it
// maps the stream back and prints the lines from the mapping through one
// reused buffer, letting go of the pages it has printed.
#include "parser.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

#include "detail/end_index.hpp"
#include "detail/files.hpp"
#include "detail/lines.hpp"
#include "detail/output.hpp"
#include "detail/print.hpp"
#include "detail/scan.hpp"
#include "detail/tokens.hpp"

namespace vek {

namespace {

// Source bytes read at once.
constexpr std::int64_t kReadPiece = std::int64_t{1} << 18;

// A block for a scan that writes at most `bytes`: no more than that, and no
// more than the largest block.
std::int64_t blockFor(std::int64_t bytes) {
  return std::clamp<std::int64_t>(bytes + 64, 64, detail::kOutputBlock);
}

// The most a source of `limit` bytes can rewrite to, with the newline.
std::int64_t rewrittenAtMost(std::int64_t limit) {
  return limit > INT64_MAX / 8 ? INT64_MAX / 2 : 4 * limit + 3;
}

}  // namespace

// --- readFile ---------------------------------------------------------------

Text readFile(const char* filename) {
  int fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die();
  detail::Descriptor file(fd);
  std::int64_t limit = detail::readLimit(fd);
  // A source without a size grows from a small buffer; one with a size has
  // all of it, unless it is so large that a zero byte may well end it first.
  std::int64_t capacity =
      limit == INT64_MAX ? std::int64_t{1} << 16 : std::min(limit, std::int64_t{1} << 26);
  Text text = detail::readFlat(fd, capacity, limit);
  if (text.data == nullptr) Die();
  return text;
}

// --- preProcess -------------------------------------------------------------

Stream preProcess(const Text& contents) {
  Stream scratch(detail::scratchStream());  // unnamed, private to this process
  if (!scratch) Die();
  {
    const std::int64_t most = rewrittenAtMost(contents.len);
    detail::BlockOutput out(scratch.get(), blockFor(most));
    detail::ReportNothing nothing;
    detail::Scanner<detail::BlockOutput, detail::ReportNothing> scan(out, nothing);
    scan.feed(contents.data, contents.len);
    scan.finish();
    char* o = out.reserve(1, scan.state().written);
    *o = '\n';
    out.commit(o + 1);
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
  Text line = detail::readLine(f, size, std::move(storage));
  if (line.data == nullptr) Die();
  return line;
}

}  // namespace

Text readBack(Stream scratch, Text storage) {
  return readScratch(std::move(scratch), std::move(storage), false);
}

// --- getExpressions ---------------------------------------------------------

ExpressionList::ExpressionList() noexcept = default;

ExpressionList::ExpressionList(ExpressionList&& other) noexcept
    : text(std::move(other.text)),
      count(std::exchange(other.count, 0)),
      ends_(std::move(other.ends_)) {}

ExpressionList::~ExpressionList() = default;

detail::EndIndex& ExpressionList::ends() {
  if (ends_ == nullptr) ends_ = std::make_unique<detail::EndIndex>();
  return *ends_;
}

const detail::EndIndex& ExpressionList::noEnds() {
  static const detail::EndIndex none;
  return none;
}

std::string_view ExpressionList::operator[](std::int64_t i) const {
  if (i < 0 || i >= count) return {};
  std::int64_t begin = i == 0 ? 0 : ends().select(i - 1) + 1;
  std::int64_t end = ends().select(i) + 1;
  return {text.data + begin, static_cast<std::size_t>(end - begin)};
}

ExpressionList getExpressions(Text file, std::FILE* out) {
  ExpressionList list;
  list.text = std::move(file);
  try {
    detail::Splitter split;
    detail::EndsReport ends(list.ends());
    detail::splitWhole(split, list.text.data, list.text.len, ends);
  } catch (const std::bad_alloc&) {
    Die();
  }
  list.count = list.ends().marks();
  detail::printLines(list, out);
  return list;
}

// --- parser -----------------------------------------------------------------

ExpressionList parser(const char* fileName) {
  int fd = open(fileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die();
  detail::Descriptor file(fd);
  const std::int64_t limit = detail::readLimit(fd);
  Stream scratch(detail::scratchStream());  // unnamed, private to this process
  if (!scratch) Die();
  ExpressionList list;
  try {
    const std::int64_t most = rewrittenAtMost(limit == INT64_MAX ? kReadPiece : limit);
    detail::SourceReader source(fd, limit, kReadPiece);
    detail::BlockOutput out(scratch.get(), blockFor(most));
    detail::EndsReport ends(list.ends());
    detail::Scanner<detail::BlockOutput, detail::EndsReport> scan(out, ends);
    for (std::string_view piece; !scan.state().ended;) {
      if (!source.next(piece)) Die();  // a read error
      if (piece.empty()) break;
      scan.feed(piece.data(), static_cast<std::int64_t>(piece.size()));
    }
    scan.finish();
    char* o = out.reserve(1, scan.state().written);
    *o = '\n';  // the scratch stream's last byte
    out.commit(o + 1);
  } catch (const std::bad_alloc&) {
    Die();
  }
  // A short write would silently lose the rest of the program.
  if (std::fflush(scratch.get()) != 0 || std::ferror(scratch.get()) != 0) Die();
  // The flat text has no newline and the rewriting makes none, so the
  // scratch stream's one newline is its last byte.
  list.text = readScratch(std::move(scratch), Text(), true);
  list.count = list.ends().marks();
  detail::printLines(list, stdout);
  return list;
}

}  // namespace vek
