// The tokenizer in memory and its span index. The rules are the passes'
// own: the rewriting and the splitting of rewrite.hpp and split.hpp, and the
// flattening kernel, applied to the rewritten text (the rewriting neither
// makes nor treats newlines and tabs, so flattening after it is the same as
// before).
#include "detail/tokens.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "detail/bits.hpp"
#include "detail/kernels.hpp"
#include "detail/output.hpp"
#include "detail/rewrite.hpp"
#include "detail/split.hpp"

namespace vek::detail {

SpanIndex::SpanIndex(const char* source, std::int64_t n)
    : n_(n), newlines_(EndIndex::unfilled(n, allocateOrThrow)) {
  for (std::int64_t w = 0; w * 64 < n; ++w) {
    std::uint64_t bits =
        kernels::matchBits(source + w * 64, std::min<std::int64_t>(64, n - w * 64), '\n');
    newlines_.fill(w, bits, countBits(bits));
  }
  newlines_.seal();
}

void SpanIndex::literal(std::int64_t open, std::int64_t close, std::int64_t at) {
  if (literals_ == 0)
    quotes_ = EndIndex(n_, allocateOrThrow);  // a source without any costs nothing
  if (literals_ % kSample == 0) starts_.push_back(at);
  ++literals_;
  quotes_.mark(open);
  if (close >= 0) quotes_.mark(close);
}

void SpanIndex::seal() {
  if (literals_ > 0) quotes_.seal();
}

std::int64_t SpanIndex::origin(std::int64_t r) const {
  if (literals_ == 0 || r < starts_[0]) return r;
  auto block = std::upper_bound(starts_.begin(), starts_.end(), r) - starts_.begin() - 1;
  std::int64_t j = block * kSample;
  std::int64_t at = starts_[static_cast<std::size_t>(block)];  // where literal j's "[" stands
  std::int64_t afterRewritten = 0;  // just past the previous literal, in both texts
  std::int64_t afterSource = 0;
  // The block's first quote by select, the rest by walking the quotes.
  std::int64_t open = quotes_.select(2 * j);
  for (; j < literals_; ++j) {
    if (j > block * kSample) {
      open = quotes_.next(afterSource, n_);
      at = afterRewritten + (open - afterSource);  // the gap is byte for byte
    }
    if (r < at) return open - (at - r);
    std::int64_t close = quotes_.next(open + 1, n_);
    bool closed = close >= 0;
    if (!closed) close = n_;
    std::int64_t length = rewrittenLength(open, close);
    if (r < at + length) return originInLiteral(r - at, open, close, closed);
    afterRewritten = at + length;
    afterSource = closed ? close + 1 : n_;
  }
  return afterSource + (r - afterRewritten);
}

LineColumn SpanIndex::place(std::int64_t s) const {
  std::int64_t before = newlines_.rank(s);
  std::int64_t lineStart = before == 0 ? 0 : newlines_.select(before - 1) + 1;
  return {before + 1, s - lineStart + 1};
}

namespace {

// Hands the rewriting's literals to the span index in source positions.
struct LiteralSink {
  SpanIndex& spans;
  const char* source;
  const char* quote = nullptr;  // the open literal's
  std::int64_t at = 0;
  void open(const char* q, std::int64_t a) {
    quote = q;
    at = a;
  }
  void close(const char* q) { spans.literal(quote - source, q != nullptr ? q - source : -1, at); }
};

// Marks where each expression ends, printing nothing.
struct Marker {
  ExpressionList& list;
  void word(std::int64_t base, std::uint64_t ends) {
    list.ends.fill(base >> 6, ends, countBits(ends));
  }
};

}  // namespace

Tokens tokenize(std::string_view source, bool spans) {
  static constexpr char kNothing[] = "";
  if (source.empty()) source = std::string_view(kNothing);  // a null data pointer is no text
  const char* zero = static_cast<const char*>(std::memchr(source.data(), '\0', source.size()));
  auto n = static_cast<std::int64_t>(zero != nullptr ? zero - source.data() : source.size());
  Tokens t;
  {
    BufferWriter w(n + n / 8 + 2);
    if (spans) {
      t.spans = SpanIndex(source.data(), n);
      LiteralSink sink{t.spans, source.data()};
      rewrite(w, source.data(), source.data() + n, sink);
      t.spans.seal();
    } else {
      NoLiterals ignored;
      rewrite(w, source.data(), source.data() + n, ignored);
    }
    std::int64_t len = w.written();
    t.list.text = Text(w.take(), len);
  }
  kernels::flatten(t.list.text.data, t.list.text.len);
  t.list.ends = EndIndex::unfilled(t.list.text.len, allocateOrThrow);
  Marker mark{t.list};
  split(t.list.text.data, t.list.text.len, mark);
  t.list.count = t.list.ends.seal();
  return t;
}

}  // namespace vek::detail
