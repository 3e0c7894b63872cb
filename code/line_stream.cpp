// The line stream: a window over the rewritten text of the pieces fed so
// far, with a bit for each byte that ends an expression. Bytes already
// copied out are dropped from its front, a whole word of bits at a time; the
// rest (lines waiting, and the expression still open) is kept. The rules are
// the passes' own: the rewriting of rewrite.hpp resumed piece after piece,
// the flattening and depth kernels, and the line copy of lines.hpp.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

#include "global/detail/huge.hpp"
#include "tokenizer/detail/kernels.hpp"
#include "tokenizer/detail/lines.hpp"
#include "tokenizer/detail/rewrite.hpp"
#include "tokenizer/detail/tokens.hpp"
#include "vek.hpp"

namespace vek::detail {

class LineWindow {
 public:
  // With `spans`, the window also keeps what next() needs to place each
  // expression in the source.
  explicit LineWindow(bool spans) : spans_(spans) {}
  LineWindow(const LineWindow&) = delete;
  LineWindow& operator=(const LineWindow&) = delete;
  ~LineWindow() {
    std::free(text_);
    std::free(ends_);
  }

  // Rewrites, flattens and splits piece[0, k), k the position of its first
  // zero byte or its size, which ends the text; returns k. An exhausted heap
  // throws std::bad_alloc and leaves the lines already split as they were.
  std::size_t feed(std::string_view piece) {
    const void* zero = piece.empty() ? nullptr : std::memchr(piece.data(), '\0', piece.size());
    std::size_t k = zero != nullptr
                        ? static_cast<std::size_t>(static_cast<const char*>(zero) - piece.data())
                        : piece.size();
    if (spans_) {
      Tracker track{*this, piece.data()};
      rewritePiece(*this, piece.data(), piece.data() + k, state_, track);
      for (std::size_t i = 0; i < k; i += 64) {
        std::uint64_t bits = kernels::matchBits(
            piece.data() + i, static_cast<std::int64_t>(std::min<std::size_t>(64, k - i)), '\n');
        for (; bits != 0; bits &= bits - 1) {
          newlines_.push_back(taken_ + static_cast<std::int64_t>(i) + std::countr_zero(bits));
        }
      }
    } else {
      NoLiterals ignored;
      rewritePiece(*this, piece.data(), piece.data() + k, state_, ignored);
    }
    taken_ += static_cast<std::int64_t>(k);
    // The rewriting neither makes nor treats newlines and tabs, so flattening
    // after it is the same as before.
    kernels::flatten(text_ + split_, size_ - split_);
    split();
    if (zero != nullptr) finish();
    return k;
  }

  // Closes a literal still open, in the room always kept for it.
  void finish() {
    struct Closing {
      LineWindow& w;
      char* reserve(std::int64_t /*n <= kClose*/) { return w.text_ + w.size_; }
      void commit(char* end) { w.size_ = end - w.text_; }
    } closing{*this};
    if (spans_) {
      Tracker track{*this, nullptr};
      finishRewrite(closing, state_, track);
    } else {
      NoLiterals ignored;
      finishRewrite(closing, state_, ignored);
    }
    split();
    ended_ = true;
  }

  // The next waiting expression, and with spans its place in the source;
  // false when none waits.
  bool next(Expression& out) {
    if (print_ >= stop_) return false;
    std::int64_t w = print_ >> 6;
    std::uint64_t bits = ends_[w] & (~std::uint64_t{0} << (print_ & 63));
    while (bits == 0) bits = ends_[++w];  // stop_ - 1 is an end
    std::int64_t last = w * 64 + std::countr_zero(bits);
    auto u = [](std::int64_t v) { return static_cast<std::size_t>(v); };
    out.text = std::string_view(text_ + print_, u(last - print_ + 1));
    out.span = Span{};
    if (spans_) {
      std::int64_t begin = origin(base_ + print_);
      std::int64_t end = origin(base_ + last);
      LineColumn a = place(begin);
      LineColumn b = place(end);
      out.span = {u(begin), u(end + 1), u(a.line), u(a.column), u(b.line), u(b.column)};
    }
    print_ = last + 1;
    return true;
  }

