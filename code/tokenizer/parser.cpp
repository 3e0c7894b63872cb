// The three passes of the tokenizer. Each works on whole buffers: bytes move
// in large blocks, and only the few bytes that matter (quotes, parentheses)
// are looked for.
#include "parser.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
  std::swap(mapped, other.mapped);
  return *this;
}

Text::~Text() {
  if (mapped > 0) {
    munmap(data, static_cast<std::size_t>(mapped));
  } else {
    std::free(data);
  }
}

ExpressionList::ExpressionList(ExpressionList&& other) noexcept
    : text(std::move(other.text)),
      lastBytes(std::exchange(other.lastBytes, nullptr)),
      ranks(std::exchange(other.ranks, nullptr)),
      count(std::exchange(other.count, 0)) {}

ExpressionList::~ExpressionList() {
  std::free(lastBytes);
  std::free(ranks);
}

namespace {

constexpr std::int64_t kWordsPerBlock = 8;  // 512 bytes of text per rank

int countBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// The position of the k-th (from 0) entry end: a binary search over the
// ranks, then a walk over at most one block of words.
std::int64_t selectEnd(const ExpressionList& list, std::int64_t k) {
  std::int64_t blocks = (list.text.len + 64 * kWordsPerBlock - 1) / (64 * kWordsPerBlock);
  const std::int64_t* block = std::upper_bound(list.ranks, list.ranks + blocks, k) - 1;
  k -= *block;
  for (std::int64_t w = (block - list.ranks) * kWordsPerBlock;; ++w) {
    std::uint64_t bits = list.lastBytes[w];
    std::int64_t here = countBits(bits);
    if (k < here) {
      for (; k > 0; --k) bits &= bits - 1;
      return w * 64 + __builtin_ctzll(bits);
    }
    k -= here;
  }
}

}  // namespace

std::string_view ExpressionList::operator[](std::int64_t i) const {
  std::int64_t begin = i == 0 ? 0 : selectEnd(*this, i - 1) + 1;
  std::int64_t end = selectEnd(*this, i) + 1;
  return {text.data + begin, static_cast<std::size_t>(end - begin)};
}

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

  void put(char c) {
    *reserve(1) = c;
    ++used_;
  }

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

// Turns newlines and tabs into spaces up to the first zero byte, which ends
// the text; returns the length up to it.
std::int64_t flatten(char* s, std::int64_t n) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i space = _mm_set1_epi8(' ');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) != 0) break;  // the bytes below finish it
    __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, newline), _mm_cmpeq_epi8(v, tab));
    v = _mm_or_si128(_mm_andnot_si128(blank, v), _mm_and_si128(blank, space));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i), v);
  }
#endif
  for (; i < n; ++i) {
    char c = s[i];
    if (c == '\0') return i;
    s[i] = (c == '\n' || c == '\t') ? ' ' : c;
  }
  return n;
}

constexpr std::int64_t kReadChunk = std::int64_t{1} << 20;

// One read of at most `n` bytes, retried when interrupted; 0 at the end.
std::int64_t readSome(int fd, char* p, std::int64_t n) {
  for (;;) {
    ssize_t r = read(fd, p, static_cast<std::size_t>(std::min(n, kReadChunk)));
    if (r >= 0) return r;
    if (errno != EINTR) Die();
  }
}

// Reads the source, flattening each piece while it is fresh in the cache,
// until its end, `limit` bytes (a file that grew meanwhile is read as it was
// measured; one that shrank ends where its bytes end) or a zero byte. The
// buffer starts with room for `capacity` bytes and doubles when full.
Text readFlat(int fd, std::int64_t capacity, std::int64_t limit) {
  char* buf = static_cast<char*>(CheckedMalloc(capacity + 1));
  std::int64_t len = 0;
  while (len < limit) {
    if (len == capacity) {
      capacity *= 2;
      buf = static_cast<char*>(CheckedRealloc(buf, capacity + 1));
    }
    std::int64_t r = readSome(fd, buf + len, std::min(capacity, limit) - len);
    if (r == 0) break;
    std::int64_t kept = flatten(buf + len, r);
    len += kept;
    if (kept < r) break;  // a zero byte ends the text; what follows it is never seen
  }
  buf[len] = '\0';
  return Text(buf, len);
}

