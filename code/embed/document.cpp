// The document: a listing of segments, each holding its expressions, the
// tokens that start in it and their diagnostics, and the edit that scans
// again only what it touches. An edit starts at the segment that holds its
// first byte, or the token before it that it may change (segments start
// where nothing is open, so what stands before is unchanged), scans the new
// bytes and the old ones after the edit, and stops at the first old segment
// boundary where the expressions' scan is empty again and the tokens' scan
// has met an old token where it stood, as it stood: from there on, the old
// segments are the new text's own. What it reports is then trimmed to what
// really changed.
#include "detail/document.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "detail/rescan.hpp"
#include "tokenizer/detail/segments.hpp"
#include "vek.hpp"

namespace vek {

namespace {

using detail::Listing;
using detail::Segment;

// The largest source a document holds: places in a segment are 32 bits.
constexpr std::size_t kLargest = 0xFFFFFFFFu;

// The old source's bytes [from, to) of segment `s` (which starts at `start`).
std::string_view bytesOf(const Segment& s, std::int64_t start, std::int64_t from, std::int64_t to) {
  auto offset = static_cast<std::size_t>(from - start);
  return s.source.view().substr(offset, static_cast<std::size_t>(to - from));
}

}  // namespace

Document::Document()
    : list_(detail::Listing()), state_(std::make_unique<detail::DocumentState>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::make(std::string_view source) {
  if (source.size() >= kLargest) {
    return Result<Document>(Error::argument("a document of 4 GiB or more"));
  }
  try {
    Document d;
    // The first segment holds all of a source that never closes (one
    // expression, or a literal left open), and little of any other.
    detail::SegmentBuilder build(
        std::min<std::int64_t>(static_cast<std::int64_t>(source.size()), std::int64_t{1} << 20));
    build.feed(source);
    std::vector<std::unique_ptr<Segment>> segments = build.finish();
    detail::Rescan lex = detail::Rescan::whole(source, segments);
    d.state_->opener = lex.opener();
    d.state_->finalDepth = lex.finalDepth();
    *d.list_.listing_ = Listing(std::move(segments));
    const detail::Before& total = d.list_.listing_->total();
    d.state_->last = {{0, 0, static_cast<std::size_t>(total.expressions)},
                      {0, 0, static_cast<std::size_t>(total.lexTokens)},
                      {0, 0, d.diagnosticCount()}};
    return Result<Document>(std::move(d));
  } catch (const std::bad_alloc&) {
    return Result<Document>(Error::noMemory());
  }
}

const Document::Changes& Document::lastChange() const { return state_->last; }

std::size_t Document::size() const {
  return static_cast<std::size_t>(list_.listing_->total().source);
}

std::size_t Document::copySource(std::size_t begin, std::size_t n, char* out) const {
  const Listing& listing = *list_.listing_;
  auto p = static_cast<std::int64_t>(std::min(begin, size()));
  const auto end = static_cast<std::int64_t>(std::min(size() - static_cast<std::size_t>(p), n)) + p;
  std::size_t copied = 0;
  while (p < end) {
    Listing::At a = listing.bySource(p);
    const std::int64_t start = a.before.source;
    const std::int64_t stop = std::min(end, start + a.segment->sourceBytes());
    std::string_view bytes = bytesOf(*a.segment, start, p, stop);
    std::copy(bytes.begin(), bytes.end(), out + copied);
    copied += bytes.size();
    p = stop;
  }
  return copied;
}

Result<Document::Change> Document::edit(std::size_t begin, std::size_t end,
                                        std::string_view replacement) {
  if (begin > end || end > size()) {
    return Result<Change>(Error::argument("an edit outside the document"));
  }
  if (size() - (end - begin) >= kLargest - std::min(replacement.size(), kLargest)) {
    return Result<Change>(Error::argument("a document of 4 GiB or more"));
  }
  try {
    Listing& listing = *list_.listing_;
    const detail::Before total = listing.total();
    const auto b = static_cast<std::int64_t>(begin);
    const auto e = static_cast<std::int64_t>(end);
    const auto n = static_cast<std::int64_t>(replacement.size());
    const std::int64_t delta = n - (e - b);
    const std::int64_t textEnd = total.scanned;  // where a zero byte ends the text, or the size
    const bool zero = total.source > textEnd;
    // Past the zero byte, bytes are only kept: nothing there is scanned.
    const bool beyond = zero && b > textEnd;

    // The tokens' scan starts again at the first token the edit may change;
    // the expressions' at the segment holding it or the edit's first byte,
    // or, at the text's end, its last segment (which may end with something
    // open).
    // (A zero byte in the replacement ends the new text inside it, before any
    // old token that could take over.)
    detail::Rescan lex = beyond
                             ? detail::Rescan::none()
                             : detail::Rescan::after(listing, *state_, b, e, delta, textEnd >= e);
    std::int64_t first = 0;
    if (b < total.source && (beyond || b < textEnd)) {
      first = listing.bySource(b).before.segments;
    } else {
      first = std::max<std::int64_t>((beyond ? total.segments : total.live) - 1, 0);
    }
    if (lex.active() && lex.from() < total.source) {
      first = std::min(first, listing.bySource(lex.from()).before.segments);
    }
    Listing::At from = listing.byIndex(first);
    const std::int64_t start = from.before.source;

    // The segment scanned again is about as large as it was.
    detail::SegmentBuilder build((from.segment != nullptr ? from.segment->sourceBytes() : 0) +
                                 static_cast<std::int64_t>(replacement.size()));
    if (beyond) build.pastTheEnd();
    auto feed = [&](std::string_view bytes, std::int64_t at) {
      build.feed(bytes);
      lex.feed(bytes, at);
    };
    // The old bytes before the edit, then its own.
    for (std::int64_t p = start; p < b;) {
      Listing::At a = listing.bySource(p);
      std::int64_t stop = std::min(b, a.before.source + a.segment->sourceBytes());
      feed(bytesOf(*a.segment, a.before.source, p, stop), p);
      p = stop;
    }
    feed(replacement, b);
    // The old bytes after it, segment by segment, up to an old boundary where
    // the old segments are the new text's own: one past the text's end (its
    // bytes depend on nothing, and when the new text has not ended before,
    // the old zero byte ends it there), or one where the scan is empty again
    // and the tokens' scan has met the old one. A small segment goes on into
    // the next one when that is small too, so that segments do not grow in
    // number with the edits.
    std::int64_t resume = total.segments;  // the first old segment kept
    for (std::int64_t p = e; p < total.source;) {
      Listing::At a = listing.bySource(p);
      const std::int64_t segStart = a.before.source;
      if (p == segStart) {
        if (a.segment->beyond && (build.ended() || segStart == textEnd)) {
          lex.end(segStart + delta);
          resume = a.before.segments;
          break;
        }
        if (!a.segment->beyond && !build.ended()) {
          const bool merge = build.openBytes() < detail::kSegmentAtLeast / 2 &&
                             a.segment->sourceBytes() < detail::kSegmentAtLeast / 2;
          if (!merge && lex.metBy(segStart + delta) && build.empty()) {
            resume = a.before.segments;
            break;
          }
        }
      }
      std::int64_t stop = segStart + a.segment->sourceBytes();
      feed(bytesOf(*a.segment, segStart, p, stop), p + delta);
      p = stop;
    }
    // At the end of the source, the text ends there too.
    if (resume == total.segments) lex.end(total.source + delta);
    std::vector<std::unique_ptr<Segment>> segments = build.finish();
    const detail::Rescan::Region region{&listing, from, listing.byIndex(resume)};
    detail::distribute(lex, region, segments, start);
    detail::DocumentState next = *state_;
    lex.settle(next, *state_);
    next.last = detail::changesOf(lex, region, segments, start, *state_, next, b, e, delta);
    Listing::Made made = listing.make(std::move(segments));
    // Nothing below can fail.
    listing.replace(first, resume, std::move(made));
    *state_ = next;
    return Result<Change>(state_->last.expressions);
  } catch (const std::bad_alloc&) {
    return Result<Change>(Error::noMemory());
  }
}

}  // namespace vek