  bool ended() const { return ended_; }

  std::size_t copyLines(char* out, std::size_t room) {
    std::int64_t ends = 0;
    auto word = [this](std::int64_t w) { return ends_[w]; };
    return detail::copyLines(text_, size_, stop_, word, print_, ends, out, room);
  }

  // The rewriting's writer: room for n bytes, and always kClose more.
  char* reserve(std::int64_t n) {
    if (cap_ - size_ < n + kClose) makeRoom(n + kClose);
    return text_ + size_;
  }
  void commit(char* end) { size_ = end - text_; }
  std::int64_t written() const { return size_; }

 private:
  // The most bytes that close an open literal: "[]".
  static constexpr std::int64_t kClose = 2;
  // The least window worth allocating.
  static constexpr std::int64_t kFirst = std::int64_t{1} << 12;

  static std::int64_t words(std::int64_t bytes) { return (bytes + 63) / 64; }

  // A string literal: where its "[" stands in the whole rewritten text, its
  // opening quote in the source, and its closing quote (the source's length
  // when it is left open; -1 while it is still open).
  struct Literal {
    std::int64_t at, open, close;
    bool closed;
  };

  // The rewriting's observer for spans: literals in source positions.
  struct Tracker {
    LineWindow& w;
    const char* piece;  // the piece being rewritten, which starts at source byte w.taken_
    void open(const char* quote, std::int64_t at) {
      w.literals_.push_back({w.base_ + at, w.taken_ + (quote - piece), -1, false});
    }
    void close(const char* quote) {
      Literal& l = w.literals_.back();
      l.closed = quote != nullptr;
      l.close = quote != nullptr ? w.taken_ + (quote - piece) : w.taken_;
    }
  };

  // The source byte that byte r of the whole rewritten text came from, for r
  // that never go back: literals wholly before r are let go.
  std::int64_t origin(std::int64_t r) {
    while (!literals_.empty()) {
      const Literal& l = literals_.front();
      if (r < l.at) return l.open - (l.at - r);  // before the literal, byte for byte
      std::int64_t d = r - l.at;
      if (l.close < 0) return d == 0 ? l.open : l.open + 1 + d / 4;  // among its characters so far
      std::int64_t length = rewrittenLength(l.open, l.close);
      if (d < length) return originInLiteral(d, l.open, l.close, l.closed);
      afterRewritten_ = l.at + length;
      afterSource_ = l.closed ? l.close + 1 : l.close;
      literals_.pop_front();
    }
    return afterSource_ + (r - afterRewritten_);
  }

  // The line and column of source byte s, for s that never go back.
  LineColumn place(std::int64_t s) {
    for (; !newlines_.empty() && newlines_.front() < s; newlines_.pop_front()) {
      ++line_;
      lineStart_ = newlines_.front() + 1;
    }
    return {line_, s - lineStart_ + 1};
  }

  // Finds the ends in text[split_, size_), the depth carried from the bytes
  // before; the first word may be one begun by an earlier piece.
  void split() {
    std::int64_t p = split_;
    if ((p & 63) != 0 && p < size_) {
      std::int64_t k = std::min<std::int64_t>(64 - (p & 63), size_ - p);
      std::uint64_t bits = kernels::endBits(text_ + p, k, depth_) << (p & 63);
      ends_[p >> 6] |= bits;
      if (bits != 0) stop_ = (p & ~std::int64_t{63}) + 64 - std::countl_zero(bits);
      p += k;
    }
    for (; p < size_; p += 64) {
      std::uint64_t bits =
          kernels::endBits(text_ + p, std::min<std::int64_t>(64, size_ - p), depth_);
      ends_[p >> 6] = bits;
      if (bits != 0) stop_ = p + 64 - std::countl_zero(bits);
    }
    split_ = size_;
  }

