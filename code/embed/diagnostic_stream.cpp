// The diagnostics of a source given a piece at a time: the one scanner and
// the one set of rules over a window of the source that holds only what is
// still open (a token, a run outside every expression), each diagnostic
// placed on its line as it comes out, its columns counted as asked.
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <utility>

#include "detail/columns.hpp"
#include "detail/findings.hpp"
#include "detail/lex.hpp"
#include "vek.hpp"

namespace vek {

namespace detail {

class DiagnosticWindow {
 public:
  explicit DiagnosticWindow(Columns columns)
      : columns_(columns), chars_(columns), openerChars_(columns) {}

  // Takes piece, up to a zero byte; returns the bytes taken.
  std::size_t feed(std::string_view piece) {
    if (ended_) return 0;
    const std::size_t take = detail::liveLength(piece);
    text_.append(piece.data(), take);
    scan(false);
    if (take < piece.size()) {
      finish();
    } else {
      letGo();
    }
    return take;
  }

  void finish() {
    if (ended_) return;
    scan(true);
    found_.clear();
    builder_.finish(lexer_.depth(), found_);
    place();
    ended_ = true;
  }

  bool ended() const { return ended_; }

  bool next(DiagnosticRef& out) {
    if (ready_.empty()) return false;
    given_ = std::move(ready_.front());
    ready_.pop_front();
    out = {given_.severity, given_.span, given_.message};
    return true;
  }

  void stop() { ended_ = true; }

 private:
  // The tokens whole in the window, and what they make.
  void scan(bool final) {
    const std::size_t end = base_ + text_.size();
    lexer_.run(text_.data(), base_, end, final, [&](const Lexeme& t) {
      if (builder_.nothingFor(t)) return;
      found_.clear();
      const std::optional<std::size_t> before = builder_.opener();
      builder_.token(t, std::string_view(text_.data() + (t.begin - base_), t.end - t.begin),
                     found_);
      place();
      // The expression left open is placed once it is known, while its
      // bytes are here.
      if (builder_.opener() != before) {
        const std::size_t at = *builder_.opener();
        openerSpan_ = placed(true, at, at + 1);
      }
    });
  }

  // The findings just made, placed, join those waiting.
  void place() {
    for (Finding& f : found_) {
      Span span = f.fixed == kLeftOpen ? openerSpan_ : placed(false, f.begin, f.end);
      ready_.push_back({f.severity, span, std::string(f.message())});
    }
    found_.clear();
  }

  // Bytes [begin, end) placed in the stream's unit, by the counters of the
  // expression left open or by those of the rest.
  Span placed(bool opener, std::size_t begin, std::size_t end) {
    if (columns_ == Columns::Bytes) {
      return (opener ? openerLines_ : lines_).span(text_.data(), base_, begin, end);
    }
    return (opener ? openerChars_ : chars_).span(text_, base_, begin, end);
  }

  // Lets go of the bytes no token, run or place still needs, once they are
  // many: the window stays as small as what is still open.
  void letGo() {
    std::size_t keep = lexer_.pending();
    if (builder_.runOpen()) keep = std::min(keep, builder_.runBegin());
    // A carriage return stays while the byte after it, which says whether
    // it ends a line, may be still to come.
    if (keep > base_ && text_[keep - 1 - base_] == '\r') --keep;
    const std::size_t drop = keep - base_;
    if (drop < 4096 || drop < text_.size() / 2) return;
    // The counters go on from here, so that they never look back before it.
    if (columns_ == Columns::Bytes) {
      lines_.hold(text_.data(), base_, keep);
      openerLines_.hold(text_.data(), base_, keep);
    } else {
      chars_.hold(text_, base_, keep);
      openerChars_.hold(text_, base_, keep);
    }
    text_.erase(0, drop);
    base_ = keep;
  }

  std::string text_;
  std::size_t base_ = 0;  // where text_ starts in the source
  bool ended_ = false;
  Lexer lexer_;
  FindingsBuilder builder_;
  std::vector<Finding> found_;
  LineCounter lines_, openerLines_;
  Columns columns_;
  CharacterCounter chars_, openerChars_;  // for a stream that counts characters
  Span openerSpan_{};
  struct Ready {
    Severity severity;
    Span span;
    std::string message;
  };
  std::deque<Ready> ready_;
  Ready given_{};
};

}  // namespace detail

DiagnosticStream::DiagnosticStream() = default;
DiagnosticStream::DiagnosticStream(Columns columns) : columns_(columns) {}
DiagnosticStream::DiagnosticStream(DiagnosticStream&&) noexcept = default;
DiagnosticStream& DiagnosticStream::operator=(DiagnosticStream&&) noexcept = default;
DiagnosticStream::~DiagnosticStream() = default;

Result<std::size_t> DiagnosticStream::feed(std::string_view piece) {
  if (stopped_ || (window_ && window_->ended())) return Result<std::size_t>(std::size_t{0});
  try {
    if (!window_) window_ = std::make_unique<detail::DiagnosticWindow>(columns_);
    return Result<std::size_t>(window_->feed(piece));
  } catch (const std::bad_alloc&) {
    if (window_) window_->stop();
    stopped_ = true;
    return Result<std::size_t>(Error::noMemory());
  }
}

void DiagnosticStream::finish() {
  if (stopped_) return;
  if (!window_) {
    stopped_ = true;  // an empty source: nothing to say
    return;
  }
  try {
    window_->finish();
  } catch (const std::bad_alloc&) {
    if (window_) window_->stop();
    stopped_ = true;
  }
}

bool DiagnosticStream::ended() const { return stopped_ || (window_ && window_->ended()); }

bool DiagnosticStream::next(DiagnosticRef& out) { return window_ && window_->next(out); }

}  // namespace vek