// Sources and scratch streams this large are mapped rather than copied.
constexpr std::int64_t kMapAtLeast = std::int64_t{1} << 20;

// A large regular file is mapped privately and every page made the
// process's own copy at once: no zeroed pages to fill and no second copy.
// The zero that ends the text lands in a spare page after the file. No text
// when the file cannot be mapped so (or shrank meanwhile): it is read then.
Text mapSource(int fd, std::int64_t size) {
  Text text;
#if defined(MADV_POPULATE_WRITE)
  auto page = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
  std::int64_t total = (size + page) / page * page;
  void* area = mmap(nullptr, static_cast<std::size_t>(total), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return text;
  void* file = mmap(area, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_FIXED, fd, 0);
  if (file == MAP_FAILED ||
      madvise(file, static_cast<std::size_t>(size), MADV_POPULATE_WRITE) != 0) {
    munmap(area, static_cast<std::size_t>(total));
    return text;
  }
  text.data = static_cast<char*>(file);
  text.mapped = total;
  text.len = flatten(text.data, size);
  text.data[text.len] = '\0';
#else
  (void)fd;
  (void)size;
#endif
  return text;
}

}  // namespace

Text readFile(const char* filename) {
  int fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die();
  FdCloser closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) Die();
  // A source that cannot be measured (a pipe, a device) is read to its end.
  if (!S_ISREG(st.st_mode)) return readFlat(fd, std::int64_t{1} << 16, INT64_MAX);
  if (st.st_size > INT64_MAX / 2) Die();  // (a sparse file) more than any buffer could hold
  if (st.st_size >= kMapAtLeast) {
    Text mapped = mapSource(fd, st.st_size);
    if (mapped.data != nullptr) return mapped;
  }
  return readFlat(fd, st.st_size, st.st_size);
}

// --- preProcess -------------------------------------------------------------

namespace {

constexpr std::int64_t kChunk = std::int64_t{1} << 16;

// Copies text[p, end) up to its first double quote; returns where the quote
// stands, or `end`. Each block of 16 bytes is loaded once, stored, and
// searched for the quote in the same step.
const char* copyToQuote(BlockWriter& w, const char* p, const char* end) {
  while (p < end) {
    std::int64_t room = std::min<std::int64_t>(end - p, kChunk);
    char* o = w.reserve(room);
    std::int64_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    for (; i + 16 <= room; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), v);
      auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
      if (hits != 0) {
        i += __builtin_ctz(hits);
        w.commit(o + i);
        return p + i;
      }
    }
#endif
    for (; i < room; ++i) {
      if (p[i] == '"') {
        w.commit(o + i);
        return p + i;
      }
      o[i] = p[i];
    }
    w.commit(o + room);
    p += room;
  }
  return end;
}

