// The tokens' scan of a document's edit, and the spreading of what it found
// over the new segments.
#include "detail/rescan.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vek::detail {

namespace {

// The first old token for which `past` is false, tokens being in order.
template <class Past>
std::int64_t firstToken(const Listing& l, Past past) {
  std::int64_t lo = 0, hi = l.total().lexTokens;
  while (lo < hi) {
    std::int64_t mid = lo + (hi - lo) / 2;
    if (past(tokenAt(l, mid))) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The old source's bytes [begin, end), wherever its segments keep them.
std::string bytesOf(const Listing& l, std::int64_t begin, std::int64_t end) {
  std::string out;
  for (std::int64_t p = begin; p < end;) {
    Listing::At a = l.bySource(p);
    const std::int64_t stop = std::min(end, a.before.source + a.segment->sourceBytes());
    out.append(a.segment->source.data + (p - a.before.source), static_cast<std::size_t>(stop - p));
    p = stop;
  }
  return out;
}

// The last parenthesis that took the depth away from 0 among old tokens
// before token `upto`, searched from there back.
std::optional<std::int64_t> crossingBefore(const Listing& l, std::int64_t upto) {
  for (std::int64_t i = upto; i-- > 0;) {
    PlacedToken t = tokenAt(l, i);
    if (t.kind == TokenKind::Name || t.kind == TokenKind::Literal) continue;  // no parenthesis
    if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
      if (t.depth == 0) return t.pos;
      continue;
    }
    std::string text = bytesOf(l, t.pos, t.end);
    if (std::size_t p = lastParenFromZero(text, t.depth); p != std::string::npos) {
      return t.pos + static_cast<std::int64_t>(p);
    }
  }
  return std::nullopt;
}

}  // namespace

// Puts items into the segments by their owner's place: each into the
// segment holding it.
class Spreader {
 public:
  Spreader(std::vector<std::unique_ptr<Segment>>& segments, std::int64_t start)
      : segments_(segments), start_(start), end_(start + (segments.empty() ? 0 : bytes(0))) {}

  Segment& at(std::int64_t owner) {
    while (owner >= end_ && k_ + 1 < segments_.size()) {
      start_ = end_;
      end_ += bytes(++k_);
      expect(*segments_[k_ - 1], k_);
    }
    return *segments_[k_];
  }
  std::int64_t start() const { return start_; }
  std::int64_t end() const { return end_; }

 private:
  std::int64_t bytes(std::size_t k) const { return segments_[k]->sourceBytes(); }

  // Segment k's tokens, about to come, are given room at the density of the
  // segment before it and an eighth more: growing by doublings would copy
  // them, and leave more room unused.
  void expect(const Segment& before, std::size_t k) {
    LexTokens& tokens = segments_[k]->lexed.tokens;
    const std::int64_t seen = before.sourceBytes();
    if (tokens.capacity() != 0 || seen <= 0) return;
    const auto found = static_cast<std::int64_t>(before.lexed.tokens.size());
    std::int64_t room = found * bytes(k) / seen;
    room = std::min(room + room / 8 + 16, bytes(k) + 1);  // a token holds a byte at least
    tokens.reserve(static_cast<std::size_t>(room));
  }

