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
#include <new>
#include <string>
#include <system_error>

#include "global/detail/recognise.hpp"
#include "tokenizer/detail/files.hpp"
#include "tokenizer/detail/lines.hpp"
#include "tokenizer/detail/output.hpp"
#include "tokenizer/detail/tokens.hpp"
#include "vek.hpp"

namespace vek {

types ValueRef::kind() const { return detail::kindOf(record_); }

std::int64_t ValueRef::integer() const { return kind() == TI64 ? record_.i64->data : 0; }

float ValueRef::decimal() const { return kind() == Tfloat ? record_.fl->data : 0.0f; }

char ValueRef::character() const {
  return kind() == TChar ? static_cast<char>(record_.ch->data) : '\0';
}

std::size_t ValueRef::size() const {
  return kind() == TArr ? static_cast<std::size_t>(record_.arr->len) : 0;
}

ValueRef ValueRef::operator[](std::size_t i) const { return ValueRef(record_.arr->arr[i]); }

std::string_view ValueRef::name() const {
  return kind() == TVDef ? std::string_view(record_.vdef->id) : std::string_view();
}

std::optional<types> ValueRef::declared() const {
  if (kind() != TVDef) return std::nullopt;
  return record_.vdef->type;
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

namespace {

// The message giveType prints for the failure, without its newline.
Error errorOf(const detail::FailureReport& report) {
  try {
    switch (report.kind) {
      case detail::Failure::BadTypeName:
        return Error(ErrorKind::BadTypeName, report.text + " is not a valid data type", report.text,
                     report.offset);
      case detail::Failure::Untyped:
        return Error(ErrorKind::Untyped, "data " + report.text + " could not be typed", report.text,
                     report.offset);
      case detail::Failure::NoMemory:
        break;
    }
  } catch (const std::bad_alloc&) {
  }
  return Error::noMemory();
}

}  // namespace

Classification classify(std::string_view token) {
  std::size_t len = token.find('\0');
  if (len == std::string_view::npos) len = token.size();
  // The recognisers cut and split their text in place: a private copy.
  auto* copy = static_cast<char*>(std::malloc(len + 1));
  if (copy == nullptr) return Classification(Error::noMemory());
  std::memcpy(copy, token.data(), len);
  copy[len] = '\0';
  detail::FailureReport report;
  detail::Context cx = detail::Context::reporting(report);
  try {
    literal value = detail::recognise(copy, cx);
    std::free(copy);
    return Classification(Value(value));
  } catch (const detail::Unwound&) {
    std::free(copy);
    return Classification(errorOf(report));
  }
}

// --- Tokenizing --------------------------------------------------------------

Expressions::Expressions(detail::Tokens tokens)
    : tokens_(std::make_unique<detail::Tokens>(std::move(tokens))) {}
Expressions::Expressions(Expressions&&) noexcept = default;
Expressions& Expressions::operator=(Expressions&&) noexcept = default;
Expressions::~Expressions() = default;

std::size_t Expressions::size() const {
  return tokens_ ? static_cast<std::size_t>(tokens_->list.size()) : 0;
}

std::string_view Expressions::text(std::size_t i) const {
  return tokens_->list[static_cast<std::int64_t>(i)];
}

Span Expressions::span(std::size_t i) const {
  const ExpressionList& list = tokens_->list;
  auto k = static_cast<std::int64_t>(i);
  std::int64_t first = k == 0 ? 0 : list.ends.select(k - 1) + 1;
  std::int64_t last = list.ends.select(k);
  std::int64_t begin = tokens_->spans.origin(first);
  std::int64_t end = tokens_->spans.origin(last);
  detail::LineColumn a = tokens_->spans.place(begin);
  detail::LineColumn b = tokens_->spans.place(end);
  auto u = [](std::int64_t v) { return static_cast<std::size_t>(v); };
  return {u(begin), u(end + 1), u(a.line), u(a.column), u(b.line), u(b.column)};
}

namespace {

// The source byte that rewritten byte r came from, for r that never go back.
std::int64_t originInOrder(const detail::SpanIndex& spans, Expressions::Cursor& c, std::int64_t r) {
  const std::int64_t n = spans.sourceLength();
  auto load = [&](std::int64_t open, std::int64_t at) {
    std::int64_t close = spans.nextQuote(open + 1);
    c.open = open;
    c.at = at;
    c.closed = close >= 0;
    c.close = close >= 0 ? close : n;
  };
  if (c.literal < 0) {
    if (spans.literals() == 0) return r;
    c.literal = 0;
    load(spans.nextQuote(0), spans.firstStart());
  }
  std::int64_t length = detail::rewrittenLength(c.open, c.close);
  while (r >= c.at + length && c.literal + 1 < spans.literals()) {
    std::int64_t open = spans.nextQuote(c.close + 1);  // only the last literal is left open
    load(open, c.at + length + (open - (c.close + 1)));
    ++c.literal;
    length = detail::rewrittenLength(c.open, c.close);
  }
  if (r < c.at) return c.open - (c.at - r);  // before the literal, byte for byte
  if (r < c.at + length) return detail::originInLiteral(r - c.at, c.open, c.close, c.closed != 0);
  return (c.closed != 0 ? c.close + 1 : n) + (r - (c.at + length));
}

// The line and column of source byte s, for s that never go back.
detail::LineColumn placeInOrder(const detail::SpanIndex& spans, Expressions::Cursor& c,
                                std::int64_t s) {
  for (std::int64_t nl; (nl = spans.nextNewline(c.scanned, s)) >= 0;) {
    ++c.line;
    c.lineStart = nl + 1;
    c.scanned = nl + 1;
  }
  c.scanned = std::max(c.scanned, s);
  return {c.line, s - c.lineStart + 1};
}

}  // namespace

Expression Expressions::step(Cursor& c) const {
  const ExpressionList& list = tokens_->list;
  std::int64_t first = c.first;
  std::int64_t last = list.ends.next(first, list.text.len);
  std::int64_t begin = originInOrder(tokens_->spans, c, first);
  std::int64_t end = originInOrder(tokens_->spans, c, last);
  detail::LineColumn a = placeInOrder(tokens_->spans, c, begin);
  detail::LineColumn b = placeInOrder(tokens_->spans, c, end);
  ++c.entry;
  c.first = last + 1;
  auto u = [](std::int64_t v) { return static_cast<std::size_t>(v); };
  return {std::string_view(list.text.data + first, u(last - first + 1)),
          {u(begin), u(end + 1), u(a.line), u(a.column), u(b.line), u(b.column)}};
}

std::string_view Expressions::stepText(Cursor& c) const {
  const ExpressionList& list = tokens_->list;
  std::int64_t first = c.first;
  std::int64_t last = list.ends.next(first, list.text.len);
  ++c.entry;
  c.first = last + 1;
  return {list.text.data + first, static_cast<std::size_t>(last - first + 1)};
}

std::size_t Expressions::copyLines(Cursor& c, char* out, std::size_t room) const {
  const ExpressionList& list = tokens_->list;
  // The printed text stops after the last end: an unbalanced tail never prints.
  const std::int64_t stop = list.count == 0 ? 0 : list.ends.select(list.count - 1) + 1;
  auto word = [&](std::int64_t w) { return list.ends.word(w); };
  return detail::copyLines(list.text.data, list.text.len, stop, word, c.first, c.entry, out, room);
}

Result<Expressions> tokenize(std::string_view source) {
  try {
    return Result<Expressions>(Expressions(detail::tokenize(source)));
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

// The file's bytes up to its end or its first zero byte, which ends the text
// (so that an endless device is not read forever); an errno value on failure.
// Read straight into one block, a large piece at a time where the size is
// known (a regular file may still grow or shrink while it is read). An
// exhausted heap throws std::bad_alloc.
int readSource(int fd, detail::BufferWriter& out) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  std::int64_t piece = std::int64_t{1} << 16;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<std::int64_t>(st.st_size) + 1);
    piece = std::int64_t{1} << 20;
  }
  for (;;) {
    char* o = out.reserve(out.room() > 0 ? 1 : piece);  // a file read to its size grows no more
    ssize_t r = read(fd, o, static_cast<std::size_t>(std::min(piece, out.room())));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r < 0 ? errno : 0;
    auto n = static_cast<std::size_t>(r);
    const void* zero = std::memchr(o, '\0', n);
    if (zero != nullptr) {
      out.commit(o + (static_cast<const char*>(zero) - o));
      return 0;
    }
    out.commit(o + n);
  }
}

}  // namespace

Result<Expressions> tokenizeDescriptor(int fd, const char* name) {
  try {
    detail::BufferWriter source(0);
    int error = readSource(fd, source);
    if (error != 0) return Result<Expressions>(ioError(name, error));
    return tokenize(std::string_view(source.data(), static_cast<std::size_t>(source.written())));
  } catch (const std::bad_alloc&) {
    return Result<Expressions>(Error::noMemory());
  }
}

Result<Expressions> tokenizeFile(const char* path) {
  if (path == nullptr) return Result<Expressions>(ioError("", EINVAL));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<Expressions>(ioError(path, errno));
  detail::Descriptor file(fd);
  return tokenizeDescriptor(fd, path);
}

}  // namespace vek