// Writes ",'c'" for each byte c of text[p, p + k) from `o`; returns the end.
char* writeQuads(char* o, const char* p, std::int64_t k) {
  std::int64_t j = 0;
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi8('\'');
  const __m128i lead = _mm_unpacklo_epi8(_mm_set1_epi8(','), quotes);  // ",'" eight times
  for (; j + 16 <= k; j += 16, o += 64) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    __m128i low = _mm_unpacklo_epi8(c, quotes);  // "c'" for bytes 0 to 7
    __m128i high = _mm_unpackhi_epi8(c, quotes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(lead, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi16(lead, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_unpacklo_epi16(lead, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), _mm_unpackhi_epi16(lead, high));
  }
#endif
  for (; j < k; ++j, o += 4) {
    o[0] = ',';
    o[1] = '\'';
    o[2] = p[j];
    o[3] = '\'';
  }
  return o;
}

// Writes the string literal whose contents start at `p` as an array of
// character literals; returns where the walk goes on, after the closing
// quote. A literal still open at the end of the text is closed there.
const char* writeStringLiteral(BlockWriter& w, const char* p, const char* end) {
  const char* close = static_cast<const char*>(std::memchr(p, '"', end - p));
  const char* stop = close != nullptr ? close : end;
  bool first = true;
  do {
    std::int64_t k = std::min<std::int64_t>(stop - p, kChunk);
    char* o = w.reserve(4 * k + 1);
    char* after = writeQuads(o, p, k);
    // The first element has no comma before it: the bracket takes its place.
    if (first) {
      *o = '[';
      after += k == 0;
    }
    w.commit(after);
    p += k;
    first = false;
  } while (p < stop);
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
      const char* quote = copyToQuote(w, p, end);
      if (quote == end) break;
      p = writeStringLiteral(w, quote + 1, end);
    }
    w.put('\n');
  }
  // A short write would silently lose the rest of the program.
  if (std::fflush(scratch.get()) != 0 || std::ferror(scratch.get()) != 0) Die();
  return scratch;
}

// --- read-back --------------------------------------------------------------

namespace {

// The text of the line that starts the buffer: up to its newline, or all.
std::int64_t lineLength(const char* buf, std::int64_t n) {
  const void* newline = std::memchr(buf, '\n', static_cast<std::size_t>(n));
  return newline != nullptr ? static_cast<const char*>(newline) - buf : n;
}

// A large scratch stream is mapped rather than copied: its pages are in the
// page cache already, fresh from being written, and copying them would cost
// a second buffer and a pass over memory. The mapping outlives the stream;
// it is released with the text.

// The stream's line as a private mapping, or no text when it cannot be mapped.
Text mapBack(std::FILE* f, std::int64_t size) {
  Text text;
  if (std::fflush(f) != 0) return text;
  void* m = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE,
                 fileno(f), 0);
  if (m == MAP_FAILED) return text;
  text.data = static_cast<char*>(m);
  text.mapped = size;
  text.len = lineLength(text.data, size - 1);
  text.data[text.len] = '\0';  // the one page written to is the mapping's own copy
  return text;
}

}  // namespace

Text readBack(Stream scratch, Text storage) {
  std::FILE* f = scratch.get();
  if (fseeko(f, 0, SEEK_END) != 0) Die();
  std::int64_t size = ftello(f);
  if (size < 0) Die();
  std::rewind(f);
  if (size >= kMapAtLeast) {
    storage = Text();  // released before the mapping comes in
    Text mapped = mapBack(f, size);
    if (mapped.data != nullptr) return mapped;
  }
  // One line of at most size - 1 bytes: the text without its newline.
  if (storage.mapped > 0) storage = Text();  // only a heap block can grow
  char* buf = static_cast<char*>(CheckedRealloc(storage.data, size));
  storage.data = nullptr;
  std::int64_t want = size > 0 ? size - 1 : 0;
  std::int64_t len = 0;
  while (len < want) {
    auto got = static_cast<std::int64_t>(
        std::fread(buf + len, 1, static_cast<std::size_t>(std::min(want - len, kReadChunk)), f));
    if (got == 0) break;
    std::int64_t line = lineLength(buf + len, got);  // looked at while fresh in the cache
    len += line;
    if (line < got) break;
  }
  if (std::ferror(f) != 0) {
    std::free(buf);
    Die();
  }
  buf[len] = '\0';
  return Text(buf, len);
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

// From `i`, with `depth` not 0: the position just past the byte that brings
// the depth back to 0, or -1 when none does before `n`.
std::int64_t balanceAt(const char* t, std::int64_t i, std::int64_t n, std::int64_t& depth) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: the depth after each of them is the depth before
  // plus a running sum of the bytes' deltas, found in four shifted adds.
  const __m128i open = _mm_set1_epi8('(');
  const __m128i close = _mm_set1_epi8(')');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    __m128i sum = _mm_sub_epi8(_mm_cmpeq_epi8(v, close), _mm_cmpeq_epi8(v, open));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 1));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
    if (depth >= -16 && depth <= 16) {  // otherwise 16 bytes cannot bring it back to 0
      __m128i zero = _mm_set1_epi8(static_cast<char>(-depth));
      auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sum, zero)));
      if (hits != 0) {
        depth = 0;
        return i + __builtin_ctz(hits) + 1;
      }
    }
    depth += static_cast<std::int8_t>(_mm_extract_epi16(sum, 7) >> 8);  // the last running sum
  }