  // Room for `need` more bytes. The words already copied out are dropped
  // when what is left is no more than what goes, so that a byte moves at
  // most once on average; otherwise the window grows to twice its size.
  void makeRoom(std::int64_t need) {
    std::int64_t drop = print_ & ~std::int64_t{63};
    std::int64_t kept = size_ - drop;
    if (drop > 0 && kept <= drop) {
      std::memmove(text_, text_ + drop, static_cast<std::size_t>(kept));
      std::memmove(ends_, ends_ + drop / 64, static_cast<std::size_t>(words(kept)) * 8);
      base_ += drop;
      size_ -= drop;
      split_ -= drop;
      stop_ -= drop;
      print_ -= drop;
      if (cap_ - size_ >= need) return;
    }
    std::int64_t cap = std::max({2 * cap_, size_ + need, kFirst});
    cap = (cap + 63) & ~std::int64_t{63};
    auto bytes = [](std::int64_t n) { return static_cast<std::size_t>(n); };
    void* text = std::realloc(text_, bytes(cap));
    if (text == nullptr) throw std::bad_alloc();
    text_ = static_cast<char*>(text);
    adviseHuge(text_, bytes(cap));
    void* ends = std::realloc(ends_, bytes(words(cap)) * 8);
    if (ends == nullptr) throw std::bad_alloc();  // the text's larger block does no harm
    ends_ = static_cast<std::uint64_t*>(ends);
    cap_ = cap;
  }

  char* text_ = nullptr;
  std::uint64_t* ends_ = nullptr;  // bit i of word w: text_[64w + i] ends an expression
  std::int64_t cap_ = 0;           // bytes text_ holds; ends_ holds their words
  std::int64_t size_ = 0;          // bytes written
  std::int64_t split_ = 0;         // of which those before split_ are split
  std::int64_t stop_ = 0;          // one past the last end found
  std::int64_t print_ = 0;         // the first byte not yet copied out
  std::int64_t depth_ = 0;         // after text_[split_ - 1]
  RewriteState state_;
  bool ended_ = false;
  // For spans.
  bool spans_;
  std::int64_t base_ = 0;              // where text_[0] stands in the whole rewritten text
  std::int64_t taken_ = 0;             // source bytes taken so far
  std::deque<Literal> literals_;       // from the first one not wholly passed
  std::deque<std::int64_t> newlines_;  // the source's newlines not yet passed
  std::int64_t afterRewritten_ = 0;    // just past the last literal let go, in both texts
  std::int64_t afterSource_ = 0;
  std::int64_t line_ = 1;
  std::int64_t lineStart_ = 0;
};

}  // namespace vek::detail

namespace vek {

LineStream::LineStream() = default;
LineStream LineStream::withSpans() {
  LineStream stream;
  stream.spans_ = true;
  return stream;
}
LineStream::LineStream(LineStream&&) noexcept = default;
LineStream& LineStream::operator=(LineStream&&) noexcept = default;
LineStream::~LineStream() = default;

Result<std::size_t> LineStream::feed(std::string_view piece) {
  if (ended()) return Result<std::size_t>(std::size_t{0});
  try {
    if (window_ == nullptr) window_ = std::make_unique<detail::LineWindow>(spans_);
    return Result<std::size_t>(window_->feed(piece));
  } catch (const std::bad_alloc&) {
    stopped_ = true;
    return Result<std::size_t>(Error::noMemory());
  }
}

void LineStream::finish() {
  if (ended()) return;
  if (window_ != nullptr) {
    window_->finish();
  } else {
    stopped_ = true;  // nothing was fed: nothing to close, and nothing more is taken
  }
}

bool LineStream::ended() const { return stopped_ || (window_ != nullptr && window_->ended()); }

bool LineStream::next(Expression& out) { return window_ != nullptr && window_->next(out); }

std::size_t LineStream::copyLines(char* out, std::size_t room) {
  return window_ != nullptr ? window_->copyLines(out, room) : 0;
}

}  // namespace vek
