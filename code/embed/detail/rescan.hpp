// The tokens and diagnostics a document's edit finds again: the one scanner
// runs over the new text from the first token the edit may change, and
// stops at the first token past the edit that starts where an old one
// started, at its depth, with no run outside every expression going on in
// either scan: from there on the old tokens and their diagnostics are the
// new text's own, moved. What it found is then spread over the segments the
// expressions' scan made, and what changed in each list is worked out,
// trimmed to what really changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document.hpp"
#include "findings.hpp"
#include "lex.hpp"

namespace vek::detail {

class Spreader;

class Rescan {
 public:
  Rescan(Rescan&&) noexcept;
  Rescan& operator=(Rescan&&) noexcept;
  ~Rescan();

  // Nothing to scan: an edit past the text's end.
  static Rescan none();
  // A whole text, from its start, scanned at once in place, what it finds
  // put straight into `segments`, which hold it; distribute() then has
  // nothing to do.
  static Rescan whole(std::string_view text, std::vector<std::unique_ptr<Segment>>& segments);
  // After an edit of old bytes [b, e) into e - b + delta new ones, in the
  // document `old` holds; `resumable` when the new text ends where the old
  // one did (moved), so that old tokens may take over.
  static Rescan after(const Listing& old, const DocumentState& state, std::int64_t b,
                      std::int64_t e, std::int64_t delta, bool resumable);

  // Whether it still scans.
  bool active() const { return active_; }
  // Where it starts, in the old text and the new (the same: it is before the edit).
  std::int64_t from() const { return from_; }
  // The new text's bytes from position `at` on, given in order.
  void feed(std::string_view bytes, std::int64_t at);
  // The new text ends at `at`, if it has not ended, and the scan has not
  // met the old one, before.
  void end(std::int64_t at);
  // Whether nothing the scan finds can change from new position `at` on:
  // it has met the old scan at or before it, or it scans nothing.
  bool metBy(std::int64_t at) const {
    return none_ || (met_ && catchNew_ <= at) || (!active_ && !met_);
  }

  // The old segments [from, kept) the edit's segments replace.
  struct Region {
    const Listing* old = nullptr;
    Listing::At from, kept;
  };

  // What the scan found, in new places: its tokens, kept as a document keeps
  // them (but placed from from()), a block of them at a time, so that a
  // scan to the end of a large text holds them in sixteen bytes each.
  std::size_t tokenCount() const { return found_; }
  PlacedToken token(std::size_t i) const {
    const Found& t = blocks_[i / kBlock][i % kBlock];
    const std::int64_t pos = from_ + t.pos;
    return {pos, pos + t.len, static_cast<TokenKind>(t.packed & 7), t.packed >> 4,
            (t.packed & 8) != 0};
  }
  const std::vector<Finding>& findings() const { return findings_; }
  // The old tokens [restart, met) are replaced by tokens(); from met on, the
  // old ones stand, moved by delta (met is the old count when the scan did
  // not meet them).
  std::int64_t restartIndex() const { return restart_; }
  std::int64_t metIndex() const { return metIndex_; }
  bool met() const { return met_; }
  std::int64_t delta() const { return delta_; }
  // Where, in the old text, the findings replaced start and those kept
  // again start: the findings whose tokens start at [from(), metOld()).
  std::int64_t metOld() const { return metOld_; }
  bool scansNothing() const { return none_; }

  // The document's own state after the edit: the expression left open.
  void settle(DocumentState& next, const DocumentState& old) const;
  // For a whole text: the same, from what the scan found.
  std::optional<std::int64_t> opener() const { return crossed_; }
  std::int64_t finalDepth() const { return finalDepth_; }

 private:
  Rescan();
  void run(bool final);
  void spread();
  // Lets go of the bytes no token still open needs.
  void letGo();
  const char* bytes() const { return view_.empty() ? text_.data() : view_.data(); }
  std::size_t size() const { return view_.empty() ? text_.size() : view_.size(); }

  bool none_ = false;
  bool active_ = false;
  bool met_ = false;
  bool resumable_ = false;
  const Listing* old_ = nullptr;
  std::int64_t from_ = 0;
  std::int64_t settled_ = 0;  // the new position where the edit's bytes end
  std::int64_t delta_ = 0;
  std::int64_t restart_ = 0;
  std::int64_t metIndex_ = 0;
  std::int64_t metOld_ = 0, catchNew_ = 0;
  // The first old token that may be met, and its place.
  // The old token the scan may meet next, and it placed (none past the last).
  std::optional<TokenCursor> candidate_;
  std::optional<PlacedToken> candidateToken_;
  std::int64_t oldCount_ = 0;
  std::int64_t oldLastEnd_ = 0;  // where the old text's last token ends
  std::string text_;             // the new text from textBase_ on
  std::int64_t textBase_ = 0;
  std::string_view view_;  // or, for a whole text, the text itself
  // Where, for a whole text, the tokens and findings go at once.
  std::unique_ptr<Spreader> tokensTo_, findingsTo_;
  Lexer lexer_;
  FindingsBuilder builder_;
  static constexpr std::size_t kBlock = 4096;
  // A token found, placed from from(): its depth * 16 + clear * 8 + kind.
  struct Found {
    std::uint32_t pos, len;
    std::int64_t packed;
  };
  std::vector<std::unique_ptr<Found[]>> blocks_;
  std::size_t found_ = 0;
  std::vector<Finding> findings_;
  std::optional<std::int64_t> crossed_;
  std::int64_t finalDepth_ = 0;
};

// Spreads the tokens and diagnostics of the region's old segments before
// the scan, what the scan found, and the old ones after where it met them
// (moved), over `segments`, the new ones, which start at `start`.
void distribute(const Rescan& lex, const Rescan::Region& region,
                std::vector<std::unique_ptr<Segment>>& segments, std::int64_t start);

// What the edit of [b, e) into e - b + delta bytes changed in each list: the
// region's old segments against `segments`, trimmed to what really changed.
Document::Changes changesOf(const Rescan& lex, const Rescan::Region& region,
                            const std::vector<std::unique_ptr<Segment>>& segments,
                            std::int64_t start, const DocumentState& old, const DocumentState& next,
                            std::int64_t b, std::int64_t e, std::int64_t delta);

}  // namespace vek::detail