#endif
  while (i < n) {
    depth += depthDelta(t[i++]);
    if (depth == 0) return i;
  }
  return -1;
}

// Prints each complete expression and marks where it ends.
class Collector {
 public:
  // Everything the list needs is claimed before the first line is printed.
  Collector(ExpressionList& list, std::FILE* out)
      : list_(list), words_((list.text.len + 63) / 64), w_(out) {
    list.lastBytes = static_cast<std::uint64_t*>(CheckedMalloc(words_ * 8));
    std::memset(list.lastBytes, 0, static_cast<std::size_t>(words_) * 8);
    list.ranks = static_cast<std::int64_t*>(
        CheckedMalloc((words_ + kWordsPerBlock - 1) / kWordsPerBlock * 8));
  }

  // The expression text[begin, end).
  void add(const char* text, std::int64_t begin, std::int64_t end) {
    w_.write(text + begin, end - begin);
    w_.put('\n');
    mark(end - 1);
    ++list_.count;
  }

  // Bytes text[begin, end) between expressions, each an expression of its own.
  void singles(const char* text, std::int64_t begin, std::int64_t end) {
    for (std::int64_t p = begin; p < end;) {
      std::int64_t k = std::min(end - p, kBlock / 2);
      char* o = w_.reserve(2 * k);
      for (std::int64_t j = 0; j < k; ++j) {
        o[2 * j] = text[p + j];
        o[2 * j + 1] = '\n';
      }
      w_.commit(o + 2 * k);
      p += k;
    }
    markRange(begin, end);
    list_.count += end - begin;
  }

  // The ranks that make entries reachable by index.
  void finish() {
    std::int64_t seen = 0;
    for (std::int64_t w = 0; w < words_; ++w) {
      if (w % kWordsPerBlock == 0) list_.ranks[w / kWordsPerBlock] = seen;
      seen += countBits(list_.lastBytes[w]);
    }
  }

 private:
  void mark(std::int64_t p) { list_.lastBytes[p >> 6] |= std::uint64_t{1} << (p & 63); }

  // Marks every byte of [begin, end), a word at a time.
  void markRange(std::int64_t begin, std::int64_t end) {
    while (begin < end) {
      std::int64_t stop = std::min(end, (begin | 63) + 1);
      std::int64_t span = stop - begin;
      std::uint64_t bits = span == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1;
      list_.lastBytes[begin >> 6] |= bits << (begin & 63);
      begin = stop;
    }
  }

  ExpressionList& list_;
  std::int64_t words_;
  BlockWriter w_;
};

}  // namespace

ExpressionList getExpressions(Text file, std::FILE* out) {
  ExpressionList list;
  list.text = std::move(file);
  const char* t = list.text.data;
  const std::int64_t n = list.text.len;
  Collector collect(list, out);
  std::int64_t i = 0;
  while (i < n) {
    std::int64_t paren = nextParen(t, i, n);
    collect.singles(t, i, paren);  // bytes between expressions are ones of their own
    if (paren == n) break;
    std::int64_t depth = depthDelta(t[paren]);
    std::int64_t end = balanceAt(t, paren + 1, n, depth);
    if (end < 0) break;  // the open tail is dropped
    collect.add(t, paren, end);
    i = end;
  }
  collect.finish();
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
