// A document's tokens and diagnostics, read back from the segments that
// keep them, placed on their lines by the segments' marks of newlines.
#include <algorithm>
#include <new>
#include <string>

#include "detail/document.hpp"
#include "vek.hpp"

namespace vek {

using detail::Listing;

detail::LineColumn detail::placeIn(const Listing::At& a, std::int64_t s) {
  LineColumn p = a.segment->tokens.places.place(s - a.before.source);
  // The segment's first line goes on from the line before it.
  return {a.before.newlines + p.line, p.line == 1 ? p.column + a.before.column : p.column};
}

// Finds the segment first. An offset at the source's end may be in no segment and is then placed
// from the last one, so the listing must have at least one; Document::placeOf checks that before
// calling.
detail::LineColumn detail::placeOf(const Listing& l, std::int64_t s) {
  Listing::At a = l.bySource(s);
  if (a.segment == nullptr) a = l.byIndex(l.total().segments - 1);
  return placeIn(a, s);
}

namespace {

// Makes the span of [begin, end), whose first byte must stand in segment `a`. The end line and
// column are those of the last byte, end - 1, so an item whose last byte is a newline does not end
// on the next line.
Span spanIn(const Listing& l, const Listing::At& a, std::int64_t begin, std::int64_t end) {
  auto u = [](std::int64_t v) { return static_cast<std::size_t>(v); };
  detail::LineColumn p = detail::placeIn(a, begin);
  // The last byte, in the same segment or, where the item reaches past it,
  // in a later one.
  detail::LineColumn q = end - 1 < a.before.source + a.segment->sourceBytes()
                             ? detail::placeIn(a, end - 1)
                             : detail::placeOf(l, end - 1);
  return {u(begin), u(end), u(p.line), u(p.column), u(q.line), u(q.column)};
}

}  // namespace

std::size_t Document::tokenCount() const {
  return static_cast<std::size_t>(list_.listing_->total().lexTokens);
}

Token Document::token(std::size_t i) const {
  if (i >= tokenCount()) return Token{TokenKind::Name, {}, 0};
  const Listing& l = *list_.listing_;
  Listing::At a = l.byToken(static_cast<std::int64_t>(i));
  // The index within the segment is the document's index less the tokens before it: token 12 with
  // 10 before the segment is its token 2.
  detail::PlacedToken t = detail::placed(a, static_cast<std::int64_t>(i) - a.before.lexTokens);
  return {t.kind, spanIn(l, a, t.pos, t.end), t.depth};
}

// Binary search for the first token that ends past `offset`: the one holding it, or else the next.
// With tokens at [0, 3) and [4, 6), offset 3 gives index 1. When no token ends past it, the result
// is tokenCount().
std::size_t Document::tokenAfter(std::size_t offset) const {
  const Listing& l = *list_.listing_;
  const auto at = static_cast<std::int64_t>(offset);
  std::int64_t lo = 0, hi = l.total().lexTokens;
  while (lo < hi) {
    std::int64_t mid = lo + (hi - lo) / 2;
    if (detail::tokenAt(l, mid).end <= at) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return static_cast<std::size_t>(lo);
}

std::size_t Document::diagnosticAfter(std::size_t offset) const {
  const Listing& l = *list_.listing_;
  // Only the diagnostics of the token holding `offset`, and the hint of the
  // run that goes on over it, reach past it from before it (the others
  // stand within a token, or a run, before): those from the start of that
  // run, or token, on.
  auto from = static_cast<std::int64_t>(offset);
  std::int64_t k = static_cast<std::int64_t>(tokenAfter(offset));
  // Backs up when `offset` is inside token k, or when token k is not clear and so belongs to a run
  // begun earlier. Before a clear token, in the gap, the search starts from `offset` itself.
  if (k < l.total().lexTokens &&
      (detail::tokenAt(l, k).pos <= from || !detail::tokenAt(l, k).clear)) {
    while (k > 0 && !detail::tokenAt(l, k).clear) --k;
    from = detail::tokenAt(l, k).pos;
  }
  // When no stored finding qualifies, the result is their number, which is also the index of the
  // expression left open, if there is one.
  std::int64_t lo = 0, hi = l.total().findings;
  while (lo < hi) {
    std::int64_t mid = lo + (hi - lo) / 2;
    Listing::At a = l.byFinding(mid);
    if (detail::placedFinding(a, mid - a.before.findings).owner < from) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return static_cast<std::size_t>(lo);
}

std::size_t Document::tokens(std::size_t from, std::size_t n, Token* out) const {
  const Listing& l = *list_.listing_;
  const std::size_t count = tokenCount();
  if (from >= count) return 0;
  n = std::min(n, count - from);
  // One lookup finds the first segment; from there the loop steps from segment to segment instead
  // of searching again for each token.
  Listing::At a = l.byToken(static_cast<std::int64_t>(from));
  auto local = static_cast<std::size_t>(static_cast<std::int64_t>(from) - a.before.lexTokens);
  for (std::size_t done = 0; done < n;) {
    const std::size_t here = a.segment->lexed.tokens.size();
    for (; local < here && done < n; ++local, ++done) {
      detail::PlacedToken t = detail::placed(a, static_cast<std::int64_t>(local));
      out[done] = {t.kind, spanIn(l, a, t.pos, t.end), t.depth};
    }
    // A segment in which no token starts has `here` 0 and is just passed. The test keeps the loop
    // from stepping on once the last token is written.
    if (done < n) {
      a = l.byIndex(a.before.segments + 1);
      local = 0;
    }
  }
  return n;
}

Classification Document::classifyToken(std::size_t i) const {
  if (i >= tokenCount()) return Classification(Error::argument("no token of this document"));
  const detail::PlacedToken t = detail::tokenAt(*list_.listing_, static_cast<std::int64_t>(i));
  // Relies on the order of TokenKind: what comes before String is refused, so a new kind must be
  // placed on the right side of it.
  if (t.kind < TokenKind::String) {
    return Classification(Error::argument("not a literal candidate of this source"));
  }
  try {
    // A token can reach over several segments, so its bytes are first gathered into one string.
    std::string bytes(static_cast<std::size_t>(t.end - t.pos), '\0');
    copySource(static_cast<std::size_t>(t.pos), bytes.size(), bytes.data());
    return detail::classifyText(bytes, t.kind, static_cast<std::size_t>(t.pos));
  } catch (const std::bad_alloc&) {
    return Classification(Error::noMemory());
  }
}

// The expression left open is not stored in a segment but derived from the state, as one
// diagnostic more. The methods below test the same condition and must agree with this one.
std::size_t Document::diagnosticCount() const {
  const detail::DocumentState& s = *state_;
  const bool left = s.finalDepth != 0 && s.opener.has_value();
  return static_cast<std::size_t>(list_.listing_->total().findings) + (left ? 1 : 0);
}

DiagnosticRef Document::diagnostic(std::size_t i) const {
  // An index past the end writes nothing, so the caller gets this Hint with an empty span and
  // message.
  DiagnosticRef d{Severity::Hint, {}, {}};
  diagnostics(i, 1, &d);
  return d;
}

std::size_t Document::diagnostics(std::size_t from, std::size_t n, DiagnosticRef* out) const {
  const Listing& l = *list_.listing_;
  const std::size_t count = diagnosticCount();
  if (from >= count) return 0;
  // With 3 stored findings and one expression left open, from 2 and n 5 give n 2: finding 2, then
  // the open expression.
  n = std::min(n, count - from);
  const auto stored = static_cast<std::size_t>(l.total().findings);
  std::size_t done = 0;
  if (from < stored) {
    Listing::At a = l.byFinding(static_cast<std::int64_t>(from));
    auto local = static_cast<std::size_t>(static_cast<std::int64_t>(from) - a.before.findings);
    while (done < n && from + done < stored) {
      const std::size_t here = a.segment->lexed.findings.size();
      for (; local < here && done < n; ++local, ++done) {
        detail::PlacedFinding f = detail::placedFinding(a, static_cast<std::int64_t>(local));
        out[done] = {f.severity, spanIn(l, a, f.begin, f.end), f.message};
      }
      if (done < n && from + done < stored) {
        a = l.byIndex(a.before.segments + 1);
        local = 0;
      }
    }
  }
  // Room is left here only when the count exceeds the stored findings, which takes an opener, so
  // the opener has a value.
  if (done < n) {
    // The expression left open, last.
    const std::int64_t at = *state_->opener;
    Listing::At a = l.bySource(at);
    out[done++] = {Severity::Warning, spanIn(l, a, at, at + 1), detail::kLeftOpen};
  }
  return n;
}

std::size_t Document::diagnosticCount(Severity s) const {
  const detail::DocumentState& state = *state_;
  const int i = static_cast<int>(s);
  // Severities run from 1 to 4 while their sums are indexed from 0; a value outside that range
  // counts as none.
  if (i < 1 || i > 4) return 0;
  const bool left = s == Severity::Warning && state.finalDepth != 0 && state.opener.has_value();
  return static_cast<std::size_t>(list_.listing_->total().severities[i - 1]) + (left ? 1 : 0);
}

std::size_t Document::gravest(std::size_t n, DiagnosticRef* out) const {
  const Listing& l = *list_.listing_;
  const detail::DocumentState& s = *state_;
  const bool left = s.finalDepth != 0 && s.opener.has_value();
  std::size_t done = 0;
  for (int severity = 1; severity <= 4 && done < n; ++severity) {
    // The expression left open goes among the warnings where it stands.
    bool leftToPlace = left && severity == static_cast<int>(Severity::Warning);
    auto placeLeft = [&](std::int64_t before) {
      if (!leftToPlace || done == n || *s.opener >= before) return;
      const std::int64_t at = *s.opener;
      out[done++] = {Severity::Warning, spanIn(l, l.bySource(at), at, at + 1), detail::kLeftOpen};
      leftToPlace = false;
    };
    // Segments without one of this severity are stepped over by the sums.
    const std::int64_t count = l.total().severities[severity - 1];
    // Each turn reads one segment through, counting its findings of this severity, so k then
    // numbers the first one in a later segment.
    for (std::int64_t k = 0; k < count && done < n;) {
      Listing::At a = l.bySeverity(severity, k);
      const detail::Lexed& lexed = a.segment->lexed;
      for (std::size_t i = 0; i < lexed.findings.size() && done < n; ++i) {
        if (lexed.findings[i].severity() != severity) continue;
        detail::PlacedFinding f = detail::placedFinding(a, static_cast<std::int64_t>(i));
        // The open expression may take the last free place, hence the second test of `done`.
        placeLeft(f.begin);
        if (done < n) out[done++] = {f.severity, spanIn(l, a, f.begin, f.end), f.message};
        ++k;
      }
    }
    // If no stored warning begins after the opener, it goes last among the warnings. For other
    // severities this does nothing.
    placeLeft(INT64_MAX);
  }
  return done;
}

std::size_t Document::lineCount() const {
  return static_cast<std::size_t>(list_.listing_->total().newlines) + 1;
}

std::size_t Document::lineStart(std::size_t line) const {
  const Listing& l = *list_.listing_;
  if (line <= 1) return 0;
  if (line > lineCount()) return size();
  // After newline line - 2 (from 0).
  const auto n = static_cast<std::int64_t>(line) - 2;
  Listing::At a = l.byNewline(n);
  const std::int64_t local = n - a.before.newlines;
  return static_cast<std::size_t>(a.before.source +
                                  a.segment->tokens.places.newlineMarks().select(local) + 1);
}

Document::Place Document::placeOf(std::size_t offset) const {
  const Listing& l = *list_.listing_;
  if (l.total().segments == 0) return {1, offset + 1};
  const auto s = static_cast<std::int64_t>(std::min(offset, size()));
  detail::LineColumn p = detail::placeOf(l, s);
  return {static_cast<std::size_t>(p.line), static_cast<std::size_t>(p.column)};
}

}  // namespace vek
