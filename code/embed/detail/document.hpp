// What a document keeps beside its segments, and how the tokens and
// diagnostics the segments hold are read back: each token and diagnostic is
// kept in the segment where its token starts, its places counted from that
// segment's start, and the expression left open at the end of the text,
// which is the whole text's, is kept here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "embed/vek.hpp"
#include "findings.hpp"
#include "tokenizer/detail/listing.hpp"

namespace vek::detail {

struct DocumentState {
  // The last parenthesis that took the depth away from 0, and the depth at
  // the end of the text: the expression left open is the text's own.
  std::optional<std::int64_t> opener;
  std::int64_t finalDepth = 0;
  Document::Changes last;
};

// A token where it stands in the whole source.
struct PlacedToken {
  std::int64_t pos, end;
  TokenKind kind;
  std::int64_t depth;
  bool clear;  // no run outside every expression goes on up to it
};

inline PlacedToken placed(const Listing::At& a, std::int64_t local) {
  const LexToken t = a.segment->lexed.tokens[static_cast<std::size_t>(local)];
  const std::int64_t pos = a.before.source + t.pos;
  return {pos, pos + t.len, static_cast<TokenKind>(t.kind), t.depth, t.clear};
}

inline PlacedToken tokenAt(const Listing& l, std::int64_t i) {
  Listing::At a = l.byToken(i);
  return placed(a, i - a.before.lexTokens);
}

// The items of one kind read in order from item i (by the sums' field
// `Count`, each segment's `Items`, found by `By`): a step costs its item,
// and one into another segment a walk down the tree.
template <auto Count, auto Items, auto By>
class ItemCursor {
 public:
  ItemCursor(const Listing& l, std::int64_t i) : l_(&l), i_(i) { seek(); }
  bool done() const { return at_.segment == nullptr; }
  std::int64_t index() const { return i_; }
  const Listing::At& at() const { return at_; }
  std::int64_t local() const { return i_ - at_.before.*Count; }
  void next() {
    ++i_;
    if (local() >= static_cast<std::int64_t>((at_.segment->lexed.*Items).size())) seek();
  }

 private:
  void seek() { at_ = (l_->*By)(i_); }  // past the last item, no segment

  const Listing* l_;
  std::int64_t i_;
  Listing::At at_;
};

using TokenCursor = ItemCursor<&Before::lexTokens, &Lexed::tokens, &Listing::byToken>;
using FindingCursor = ItemCursor<&Before::findings, &Lexed::findings, &Listing::byFinding>;

// A diagnostic where it stands in the whole source, its message a view
// into its segment or a fixed one.
struct PlacedFinding {
  std::int64_t owner, begin, end;
  Severity severity;
  std::string_view message;
  bool operator==(const PlacedFinding&) const = default;
};

inline std::string_view messageOf(const Segment& s, std::uint32_t m) {
  static constexpr const char* kFixed[LexFinding::kFixedMessages] = {kNoPartner, kCounted, kOutside,
                                                                     kLeftOpen};
  return m < LexFinding::kFixedMessages
             ? std::string_view(kFixed[m])
             : std::string_view(s.lexed.messages[m - LexFinding::kFixedMessages]);
}

inline PlacedFinding placedFinding(const Listing::At& a, std::int64_t local) {
  const LexFinding& f = a.segment->lexed.findings[static_cast<std::size_t>(local)];
  const std::int64_t at = a.before.source;
  return {at + f.owner, at + f.begin, at + f.end, static_cast<Severity>(f.severity()),
          messageOf(*a.segment, f.message())};
}

// The line and column of source byte s (1-based, in bytes) in the whole
// source, s inside the segment at `a` or just past its last byte.
LineColumn placeIn(const Listing::At& a, std::int64_t s);
// The same for any byte of the source.
LineColumn placeOf(const Listing& l, std::int64_t s);

}  // namespace vek::detail
