// The document: a listing of segments and the edit that scans again only
// what it touches. An edit starts at the segment that holds its first byte
// (segments start where nothing is open, so what stands before is
// unchanged), scans the new bytes and the old ones after the edit, and stops
// at the first old segment boundary where the scan is empty again: from
// there on, the old segments are the new text's own.
#include <algorithm>
#include <new>
#include <utility>

#include "tokenizer/detail/listing.hpp"
#include "tokenizer/detail/segments.hpp"
#include "vek.hpp"

namespace vek {

namespace {

using detail::Listing;
using detail::Segment;

// The old source's bytes [from, to) of segment `at` (which starts at `start`).
std::string_view bytesOf(const Segment& s, std::int64_t start, std::int64_t from, std::int64_t to) {
  auto offset = static_cast<std::size_t>(from - start);
  return s.source.view().substr(offset, static_cast<std::size_t>(to - from));
}

// How many expressions of the segment at `from` end before source byte b:
// they are scanned again from the same start over the same bytes, and stay
// as they were; but for the "]" that closed a literal left open at the
// text's end, which comes from the end, not from its bytes.
std::int64_t unchangedBefore(const Listing::At& from, std::int64_t b) {
  if (from.segment == nullptr || from.segment->beyond) return 0;
  const detail::Tokens& t = from.segment->tokens;
  const std::int64_t local = b - from.before.source;
  std::int64_t lo = 0;
  std::int64_t hi = t.list.count;
  while (lo < hi) {
    std::int64_t mid = lo + (hi - lo) / 2;
    if (t.places.origin(t.list.ends().select(mid)) < local) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo > 0 && lo == t.list.count && t.places.leftOpen() &&
      t.list.ends().select(lo - 1) == t.list.text.len - 1) {
    --lo;
  }
  return lo;
}

}  // namespace

Document::Document() : list_(detail::Listing()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::make(std::string_view source) {
  try {
    Document d;
    // The first segment holds all of a source that never closes (one
    // expression, or a literal left open), and little of any other.
    detail::SegmentBuilder build(
        std::min<std::int64_t>(static_cast<std::int64_t>(source.size()), std::int64_t{1} << 20));
    build.feed(source);
    *d.list_.listing_ = Listing(build.finish());
    return Result<Document>(std::move(d));
  } catch (const std::bad_alloc&) {
    return Result<Document>(Error::noMemory());
  }
}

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
  try {
    Listing& listing = *list_.listing_;
    const detail::Before total = listing.total();
    const auto b = static_cast<std::int64_t>(begin);
    const auto e = static_cast<std::int64_t>(end);
    const std::int64_t textEnd = total.scanned;  // where a zero byte ends the text, or the size
    const bool zero = total.source > textEnd;
    // Where the scan starts again: the segment holding the edit's first byte,
    // or, at the text's end, its last segment (which may end with something
    // open). Past the zero byte, bytes are only kept.
    const bool beyond = zero && b > textEnd;
    std::int64_t first = 0;
    if (b < total.source && (beyond || b < textEnd)) {
      first = listing.bySource(b).before.segments;
    } else {
      first = std::max<std::int64_t>((beyond ? total.segments : total.live) - 1, 0);
    }
    Listing::At from = listing.byIndex(first);
    const std::int64_t start = from.before.source;

    // The segment scanned again is about as large as it was.
    detail::SegmentBuilder build((from.segment != nullptr ? from.segment->sourceBytes() : 0) +
                                 static_cast<std::int64_t>(replacement.size()));
    if (beyond) build.pastTheEnd();
    // The old bytes before the edit, then its own.
    for (std::int64_t p = start; p < b;) {
      Listing::At a = listing.bySource(p);
      std::int64_t stop = std::min(b, a.before.source + a.segment->sourceBytes());
      build.feed(bytesOf(*a.segment, a.before.source, p, stop));
      p = stop;
    }
    build.feed(replacement);
    // The old bytes after it, segment by segment, up to an old boundary where
    // the old segments are the new text's own: one past the text's end (its
    // bytes depend on nothing, and when the new text has not ended before,
    // the old zero byte ends it there), or one where the scan is empty again.
    std::int64_t resume = total.segments;  // the first old segment kept
    for (std::int64_t p = e; p < total.source;) {
      Listing::At a = listing.bySource(p);
      const std::int64_t segStart = a.before.source;
      if (p == segStart) {
        if (a.segment->beyond && (build.ended() || segStart == textEnd)) {
          resume = a.before.segments;
          break;
        }
        if (!a.segment->beyond && !build.ended() && build.empty()) {
          resume = a.before.segments;
          break;
        }
      }
      std::int64_t stop = segStart + a.segment->sourceBytes();
      build.feed(bytesOf(*a.segment, segStart, p, stop));
      p = stop;
    }
    std::vector<std::unique_ptr<Segment>> segments = build.finish();
    Change change;
    change.first = static_cast<std::size_t>(from.before.expressions + unchangedBefore(from, b));
    change.removed =
        static_cast<std::size_t>(listing.byIndex(resume).before.expressions) - change.first;
    change.added = static_cast<std::size_t>(from.before.expressions) - change.first;
    for (const std::unique_ptr<Segment>& s : segments) {
      change.added += static_cast<std::size_t>(s->tokens.list.count);
    }
    Listing::Made made = listing.make(std::move(segments));
    listing.replace(first, resume, std::move(made));
    return Result<Change>(change);
  } catch (const std::bad_alloc&) {
    return Result<Change>(Error::noMemory());
  }
}

}  // namespace vek
