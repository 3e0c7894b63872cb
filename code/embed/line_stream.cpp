// The line stream: the scanner into a window over the rewritten text of the
// pieces fed so far, with a bit for each byte that ends an expression. Bytes
// already copied out are dropped from its front, a whole word of bits at a
// time; the rest (lines waiting, and the expression still open) is kept.
// With spans, the marks of the source's newlines and quotes are kept from
// where the walk in order has reached, and let go behind it however the
// stream is read.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "global/detail/heap_block.hpp"
#include "tokenizer/detail/bits.hpp"
#include "tokenizer/detail/lines.hpp"
#include "tokenizer/detail/places.hpp"
#include "tokenizer/detail/scan.hpp"
#include "vek.hpp"

namespace vek::detail {

namespace {

// Marks of positions from a word on, growing at the end and let go from the
// front: the same next() as EndIndex's, without its counts.
class RollingMarks {
 public:
  // As EndIndex::add: w is the last word added to or after it.
  void add(std::int64_t w, std::uint64_t bits) {
    if (words_.empty()) base_ = w;
    while (base_ + static_cast<std::int64_t>(words_.size()) <= w) words_.push_back(0);
    words_[static_cast<std::size_t>(w - base_)] |= bits;
  }

  std::int64_t next(std::int64_t p, std::int64_t limit) const {
    limit = std::min(limit, (base_ + static_cast<std::int64_t>(words_.size())) * 64);
    p = std::max(p, base_ * 64);
    while (p < limit) {
      std::uint64_t bits = words_[static_cast<std::size_t>((p >> 6) - base_)] >> (p & 63);
      if (bits != 0) {
        std::int64_t found = p + std::countr_zero(bits);
        return found < limit ? found : -1;
      }
      p = (p | 63) + 1;
    }
    return -1;
  }

  std::int64_t count(std::int64_t p, std::int64_t limit, std::int64_t& last) const {
    return marksIn(words_.data(), base_, static_cast<std::int64_t>(words_.size()), p, limit, last);
  }

  // Lets go of the words wholly before `position`, once they are at least
  // half of what is held, so that a word moves at most once on average.
  void dropBefore(std::int64_t position) {
    auto drop = std::min(static_cast<std::size_t>(std::max<std::int64_t>(position / 64 - base_, 0)),
                         words_.size());
    if (drop == 0 || 2 * drop < words_.size()) return;
    words_.erase(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ += static_cast<std::int64_t>(drop);
  }

 private:
  std::vector<std::uint64_t> words_;
  std::int64_t base_ = 0;  // the word words_[0] stands for
};

}  // namespace

class LineWindow {
 public:
  explicit LineWindow(bool spans) : spans_(spans) {}
  LineWindow(const LineWindow&) = delete;
  LineWindow& operator=(const LineWindow&) = delete;

  // The scanner's output.
  char* reserve(std::int64_t n, std::int64_t /*keep: never before what is copied out*/) {
    if (cap_ - size_ < n) makeRoom(n);
    return text_.data() + size_;
  }
  void commit(char* end) { size_ = end - text_.data(); }
  const char* at(std::int64_t position) const { return text_.data() + (position - base_); }

  // Scans piece[0, k), k the position of its first zero byte or its size,
  // which ends the text; returns k. An exhausted heap throws std::bad_alloc
  // and leaves the lines already split as they were.
  std::size_t feed(std::string_view piece) {
    return spans_ ? scan<SpanReport>(piece, false) : scan<LineReport>(piece, false);
  }
  // What places the lines was reported as the bytes came (each piece is
  // settled); the end closes what is open, and adds no quote or newline.
  void finish() { scan<LineReport>({}, true); }
  bool ended() const { return state_.ended; }

  // The next waiting expression, and with spans its place in the source;
  // false when none waits.
  bool next(Expression& out) {
    if (print_ >= stop_) return false;
    std::int64_t w = (print_ - base_) >> 6;
    std::uint64_t bits = ends_[w] & (~std::uint64_t{0} << (print_ & 63));
    while (bits == 0) bits = ends_[++w];  // stop_ - 1 is an end
    std::int64_t last = base_ + w * 64 + std::countr_zero(bits);
    auto u = [](std::int64_t v) { return static_cast<std::size_t>(v); };
    out.text = std::string_view(at(print_), u(last - print_ + 1));
    out.span = Span{};
    if (spans_) {
      std::int64_t begin = origin(print_);
      std::int64_t end = origin(last);
      LineColumn a = placeInOrder(trail_, newlines_, begin);
      LineColumn b = placeInOrder(trail_, newlines_, end);
      out.span = {u(begin), u(end + 1), u(a.line), u(a.column), u(b.line), u(b.column)};
      letGo();
    }
    print_ = last + 1;
    return true;
  }

