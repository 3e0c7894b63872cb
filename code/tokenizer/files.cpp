// Reading and mapping for the tokenizer: whole buffers, one system call per
// large piece, and the owned text's release of what it holds.
#include "detail/files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "detail/kernels.hpp"

namespace vek {

Text Text::mapping(char* area, std::size_t bytes, std::int64_t length) {
  Text t(area, length);
  t.mapping_ = bytes;
  return t;
}

Text::Text(Text&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      len(std::exchange(other.len, 0)),
      mapping_(std::exchange(other.mapping_, 0)) {}

Text& Text::operator=(Text&& other) noexcept {
  std::swap(data, other.data);
  std::swap(len, other.len);
  std::swap(mapping_, other.mapping_);
  return *this;
}

char* Text::release() {
  len = 0;
  return std::exchange(data, nullptr);
}

Text::~Text() {
  if (mapping_ > 0) {
    munmap(data, mapping_);
  } else {
    std::free(data);
  }
}

namespace detail {

Descriptor::~Descriptor() { close(fd_); }

namespace {

constexpr std::int64_t kReadChunk = std::int64_t{1} << 20;

// An unnamed file in `dir`: O_TMPFILE where the file system has it, else a
// file created exclusively under a unique name and unlinked at once.
int unnamedFile(const std::string& dir) {
#if defined(O_TMPFILE)
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
  std::string path = dir + "/vek-XXXXXX";
  int fd2 = mkostemp(path.data(), O_CLOEXEC);
  if (fd2 >= 0) unlink(path.c_str());
  return fd2;
}

// One read of at most `n` bytes, retried when interrupted; 0 at the end,
// -1 on a read error.
std::int64_t readSome(int fd, char* p, std::int64_t n) {
  for (;;) {
    ssize_t r = read(fd, p, static_cast<std::size_t>(std::min(n, kReadChunk)));
    if (r >= 0 || errno != EINTR) return r;
  }
}

// The text of the line that starts the buffer: up to its newline, or all.
std::int64_t lineLength(const char* buf, std::int64_t n) {
  const void* newline = std::memchr(buf, '\n', static_cast<std::size_t>(n));
  return newline != nullptr ? static_cast<const char*>(newline) - buf : n;
}

}  // namespace

std::FILE* scratchStream() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') return std::tmpfile();  // in /tmp, unnamed, 0600
  int fd = unnamedFile(dir);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "w+");
  if (stream == nullptr) close(fd);
  return stream;
}

std::int64_t readLimit(int fd) {
  struct stat st;
  const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  return sized ? static_cast<std::int64_t>(st.st_size) : INT64_MAX;
}

SourceReader::SourceReader(int fd, std::int64_t limit, std::int64_t piece)
    : fd_(fd),
      left_(limit),
      size_(std::max<std::int64_t>(std::min(limit, piece), 1)),
      buf_(makeAligned(static_cast<std::size_t>(size_))) {}

bool SourceReader::next(std::string_view& piece) {
  piece = {};
  if (left_ == 0) return true;
  for (;;) {
    ssize_t r = read(fd_, buf_.get(), static_cast<std::size_t>(std::min(size_, left_)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    left_ = r == 0 ? 0 : left_ - r;  // at its end, the file has shrunk or ended
    piece = std::string_view(buf_.get(), static_cast<std::size_t>(r));
    return true;
  }
}

Text readFlat(int fd, std::int64_t capacity, std::int64_t limit) {
  char* buf = static_cast<char*>(CheckedMalloc(capacity + 1));
  std::int64_t len = 0;
  while (len < limit) {
    if (len == capacity) {
      capacity = std::min(2 * capacity, limit);
      buf = static_cast<char*>(CheckedRealloc(buf, capacity + 1));
    }
    std::int64_t r = readSome(fd, buf + len, capacity - len);
    if (r < 0) {
      std::free(buf);
      return Text();
    }
    if (r == 0) break;
    std::int64_t kept = kernels::flatten(buf + len, r);
    len += kept;
    if (kept < r) break;  // a zero byte ends the text; what follows it is never read
  }
  buf[len] = '\0';
  return Text(buf, len);
}

Text readLine(std::FILE* stream, std::int64_t size, Text storage) {
  if (storage.mapped()) storage = Text();  // only a heap block can grow
  char* buf = static_cast<char*>(CheckedRealloc(storage.release(), size));
  std::int64_t want = size > 0 ? size - 1 : 0;
  std::int64_t len = 0;
  while (len < want) {
    auto chunk = static_cast<std::size_t>(std::min(want - len, kReadChunk));
    auto got = static_cast<std::int64_t>(std::fread(buf + len, 1, chunk, stream));
    if (got == 0) break;
    std::int64_t line = lineLength(buf + len, got);  // looked at while fresh in the cache
    len += line;
    if (line < got) break;
  }
  if (std::ferror(stream) != 0) {
    std::free(buf);
    return Text();
  }
  buf[len] = '\0';
  return Text(buf, len);
}

// A large scratch stream's pages are in the page cache already, fresh from
// being written; copying them would cost a second buffer and a pass.
Text mapLine(std::FILE* stream, std::int64_t size, bool lastOnly) {
  if (std::fflush(stream) != 0) return Text();
  void* m = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE,
                 fileno(stream), 0);
  if (m == MAP_FAILED) return Text();
  auto* data = static_cast<char*>(m);
  std::int64_t len = lastOnly ? size - 1 : lineLength(data, size - 1);
  data[len] = '\0';  // the one page written to is the mapping's own copy
  return Text::mapping(data, static_cast<std::size_t>(size), len);
}

void releaseBefore(const Text& text, std::int64_t upto) {
  if (!text.mapped()) return;
  auto page = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
  std::int64_t end = std::min(upto, text.len) / page * page;  // the zero byte's page stays
  if (end > 0) madvise(text.data, static_cast<std::size_t>(end), MADV_DONTNEED);
}

}  // namespace detail
}  // namespace vek
