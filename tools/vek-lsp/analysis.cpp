// Scanning a document once, then again only where each edit reaches.
#include "analysis.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "embed/detail/lex.hpp"

namespace veklsp {

namespace {

// Where in token t, with bytes `bytes`, the last parenthesis that took the
// depth away from 0 stands. A word holds no parenthesis.
std::optional<std::size_t> crossingOf(const Tok& t, std::string_view bytes) {
  switch (t.kind()) {
    case vek::TokenKind::Name:
    case vek::TokenKind::Literal:
      return std::nullopt;
    default: {
      std::size_t p = vek::detail::lastParenFromZero(bytes, t.depth());
      if (p == std::string_view::npos) return std::nullopt;
      return t.pos + p;
    }
  }
}

}  // namespace

std::size_t pieceCount(const Text& text, const Tok& t, std::string& scratch) {
  std::size_t n = 0;
  piecesOf(text, t, false, scratch,
           [&](std::size_t, std::size_t, std::uint32_t, std::uint32_t) { ++n; });
  return n;
}

Analysis::Analysis(Text text) : text_(std::move(text)) { scanAll(); }

void Analysis::findings(const Tok& t, std::vector<Found>& out) {
  // Only a candidate, or a token at depth 0, can have any.
  if (!t.candidate() && t.depth() != 0) return;
  raw_.clear();
  vek::detail::tokenFindings(bytes(t, scratch_), t.kind(), t.depth(), t.pos, raw_, verdicts_);
  for (vek::detail::Finding& f : raw_) {
    out.push_back({f.begin, f.end, f.severity, std::move(f.message)});
  }
}

void Analysis::scanAll() {
  limit_ = text_.zeroFrom(0);
  std::string_view s = text_.whole().substr(0, limit_);
  tokens_.clear();
  found_.clear();
  crossing_.reset();
  // About a token in five bytes of a program: room for most texts at once.
  tokens_.reserve(s.size() / 4 + 64);
  vek::detail::TokenScanner<std::string_view> scan(s, s.size());
  std::size_t parens = 0;
  while (scan.next()) {
    const std::size_t p = scan.at();
    const std::int64_t depth = scan.depth();
    const vek::TokenKind kind = scan.token();
    const Tok t = Tok::make(p, scan.at(), kind, depth);
    tokens_.push(t);
    // Most tokens are no candidate, stand inside an expression and hold no
    // parenthesis: nothing to find.
    if (t.candidate() || depth == 0) findings(t, found_);
    if (scan.parens() != parens) {
      parens = scan.parens();
      if (auto c = crossingOf(t, s.substr(p, t.len))) crossing_ = c;
    }
  }
  finalDepth_ = scan.depth();
  piecesKnown_ = false;
  changed_ = {true, 0, tokens_.size(), 0, 0};
}

std::optional<std::size_t> Analysis::crossingIn(std::size_t lo, std::size_t hi) const {
  std::string scratch;
  for (std::size_t i = hi; i-- > lo;) {
    Tok t = token(i);
    if (auto c = crossingOf(t, bytes(t, scratch))) return c;
  }
  return std::nullopt;
}

std::size_t Analysis::tokenAfter(std::size_t offset) const {
  return tokens_.partition(text_.size(), [&](const Tok& t) { return t.end() <= offset; });
}

void Analysis::sent(std::size_t pieces, std::size_t frontPieces) {
  piecesKnown_ = true;
  totalPieces_ = sentPieces_ = pieces;
  frontPieces_ = frontPieces;
  changed_ = {};
}

void Analysis::edit(std::size_t begin, std::size_t end, std::string_view replacement) {
  const std::size_t oldSize = text_.size();
  std::string scratch;
  // The pieces of a token kept, as they were counted when it was sent or
  // scanned.
  auto count = [&](const Tok& t) -> std::size_t {
    if (!piecesKnown_) return 0;
    if (t.pieces() < Tok::kCountAgain) return static_cast<std::size_t>(t.pieces());
    return pieceCount(text_, t, scratch);
  };
  auto moveGap = [&](std::size_t to) {
    tokens_.moveGap(to, oldSize, [&](const Tok& t, bool toFront) {
      std::size_t n = count(t);
      frontPieces_ = toFront ? frontPieces_ + n : frontPieces_ - n;
    });
  };
  if (limit_ < begin) {
    // Past a zero byte, which stays: no token changes, and none may move.
    moveGap(tokens_.size());
    text_.edit(begin, end, replacement);
    return;
  }

  // The first token the edit may change: one whose bytes, or the byte after
  // them that ended it, reach the edit. (A token's kind is settled by its
  // bytes, the one after them and the two after its first, and a token is
  // at least one byte long.) The gap goes there while the old bytes, which
  // count the pieces of the tokens it passes, are still in place.
  std::size_t first = tokens_.partition(oldSize, [&](const Tok& t) { return t.end() + 1 < begin; });
  moveGap(first);
  const std::size_t frontBefore = frontPieces_;
  // Before that token, or in the spaces before the edit, no token is open.
  std::size_t restart = begin;
  std::int64_t depth = finalDepth_;
  if (tokens_.back() > 0) {
    Tok t = tokens_.get(first, oldSize);
    restart = std::min<std::size_t>(t.pos, begin);
    depth = t.depth();
  }
  std::size_t removed = 0, removedPieces = 0;
  auto drop = [&](std::size_t size) {
    removedPieces += count(tokens_.get(tokens_.front(), size));
    tokens_.dropAfter();
    ++removed;
  };
  // The old tokens that start inside the edit lose their bytes to it: they
  // go now. Those wholly before it are noted, as the new scan may find them
  // again.
  head_.clear();
  while (tokens_.back() > 0 && oldSize - tokens_.firstAfter().pos < end) {
    if (Tok t = tokens_.get(tokens_.front(), oldSize); t.end() <= begin) head_.push_back(t);
    drop(oldSize);
  }

  text_.edit(begin, end, replacement);
  const std::size_t size = text_.size();
  const std::size_t settled = begin + replacement.size();
  // Where the text ends now: at a zero byte of the replacement, at the old
  // end moved, or, where the edit took the zero byte away, at the next one.
  const std::size_t oldLimit = limit_;
  if (std::size_t z = replacement.find('\0'); z != std::string_view::npos) {
    limit_ = begin + z;
  } else if (oldLimit >= end) {
    limit_ = oldLimit + size - oldSize;
  } else {
    limit_ = text_.zeroFrom(settled);
  }
  // The old tokens can take over only where the text ends where it did.
  const bool resumable = limit_ == oldLimit + size - oldSize;

  // The new scan, until it stands where an old token started, at its depth.
  vek::detail::TokenScanner<Text> scan(text_, limit_, restart, depth);
  fresh_.clear();
  std::size_t added = 0, addedPieces = 0;
  bool resynced = false;
  std::size_t resumed = size;  // where the old tokens take over
  std::optional<std::size_t> crossed;
  while (scan.next()) {
    const std::size_t p = scan.at();
    if (p >= settled && resumable) {
      // Old tokens are kept by their distance from the end, which the edit
      // does not change.
      while (tokens_.back() > 0 && tokens_.firstAfter().pos > size - p) drop(size);
      if (tokens_.back() > 0 && tokens_.firstAfter().pos == size - p &&
          tokens_.firstAfter().depth() == scan.depth()) {
        resynced = true;
        resumed = p;
        break;
      }
    }
    const std::int64_t d = scan.depth();
    const vek::TokenKind kind = scan.token();
    Tok t = Tok::make(p, scan.at(), kind, d);
    const std::size_t n = piecesKnown_ ? pieceCount(text_, t, scratch) : 0;
    t.setPieces(n);
    tokens_.push(t);
    ++added;
    addedPieces += n;
    frontPieces_ += n;
    findings(t, fresh_);
    if (auto c = crossingOf(t, bytes(t, scratch))) crossed = c;
  }
  if (!resynced) {
    while (tokens_.back() > 0) drop(size);
    finalDepth_ = scan.depth();
  }

  // The findings: those of the tokens scanned again replaced, those after
  // them moved.
  const std::size_t oldResumed = resynced ? resumed + oldSize - size : SIZE_MAX;
  auto lo = std::lower_bound(found_.begin(), found_.end(), restart,
                             [](const Found& f, std::size_t at) { return f.begin < at; });
  auto hi = std::lower_bound(lo, found_.end(), oldResumed,
                             [](const Found& f, std::size_t at) { return f.begin < at; });
  for (auto it = hi; it != found_.end(); ++it) {
    it->begin = it->begin + size - oldSize;
    it->end = it->end + size - oldSize;
  }
  const auto at = lo - found_.begin();
  found_.erase(lo, hi);
  found_.insert(found_.begin() + at, std::make_move_iterator(fresh_.begin()),
                std::make_move_iterator(fresh_.end()));

  // The last parenthesis that took the depth from 0: in the tokens kept
  // after the new ones, in the new ones, or before them.
  const std::optional<std::size_t> old = crossing_;
  if (old && *old >= oldResumed) {
    crossing_ = *old + size - oldSize;
  } else if (crossed) {
    crossing_ = crossed;
  } else if (!old || *old < restart) {
    // The old one stands before the tokens scanned again, or there was none.
  } else {
    crossing_ = crossingIn(0, first);
  }

  // What changed since the semantic tokens were sent: the tokens scanned
  // again, but for those found again as they were.
  if (!piecesKnown_) return;
  totalPieces_ = totalPieces_ - removedPieces + addedPieces;
  const std::size_t after = totalPieces_ - frontPieces_;  // from first + added on
  std::size_t same = 0;
  std::size_t before = frontBefore;
  while (same < head_.size() && same < added) {
    const Tok t = tokens_.get(first + same, size);
    if (t.pos != head_[same].pos || t.len != head_[same].len || t.kind() != head_[same].kind() ||
        t.depth() != head_[same].depth()) {
      break;
    }
    before += count(t);
    ++same;
  }
  first += same;
  removed -= same;
  added -= same;
  if (!changed_.any) {
    changed_ = {true, first, first + added, before, after};
    return;
  }
  Changed c = changed_;
  Changed n{true, std::min(c.from, first), 0, first < c.from ? before : c.before, 0};
  // Where the old end of the change lies after the edit.
  std::size_t to = c.to <= first             ? c.to
                   : c.to >= first + removed ? c.to + added - removed
                                             : first + added;
  if (to > first + added) {
    n.to = to;
    n.after = c.after;
  } else {
    n.to = first + added;
    n.after = after;
  }
  changed_ = n;
}

}  // namespace veklsp