  std::vector<std::unique_ptr<Segment>>& segments_;
  std::size_t k_ = 0;
  std::int64_t start_, end_;
};

namespace {

std::uint32_t fixedIndex(const char* m) {
  const char* const fixed[] = {kNoPartner, kCounted, kOutside, kLeftOpen};
  for (std::uint32_t i = 0; i < LexFinding::kFixedMessages; ++i) {
    if (fixed[i] == m) return i;
  }
  return LexFinding::kFixedMessages;  // none
}

[[gnu::always_inline]] inline void putToken(Spreader& s, const PlacedToken& t) {
  Segment& seg = s.at(t.pos);
  seg.lexed.tokens.push(
      {t.pos - s.start(), t.end - t.pos, static_cast<int>(t.kind), t.depth, t.clear});
}

void putFinding(Spreader& s, std::int64_t owner, std::int64_t begin, std::int64_t end,
                Severity severity, std::uint32_t fixed, std::string_view message) {
  Segment& seg = s.at(owner);
  std::uint32_t m = fixed;
  if (m == LexFinding::kFixedMessages) {
    m = LexFinding::kFixedMessages + static_cast<std::uint32_t>(seg.lexed.messages.size());
    seg.lexed.messages.emplace_back(message);
  }
  const std::int64_t at = s.start();
  seg.lexed.findings.push_back(
      {static_cast<std::uint32_t>(owner - at), static_cast<std::uint32_t>(begin - at),
       static_cast<std::uint32_t>(end - at), m * 8 + static_cast<std::uint32_t>(severity)});
}

void putFinding(Spreader& s, const Finding& f) {
  putFinding(s, static_cast<std::int64_t>(f.owner), static_cast<std::int64_t>(f.begin),
             static_cast<std::int64_t>(f.end), f.severity,
             f.fixed != nullptr ? fixedIndex(f.fixed) : LexFinding::kFixedMessages, f.message());
}

}  // namespace

Rescan::Rescan() = default;
Rescan::Rescan(Rescan&&) noexcept = default;
Rescan& Rescan::operator=(Rescan&&) noexcept = default;
Rescan::~Rescan() = default;

Rescan Rescan::none() {
  Rescan r;
  r.none_ = true;
  return r;
}

Rescan Rescan::whole(std::string_view text, std::vector<std::unique_ptr<Segment>>& segments) {
  Rescan r;
  r.active_ = true;
  r.view_ = text.substr(0, liveLength(text));
  if (!segments.empty()) {
    r.tokensTo_ = std::make_unique<Spreader>(segments, 0);
    r.findingsTo_ = std::make_unique<Spreader>(segments, 0);
  }
  r.end(static_cast<std::int64_t>(r.view_.size()));
  return r;
}

Rescan Rescan::after(const Listing& old, const DocumentState& state, std::int64_t b, std::int64_t e,
                     std::int64_t delta, bool resumable) {
  Rescan r;
  r.active_ = true;
  r.old_ = &old;
  r.delta_ = delta;
  r.settled_ = e + delta;
  r.resumable_ = resumable;
  r.oldCount_ = old.total().lexTokens;
  const std::int64_t count = r.oldCount_;
  r.oldLastEnd_ = count > 0 ? tokenAt(old, count - 1).end : 0;
  // The first token the edit may change: one whose bytes, or the byte after
  // them that ended it, reach the edit (a token's kind is settled by its
  // bytes, the one after them and the two after its first, and a token is
  // at least one byte long); then, where a run outside every expression may
  // go on up to it, the start of that run, which the edit may join or split.
  // A run ends at a token inside an expression, or at a newline; one before
  // the edit is not changed by it.
  std::int64_t k = firstToken(old, [&](const PlacedToken& t) { return t.end + 1 < b; });
  while (k > 0) {
    const PlacedToken before = tokenAt(old, k - 1);
    if (!outside(before.kind, before.depth)) break;
    if (k < count && tokenAt(old, k).pos <= b && tokenAt(old, k).clear) break;
    --k;
  }
  r.restart_ = k;
  r.metIndex_ = count;
  if (k < count) {
    PlacedToken t = tokenAt(old, k);
    r.from_ = std::min(t.pos, b);
    r.lexer_ = Lexer(static_cast<std::size_t>(r.from_), t.depth);
  } else {
    // Past every token, in the spaces after the last (or where there is
    // none): between tokens, at the final depth, wherever it starts.
    r.from_ = b;
    r.lexer_ = Lexer(static_cast<std::size_t>(r.from_), state.finalDepth);
  }
  r.textBase_ = r.from_;
  // The old tokens that may be met start at or after the edit's end.
  r.candidate_.emplace(old, firstToken(old, [&](const PlacedToken& t) { return t.pos < e; }));
  if (!r.candidate_->done()) r.candidateToken_ = placed(r.candidate_->at(), r.candidate_->local());
  return r;
}

void Rescan::feed(std::string_view bytes, std::int64_t at) {
  if (!active_) return;
  if (at + static_cast<std::int64_t>(bytes.size()) <= from_) return;
  if (at < from_) bytes.remove_prefix(static_cast<std::size_t>(from_ - at));
  const std::size_t live = liveLength(bytes);
  if (live < bytes.size()) {
    text_.append(bytes.data(), live);
    end(textBase_ + static_cast<std::int64_t>(text_.size()));
    return;
  }
  text_.append(bytes);
  run(false);
  letGo();
}

void Rescan::letGo() {
  if (!active_ || !view_.empty()) return;
  // The bytes before the token still open are not read again; once they
  // are many, they go, so that a long scan holds little of the text.
  const auto keep = static_cast<std::int64_t>(lexer_.pending());
  const std::int64_t drop = keep - textBase_;
  if (drop < (std::int64_t{1} << 16) || drop < static_cast<std::int64_t>(text_.size()) / 2) return;
  text_.erase(0, static_cast<std::size_t>(drop));
  textBase_ = keep;
}

void Rescan::end(std::int64_t at) {
  if (!active_) return;
  if (at - textBase_ < static_cast<std::int64_t>(text_.size())) {
    text_.resize(static_cast<std::size_t>(std::max<std::int64_t>(at - textBase_, 0)));
  }
  run(true);
  if (!active_) return;  // met the old scan at the very end
  builder_.close(findings_);
  spread();
  finalDepth_ = lexer_.depth();
  active_ = false;
}

void Rescan::run(bool final) {
  auto begins = [&](std::size_t at, std::int64_t depth, bool newline) {
    const auto p = static_cast<std::int64_t>(at);
    if (!resumable_ || p < settled_) return true;
    while (candidateToken_ && candidateToken_->pos + delta_ < p) {
      candidate_->next();
      candidateToken_.reset();
      if (!candidate_->done()) candidateToken_ = placed(candidate_->at(), candidate_->local());
    }
    if (!candidateToken_) return true;
    // Met where it starts where an old token did, at its depth, with no run
    // outside every expression going on past its start in either scan (it
    // stands inside an expression, or none goes on up to it), and the same
    // run going on up to it in both: from there on, both see the same bytes
    // in the same state.
    const PlacedToken& t = *candidateToken_;
    const bool inside = !outside(t.kind, t.depth);
    const bool clear = !runGoesOn(builder_.runOpen(), Lexeme{0, 0, t.kind, depth, newline, 0});
    if (t.pos + delta_ != p || t.depth != depth || clear != t.clear || !(clear || inside)) {
      return true;
    }
    met_ = true;
    metIndex_ = candidate_->index();
    metOld_ = t.pos;
    catchNew_ = p;
    return false;
  };
  auto emit = [&](const Lexeme& x) {
    const bool clear = !runGoesOn(builder_.runOpen(), x);
    const std::string_view text(bytes() + (x.begin - static_cast<std::size_t>(textBase_)),
                                x.end - x.begin);
    const PlacedToken t{static_cast<std::int64_t>(x.begin), static_cast<std::int64_t>(x.end),
                        x.kind, x.depth, clear};
    if (tokensTo_) {
      putToken(*tokensTo_, t);
    } else {
      if (found_ % kBlock == 0) blocks_.push_back(std::make_unique<Found[]>(kBlock));
      blocks_.back()[found_ % kBlock] = {
          static_cast<std::uint32_t>(x.begin - static_cast<std::size_t>(from_)),
          static_cast<std::uint32_t>(x.end - x.begin),
          x.depth * 16 + (clear ? 8 : 0) + static_cast<int>(x.kind)};
      ++found_;
    }
    if (builder_.nothingFor(x)) return;
    builder_.token(x, text, findings_);
    spread();
    if (x.parens > 0) {
      if (std::size_t p = lastParenFromZero(text, x.depth); p != std::string_view::npos) {
        crossed_ = static_cast<std::int64_t>(x.begin + p);
      }
    }
  };
  const auto base = static_cast<std::size_t>(textBase_);
  if (!lexer_.run(bytes(), base, base + size(), final, begins, emit)) {
    // Met: the run open before the old token closes, as it did there.
    builder_.close(findings_);
    active_ = false;
    return;
  }
  // Past the edit, between tokens, where the old text held no token from
  // there on: the rest is whitespace, which makes no token, so the scan ends
  // here as it would at the end of the text.
  const auto at = static_cast<std::int64_t>(lexer_.at());
  if (!final && resumable_ && lexer_.between() && at >= settled_ && at - delta_ >= oldLastEnd_) {
    end(at);
  }
}

void Rescan::spread() {
  if (!findingsTo_) return;
  for (const Finding& f : findings_) putFinding(*findingsTo_, f);
  findings_.clear();
}

void Rescan::settle(DocumentState& next, const DocumentState& old) const {
  if (none_) return;
  if (!met_) next.finalDepth = finalDepth_;
  if (met_ && old.opener && *old.opener >= metOld_) {
    next.opener = *old.opener + delta_;
  } else if (crossed_) {
    next.opener = crossed_;
  } else if (old_ == nullptr || (old.opener && *old.opener < from_)) {
    next.opener = old_ == nullptr ? std::nullopt : old.opener;
  } else if (!old.opener) {
    next.opener.reset();
  } else {
    next.opener = crossingBefore(*old_, restart_);
  }
}

void distribute(const Rescan& lex, const Rescan::Region& region,
                std::vector<std::unique_ptr<Segment>>& segments, std::int64_t start) {
  if (segments.empty()) return;
  Spreader tokens(segments, start);
  Spreader findings(segments, start);
  const Listing* old = region.old;
  // The region's old items whose owners start in [from, to), moved by `by`,
  // segment by segment, each run of them that goes into one new segment
  // copied in a tight loop (their places moved, the rest as it was).
  auto oldItems = [&](std::int64_t from, std::int64_t to, std::int64_t by) {
    if (old == nullptr) return;
    for (std::int64_t k = region.from.before.segments; k < region.kept.before.segments; ++k) {
      Listing::At a = old->byIndex(k);
      const Lexed& lexed = a.segment->lexed;
      const std::int64_t at = a.before.source;
      auto inRange = [&](std::int64_t owner) { return owner >= from && owner < to; };
      // Its tokens in range, a stretch of them: each stretch that goes into
      // one new segment added to it in a tight loop, moved.
      const LexTokens& src = lexed.tokens;
      auto firstAt = [&](std::int64_t place) {
        std::size_t lo = 0, hi = src.size();
        while (lo < hi) {
          const std::size_t mid = lo + (hi - lo) / 2;
          if (at + src.pos(mid) < place) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        return lo;
      };
      for (std::size_t i = firstAt(from), stop = firstAt(to); i < stop;) {
        Segment& into = tokens.at(at + src.pos(i) + by);
        const std::size_t upto = std::min(stop, firstAt(tokens.end() - by));
        into.lexed.tokens.append(src, i, upto, at + by - tokens.start());
        i = upto;
      }
      for (std::size_t f = 0; f < lexed.findings.size(); ++f) {
        const LexFinding& x = lexed.findings[f];
        if (!inRange(at + x.owner)) continue;
        Segment& into = findings.at(at + x.owner + by);
        const auto shift = static_cast<std::uint32_t>(at + by - findings.start());
        LexFinding y{x.owner + shift, x.begin + shift, x.end + shift, x.packed};
        if (x.message() >= LexFinding::kFixedMessages) {
          const auto m =
              LexFinding::kFixedMessages + static_cast<std::uint32_t>(into.lexed.messages.size());
          into.lexed.messages.push_back(lexed.messages[x.message() - LexFinding::kFixedMessages]);
          y.packed = m * 8 + static_cast<std::uint32_t>(x.severity());
        }
        into.lexed.findings.push_back(y);
      }
    }
  };
  if (lex.scansNothing()) {
    oldItems(INT64_MIN, INT64_MAX, 0);
    return;
  }
  oldItems(INT64_MIN, lex.from(), 0);
  for (std::size_t i = 0; i < lex.tokenCount(); ++i) putToken(tokens, lex.token(i));
  for (const Finding& f : lex.findings()) putFinding(findings, f);
  if (lex.met()) oldItems(lex.metOld(), INT64_MAX, lex.delta());
}

}  // namespace vek::detail
