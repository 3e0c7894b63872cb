// The embedding interface over the recognisers' one implementation: a
// reporting context turns each failure into an Error, and nothing that
// goes wrong leaves this file as anything but a value.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "detail/lex.hpp"
#include "dump.hpp"
#include "global/detail/allocate.hpp"
#include "global/detail/recognise.hpp"
#include "tokenizer/detail/files.hpp"
#include "tokenizer/detail/lines.hpp"
#include "tokenizer/detail/listing.hpp"
#include "tokenizer/detail/tokens.hpp"
#include "vek.hpp"

namespace vek {

types ValueRef::kind() const { return empty() ? kNoKind : detail::kindOf(record_); }

std::int64_t ValueRef::integer() const { return kind() == TI64 ? record_.i64->data : 0; }

float ValueRef::decimal() const { return kind() == Tfloat ? record_.fl->data : 0.0f; }

char ValueRef::character() const {
  return kind() == TChar ? static_cast<char>(record_.ch->data) : '\0';
}

std::size_t ValueRef::size() const {
  return kind() == TArr ? static_cast<std::size_t>(record_.arr->len) : 0;
}

ValueRef ValueRef::operator[](std::size_t i) const {
  return i < size() ? ValueRef(record_.arr->arr[i]) : ValueRef(literal{});
}

std::string_view ValueRef::name() const {
  return kind() == TVDef ? std::string_view(record_.vdef->id) : std::string_view();
}

std::optional<types> ValueRef::declared() const {
  if (kind() != TVDef) return std::nullopt;
  return record_.vdef->type;
}

std::string ValueRef::text() const {
  std::string out;
  appendText(out);
  return out;
}

void ValueRef::appendText(std::string& out) const {
  if (!empty()) dump(record_, out);
}

Value& Value::operator=(Value&& other) noexcept {
  std::swap(record_, other.record_);
  return *this;
}

Value::~Value() { detail::release(record_); }

literal Value::release() {
  literal record = record_;
  record_ = literal{};
  return record;
}

Classification classify(std::string_view token) {
  const std::size_t len = detail::liveLength(token);
  char* copy = nullptr;
  try {
    // The recognisers cut and split their text in place: a private copy.
    copy = static_cast<char*>(detail::allocate(static_cast<std::int64_t>(len) + 1));
    std::memcpy(copy, token.data(), len);
    copy[len] = '\0';
    detail::Context cx(copy);
    std::optional<Error> failure;
    literal value = detail::recognise(copy, cx, failure);
    std::free(copy);
    if (failure) return Classification(std::move(*failure));
    return Classification(Value(value));
  } catch (const std::bad_alloc&) {
    std::free(copy);
    return Classification(Error::noMemory());
  }
}

// --- Tokenizing --------------------------------------------------------------

Expressions::Expressions(detail::Listing listing)
    : listing_(std::make_unique<detail::Listing>(std::move(listing))) {}
Expressions::Expressions(Expressions&&) noexcept = default;
Expressions& Expressions::operator=(Expressions&&) noexcept = default;
Expressions::~Expressions() = default;

std::size_t Expressions::size() const {
  return listing_ ? static_cast<std::size_t>(listing_->total().expressions) : 0;
}

std::string_view Expressions::text(std::size_t i) const {
  if (i >= size()) return {};
  auto k = static_cast<std::int64_t>(i);
  detail::Listing::At a = listing_->byExpression(k);
  return a.segment->tokens.list[k - a.before.expressions];
}

namespace {

// The span of a segment's bytes [begin, end] placed at a and b, in the
// whole source: what stands before the segment added, and the columns of
// its first line moved by the bytes of the line before it.
Span spanOf(std::int64_t begin, std::int64_t end, detail::LineColumn a, detail::LineColumn b,
            const detail::Before& before) {
  auto u = [](std::int64_t v) { return static_cast<std::size_t>(v); };
  auto column = [&](detail::LineColumn p) {
    return u(p.line == 1 ? p.column + before.column : p.column);
  };
  return {u(before.source + begin),    u(before.source + end + 1),
          u(before.newlines + a.line), column(a),
          u(before.newlines + b.line), column(b)};
}

}  // namespace

Span Expressions::span(std::size_t i) const {
  if (i >= size()) return {};
  auto k = static_cast<std::int64_t>(i);
  detail::Listing::At a = listing_->byExpression(k);
  const detail::Tokens& t = a.segment->tokens;
  k -= a.before.expressions;
  std::int64_t first = k == 0 ? 0 : t.list.ends().select(k - 1) + 1;
  std::int64_t last = t.list.ends().select(k);
  std::int64_t begin = t.places.origin(first);
  std::int64_t end = t.places.origin(last);
  return spanOf(begin, end, t.places.place(begin), t.places.place(end), a.before);
}

Expression Expressions::step(Cursor& c) const {
  if (c.entry < 0 || static_cast<std::size_t>(c.entry) >= size() || c.first < 0 ||
      c.first >= listing_->total().rewritten) {
    return {};
  }
  detail::Listing::At a = listing_->byRewritten(c.first);
  if (a.before.segments != c.segment) {
    // A new segment: the walk starts again from its start.
    detail::Trail fresh;
    c.segment = a.before.segments;
    c.afterRewritten = fresh.afterRewritten;
    c.afterSource = fresh.afterSource;
    c.open = fresh.open;
    c.at = fresh.at;
    c.close = fresh.close;
    c.closed = fresh.closed;
    c.line = fresh.line;
    c.lineStart = fresh.lineStart;
    c.scanned = fresh.scanned;
  }
  const detail::Tokens& t = a.segment->tokens;
  std::int64_t first = c.first - a.before.rewritten;
  std::int64_t last = t.list.ends().next(first, t.list.text.len);
  std::int64_t begin = detail::originInOrder(c, t.places.quotes(), first, t.source, true);
  std::int64_t end = detail::originInOrder(c, t.places.quotes(), last, t.source, true);
  detail::LineColumn pa = detail::placeInOrder(c, t.places.newlineMarks(), begin);
  detail::LineColumn pb = detail::placeInOrder(c, t.places.newlineMarks(), end);
  ++c.entry;
  c.first = a.before.rewritten + last + 1;
  return {std::string_view(t.list.text.data + first, static_cast<std::size_t>(last - first + 1)),
          spanOf(begin, end, pa, pb, a.before)};
}

std::size_t Expressions::copyLines(Cursor& c, char* out, std::size_t room) const {
  // A cursor outside the text copies nothing.
  if (listing_ == nullptr || out == nullptr || c.first < 0) return 0;
  room = detail::roomAfter(out, room);
  std::size_t written = 0;
  while (written < room) {
    detail::Listing::At a = listing_->byRewritten(c.first);
    if (a.segment == nullptr) break;
    const ExpressionList& list = a.segment->tokens.list;
    // The printed text stops after the last end: an unbalanced tail never prints.
    const std::int64_t stop = list.count == 0 ? 0 : list.ends().select(list.count - 1) + 1;
    std::int64_t p = c.first - a.before.rewritten;
    if (p < stop) {
      auto word = [&](std::int64_t w) { return list.ends().word(w); };
      std::size_t k = detail::copyLines(list.text.data, list.text.len, stop, word, p, c.entry,
                                        out + written, room - written);
      c.first = a.before.rewritten + p;
      written += k;
      if (p < stop) break;  // no room for more
    }
    if (p >= stop) c.first = a.before.rewritten + list.text.len;  // on to the next segment
  }
  return written;
}

Result<Expressions> tokenize(std::string_view source) {
  try {
    return Result<Expressions>(Expressions(detail::Listing(detail::tokenize(source))));
  } catch (const std::bad_alloc&) {
    return Result<Expressions>(Error::noMemory());
  }
}

namespace {

Error ioError(const char* path, int error) {
  try {
    std::string reason = std::error_code(error, std::system_category()).message();
    return Error(ErrorKind::Io, std::string(path) + ": " + reason, path, 0);
  } catch (const std::bad_alloc&) {
    return Error::noMemory();
  }
}

// The most bytes read at once.
constexpr std::size_t kPiece = std::size_t{1} << 18;

}  // namespace

// The file's bytes up to its end or its first zero byte, which ends the text
// (so that an endless device is not read forever), scanned a piece at a time
// as they are read: the source itself is never held whole.
Result<Expressions> tokenizeDescriptor(int fd, const char* name) {
  try {
    struct stat st;
    if (fstat(fd, &st) != 0) return Result<Expressions>(ioError(name, errno));
    if (S_ISDIR(st.st_mode)) return Result<Expressions>(ioError(name, EISDIR));
    std::int64_t expected = S_ISREG(st.st_mode) && st.st_size > 0 ? st.st_size : kPiece;
    detail::TokensBuilder<true> build(expected + expected / 8 + 64);
    detail::AlignedBytes piece = detail::makeAligned(kPiece);
    while (!build.state().ended) {
      ssize_t r = read(fd, piece.get(), kPiece);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Result<Expressions>(ioError(name, errno));
      if (r == 0) break;
      build.feed(std::string_view(piece.get(), static_cast<std::size_t>(r)));
    }
    return Result<Expressions>(Expressions(detail::Listing(build.finish())));
  } catch (const std::bad_alloc&) {
    return Result<Expressions>(Error::noMemory());
  }
}

Result<Expressions> tokenizeFile(const char* path) {
  if (path == nullptr) return Result<Expressions>(Error::argument("a null path"));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<Expressions>(ioError(path, errno));
  detail::Descriptor file(fd);
  return tokenizeDescriptor(fd, path);
}

}  // namespace vek