  std::size_t copyLines(char* out, std::size_t room) {
    // Positions in the window: its start is a whole word.
    std::int64_t p = print_ - base_;
    std::int64_t ends = 0;
    auto word = [this](std::int64_t w) { return ends_[w]; };
    std::size_t n = detail::copyLines(text_.data(), size_, stop_ - base_, word, p, ends, out, room);
    print_ = base_ + p;
    if (spans_ && n > 0) {
      // The walk follows, so that the marks behind it are let go.
      placeInOrder(trail_, newlines_, origin(print_ - 1));
      letGo();
    }
    return n;
  }

 private:
  // The most bytes a literal left open adds when it closes: "[]".
  static constexpr std::int64_t kClose = 2;
  // The least window worth allocating.
  static constexpr std::int64_t kFirst = std::int64_t{1} << 12;

  static std::int64_t words(std::int64_t bytes) { return (bytes + 63) / 64; }

  struct LineReport : ReportNothing {
    static constexpr bool kEnds = true;
    LineWindow& w;
    explicit LineReport(LineWindow& window) : w(window) {}
    void ends(std::int64_t word, std::uint64_t bits, int /*count*/) { w.addEnds(word, bits); }
  };
  struct SpanReport : LineReport {
    static constexpr bool kLiterals = true;
    static constexpr bool kNewlines = true;
    explicit SpanReport(LineWindow& window) : LineReport(window) {}
    void opened(std::int64_t quote, std::int64_t /*at*/) { mark(quote); }
    void closed(std::int64_t quote) {
      if (quote >= 0) mark(quote);
    }
    void newlines(std::int64_t word, std::uint64_t bits, int /*count*/) {
      this->w.newlines_.add(word, bits);
    }
    void mark(std::int64_t quote) {
      this->w.quotes_.add(quote >> 6, std::uint64_t{1} << (quote & 63));
    }
  };

  template <class Report>
  std::size_t scan(std::string_view piece, bool finishing) {
    Report report(*this);
    Scanner<LineWindow, Report> scanner(*this, report, state_);
    const std::int64_t before = state_.source;
    try {
      scanner.feed(piece.data(), static_cast<std::int64_t>(piece.size()));
      scanner.settle();  // each line as soon as its expression closes
      if (finishing) scanner.finish();
    } catch (...) {
      state_ = scanner.state();  // the lines split so far stay
      throw;
    }
    state_ = scanner.state();
    return static_cast<std::size_t>(state_.source - before);
  }

  void addEnds(std::int64_t w, std::uint64_t bits) {
    std::int64_t i = w - base_ / 64;
    if (w > lastWord_) {
      ends_[i] = bits;
      lastWord_ = w;
    } else {
      ends_[i] |= bits;
    }
    if (bits != 0) stop_ = w * 64 + 64 - std::countl_zero(bits);
  }

  std::int64_t origin(std::int64_t r) {
    return originInOrder(trail_, quotes_, r, state_.source, state_.ended);
  }

  void letGo() {
    quotes_.dropBefore(quotesNeededFrom(trail_));
    newlines_.dropBefore(trail_.scanned);
  }

  // Room for `need` more bytes. The words already copied out are dropped
  // when what is left is no more than what goes, so that a byte moves at
  // most once on average; otherwise the window grows to twice its size.
  void makeRoom(std::int64_t need) {
    std::int64_t drop = (print_ - base_) & ~std::int64_t{63};
    std::int64_t kept = size_ - drop;
    if (drop > 0 && kept <= drop) {
      std::memmove(text_.data(), text_.data() + drop, static_cast<std::size_t>(kept));
      std::memmove(ends_.data(), ends_.data() + drop / 64,
                   static_cast<std::size_t>(words(kept)) * 8);
      base_ += drop;
      size_ -= drop;
      if (cap_ - size_ >= need) return;
    }
    std::int64_t cap = std::max({2 * cap_, size_ + need + kClose, kFirst});
    cap = (cap + 63) & ~std::int64_t{63};
    text_.resize(cap);
    // A failure here leaves the text's larger block, which does no harm.
    ends_.resize(words(cap));
    cap_ = cap;
  }

  HeapBlock<char> text_;
  HeapBlock<std::uint64_t> ends_;  // bit i of word w: text_[64w + i] ends an expression
  std::int64_t cap_ = 0;           // bytes text_ holds and ends_ holds the words of
  std::int64_t size_ = 0;          // bytes written
  std::int64_t base_ = 0;          // where text_[0] stands in the whole rewritten text
  std::int64_t stop_ = 0;          // one past the last end found
  std::int64_t print_ = 0;         // the first byte not yet copied out
  std::int64_t lastWord_ = -1;     // the last word of ends added to
  ScanState state_;
  // For spans.
  bool spans_;
  RollingMarks quotes_;
  RollingMarks newlines_;
  Trail trail_;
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
    try {
      window_->finish();
    } catch (const std::bad_alloc&) {
      stopped_ = true;  // the lines completed before it can still be copied
    }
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
