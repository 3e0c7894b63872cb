// The three passes of the tokenizer. Each works on whole buffers: bytes move
// in large blocks, and only the few bytes that matter (quotes, parentheses)
// are looked for.
#include "parser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek {

Text& Text::operator=(Text&& other) noexcept {
  std::swap(data, other.data);
  std::swap(len, other.len);
  return *this;
}

Text::~Text() { std::free(data); }

ExpressionList::ExpressionList(ExpressionList&& other) noexcept
    : text(std::move(other.text)), ends(other.ends), count(other.count) {
  other.ends = nullptr;
  other.count = 0;
}

ExpressionList::~ExpressionList() { std::free(ends); }

namespace {

constexpr std::int64_t kBlock = std::int64_t{1} << 20;

// Gathers output into blocks of kBlock bytes; a write error stays on the
// stream's error flag for the owner to check.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* out)
      : out_(out), buf_(static_cast<char*>(CheckedMalloc(kBlock))) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter() {
    flush();
    std::free(buf_);
  }

  // Room for `n` bytes (at most kBlock); hand the end of what was written to commit().
  char* reserve(std::int64_t n) {
    if (used_ + n > kBlock) flush();
    return buf_ + used_;
  }
  void commit(char* end) { used_ = end - buf_; }

  void put(char c) { *reserve(1) = c, ++used_; }

  void write(const char* p, std::int64_t n) {
    if (n >= kBlock) {
      flush();
      std::fwrite(p, 1, static_cast<std::size_t>(n), out_);
      return;
    }
    char* o = reserve(n);
    std::memcpy(o, p, static_cast<std::size_t>(n));
    used_ += n;
  }

  void flush() {
    if (used_ > 0) std::fwrite(buf_, 1, static_cast<std::size_t>(used_), out_);
    used_ = 0;
  }

 private:
  std::FILE* out_;
  char* buf_;
  std::int64_t used_ = 0;
};

struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

// --- readFile ---------------------------------------------------------------

// Reads up to `size` bytes, as measured; a file that shrank meanwhile ends
// where its bytes end.
Text readMeasured(int fd, std::int64_t size) {
  char* buf = static_cast<char*>(CheckedMalloc(size + 1));
  std::int64_t got = 0;
  while (got < size) {
    ssize_t r =
        read(fd, buf + got, static_cast<std::size_t>(std::min<std::int64_t>(size - got, 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) Die();
    if (r == 0) break;
    got += r;
  }
  return Text(buf, got);
}

// A source that cannot be measured (a pipe, a device) is read to its end.
Text readToEnd(int fd) {
  std::int64_t capacity = 1 << 16;
  char* buf = static_cast<char*>(CheckedMalloc(capacity + 1));
  std::int64_t got = 0;
  for (;;) {
    if (got == capacity) {
      capacity *= 2;
      buf = static_cast<char*>(CheckedRealloc(buf, capacity + 1));
    }
    ssize_t r = read(fd, buf + got, static_cast<std::size_t>(capacity - got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      std::free(buf);
      Die();
    }
    if (r == 0) break;
    got += r;
  }
  return Text(buf, got);
}

void flatten(char* s, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    char c = s[i];
    s[i] = (c == '\n' || c == '\t') ? ' ' : c;
  }
}

}  // namespace

Text readFile(const char* filename) {
  int fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die();
  FdCloser closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) Die();
  Text text = S_ISREG(st.st_mode) ? readMeasured(fd, st.st_size) : readToEnd(fd);
  // A zero byte ends the text.
  if (const void* zero = std::memchr(text.data, 0, static_cast<std::size_t>(text.len))) {
    text.len = static_cast<const char*>(zero) - text.data;
  }
  text.data[text.len] = '\0';
  flatten(text.data, text.len);
  return text;
}

// --- preProcess -------------------------------------------------------------

namespace {

// Writes the string literal whose contents start at `p` as an array of
// character literals; returns where the walk goes on, after the closing
// quote. A literal still open at the end of the text is closed there.
const char* writeStringLiteral(BlockWriter& w, const char* p, const char* end) {
  const char* close = static_cast<const char*>(std::memchr(p, '"', end - p));
  const char* stop = close != nullptr ? close : end;
  w.put('[');
  bool first = true;
  while (p < stop) {
    std::int64_t k = std::min<std::int64_t>(stop - p, kBlock / 4);
    char* o = w.reserve(4 * k);
    for (std::int64_t i = 0; i < k; ++i) {
      if (!first) *o++ = ',';
      first = false;
      o[0] = '\'';
      o[1] = p[i];
      o[2] = '\'';
      o += 3;
    }
    w.commit(o);
    p += k;
  }
  w.put(']');
  return close != nullptr ? close + 1 : end;
}

}  // namespace

