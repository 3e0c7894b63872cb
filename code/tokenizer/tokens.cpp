// The tokenizer in memory and its span index. The rules are the passes'
// own: the rewriting and the splitting of rewrite.hpp and split.hpp, and the
// flattening kernel, applied to the rewritten text (the rewriting neither
// makes nor treats newlines and tabs, so flattening after it is the same as
// before).
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "detail/kernels.hpp"
#include "detail/output.hpp"
#include "detail/rewrite.hpp"
#include "detail/split.hpp"
#include "detail/tokens.hpp"

namespace vek::detail {

SpanIndex::SpanIndex(const char* source, std::int64_t n)
    : n_(n), newlines_(n, allocateOrThrow), quotes_(n, allocateOrThrow) {
  const char* end = source + n;
  for (const char* p = source; p < end; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    newlines_.mark(p - source);
  }
  newlines_.seal();
}

void SpanIndex::literal(std::int64_t open, std::int64_t close, std::int64_t at) {
  if (literals_ % kSample == 0) starts_.push_back(at);
  ++literals_;
  quotes_.mark(open);
  ++quoteCount_;
  if (close >= 0) {
    quotes_.mark(close);
    ++quoteCount_;
  }
}

void SpanIndex::seal() { quotes_.seal(); }

std::int64_t SpanIndex::origin(std::int64_t r) const {
  if (literals_ == 0 || r < starts_[0]) return r;
  auto block = std::upper_bound(starts_.begin(), starts_.end(), r) - starts_.begin() - 1;
  std::int64_t j = block * kSample;
  std::int64_t at = starts_[static_cast<std::size_t>(block)];  // where literal j's "[" stands
  std::int64_t afterRewritten = 0;  // just past the previous literal, in both texts
  std::int64_t afterSource = 0;
  for (; j < literals_; ++j) {
    std::int64_t open = quotes_.select(2 * j);
    if (j > block * kSample) at = afterRewritten + (open - afterSource);  // the gap is byte for byte
    if (r < at) return open - (at - r);
    bool closed = 2 * j + 1 < quoteCount_;
    std::int64_t close = closed ? quotes_.select(2 * j + 1) : n_;
    std::int64_t k = close - open - 1;             // bytes between the quotes
    std::int64_t length = k == 0 ? 2 : 4 * k + 1;  // "[]", or "[", "'c'"s with commas between, "]"
    if (r < at + length) {
      std::int64_t d = r - at;
      if (d == 0) return open;  // "[" from the opening quote
      if (d == length - 1) return closed ? close : open + k;  // "]": the closing quote, or the last byte
      return open + 1 + d / 4;  // each "'c'" and the comma before it: c
    }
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
  void literal(const char* open, const char* close, std::int64_t at) {
    spans.literal(open - source, close != nullptr ? close - source : -1, at);
  }
};

// Marks where each expression ends, printing nothing.
struct Marker {
  ExpressionList& list;
  void add(std::int64_t /*begin*/, std::int64_t end) {
    list.ends.mark(end - 1);
    ++list.count;
  }
  void singles(std::int64_t begin, std::int64_t end) {
    list.ends.markRange(begin, end);
    list.count += end - begin;
  }
};

}  // namespace

Tokens tokenize(std::string_view source) {
  if (source.empty()) source = std::string_view("", 0);  // a null data pointer is no text
  const char* zero = static_cast<const char*>(std::memchr(source.data(), '\0', source.size()));
  auto n = static_cast<std::int64_t>(zero != nullptr ? zero - source.data() : source.size());
  Tokens t;
  t.spans = SpanIndex(source.data(), n);
  {
    BufferWriter w(n + n / 8 + 2);
    LiteralSink sink{t.spans, source.data()};
    rewrite(w, source.data(), source.data() + n, sink);
    std::int64_t len = w.written();
    t.list.text = Text(w.take(), len);
  }
  t.spans.seal();
  kernels::flatten(t.list.text.data, t.list.text.len);
  t.list.ends = EndIndex(t.list.text.len, allocateOrThrow);
  Marker mark{t.list};
  split(t.list.text.data, t.list.text.len, mark);
  t.list.ends.seal();
  return t;
}

}  // namespace vek::detail