Stream preProcess(const Text& contents) {
  Stream scratch(std::tmpfile());  // unnamed, private to this process
  if (!scratch) Die();
  {
    BlockWriter w(scratch.get());
    const char* p = contents.data;
    const char* end = p + contents.len;
    while (p < end) {
      const char* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
      if (quote == nullptr) {
        w.write(p, end - p);
        break;
      }
      w.write(p, quote - p);
      p = writeStringLiteral(w, quote + 1, end);
    }
    w.put('\n');
  }
  // A short write would silently lose the rest of the program.
  if (std::fflush(scratch.get()) != 0 || std::ferror(scratch.get()) != 0) Die();
  return scratch;
}

// --- read-back --------------------------------------------------------------

Text readBack(Stream scratch) {
  std::FILE* f = scratch.get();
  if (fseeko(f, 0, SEEK_END) != 0) Die();
  std::int64_t size = ftello(f);
  if (size < 0) Die();
  std::rewind(f);
  // One line of at most size - 1 bytes: the text without its newline.
  char* buf = static_cast<char*>(CheckedMalloc(size));
  std::size_t want = size > 0 ? static_cast<std::size_t>(size - 1) : 0;
  std::size_t got = std::fread(buf, 1, want, f);
  if (std::ferror(f) != 0) {
    std::free(buf);
    Die();
  }
  if (const void* newline = std::memchr(buf, '\n', got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(newline) - buf);
  }
  buf[got] = '\0';
  return Text(buf, static_cast<std::int64_t>(got));
}

// --- getExpressions ---------------------------------------------------------

namespace {

// How each byte moves the parenthesis depth.
struct DepthTable {
  std::int8_t delta[256];
};
constexpr DepthTable kDepth = [] {
  DepthTable t{};
  t.delta[static_cast<unsigned char>('(')] = 1;
  t.delta[static_cast<unsigned char>(')')] = -1;
  return t;
}();

int depthDelta(char c) { return kDepth.delta[static_cast<unsigned char>(c)]; }

// The position of the first parenthesis at or after `i`, or `n`.
std::int64_t nextParen(const char* t, std::int64_t i, std::int64_t n) {
#if defined(__SSE2__)
  const __m128i open = _mm_set1_epi8('(');
  const __m128i close = _mm_set1_epi8(')');
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
    i += 16;
  }
#endif
  while (i < n && depthDelta(t[i]) == 0) ++i;
  return i;
}

// Prints and records each complete expression.
class Collector {
 public:
  Collector(ExpressionList& list, std::FILE* out) : list_(list), w_(out) {}

  void add(const char* text, std::int64_t begin, std::int64_t end) {
    std::int64_t n = end - begin;
    if (n == 1) {
      char* o = w_.reserve(2);
      o[0] = text[begin];
      o[1] = '\n';
      w_.commit(o + 2);
    } else {
      w_.write(text + begin, n);
      w_.put('\n');
    }
    if (list_.count == capacity_) grow();
    list_.ends[list_.count++] = end;
  }

 private:
  void grow() {
    capacity_ = capacity_ == 0 ? 1024 : capacity_ * 2;
    list_.ends = static_cast<std::int64_t*>(
        CheckedRealloc(list_.ends, capacity_ * static_cast<std::int64_t>(sizeof(std::int64_t))));
  }

  ExpressionList& list_;
  BlockWriter w_;
  std::int64_t capacity_ = 0;
};

}  // namespace

ExpressionList getExpressions(Text file, std::FILE* out) {
  ExpressionList list;
  list.text = std::move(file);
  const char* t = list.text.data;
  const std::int64_t n = list.text.len;
  Collector collect(list, out);
  std::int64_t depth = 0;
  std::int64_t start = 0;
  std::int64_t i = 0;
  while (i < n) {
    if (depth == 0) {
      int d = depthDelta(t[i]);
      if (d == 0) {  // a byte between expressions is one of its own
        collect.add(t, i, i + 1);
        ++i;
        continue;
      }
      start = i++;
      depth = d;
      continue;
    }
    i = nextParen(t, i, n);
    if (i == n) break;  // the open tail is dropped
    depth += depthDelta(t[i++]);
    if (depth == 0) collect.add(t, start, i);
  }
  return list;
}

ExpressionList parser(const char* fileName) {
  Stream scratch;
  {
    Text flat = readFile(fileName);
    scratch = preProcess(flat);
  }  // the flat text is done with before the rewritten one is read
  return getExpressions(readBack(std::move(scratch)));
}

}  // namespace vek
