// The expressions of a source as a run of segments: each a part of the
// source between two points where the scan is empty (no literal open, the
// depth 0), scanned on its own, so that an edit scans again only the
// segments it touches. A source tokenized whole is one segment. The
// segments stand in a balanced tree that sums, for each subtree, what the
// positions of what follows it need, so that any expression, rewritten byte
// or source byte is found in time logarithmic in the number of segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lex_tokens.hpp"
#include "tokens.hpp"

namespace vek::detail {

// A diagnostic in sixteen bytes: where the token it belongs to starts in
// its segment, where it stands, its severity and its message: one of the
// fixed ones (below kFixedMessages), or the segment's own message
// `message - kFixedMessages`.
struct LexFinding {
  static constexpr std::uint32_t kFixedMessages = 4;
  std::uint32_t owner, begin, end;
  std::uint32_t packed;  // message * 8 + severity

  int severity() const { return static_cast<int>(packed & 7); }
  std::uint32_t message() const { return packed >> 3; }
};

// The tokens that start in a segment and their diagnostics, in order.
struct Lexed {
  LexTokens tokens;
  std::vector<LexFinding> findings;
  std::vector<std::string> messages;  // the recognisers'
};

struct Segment {
  Tokens tokens;  // positions from the segment's own start
  Text source;    // its bytes, where they are kept for later scans
  // Bytes after the source's end (a zero byte): kept, never scanned.
  bool beyond = false;
  Lexed lexed;

  std::int64_t sourceBytes() const { return beyond ? source.len : tokens.source; }
};

// What stands before a segment, summed over the segments before it.
struct Before {
  std::int64_t segments = 0;
  std::int64_t source = 0;
  std::int64_t scanned = 0;  // source bytes before the source's end
  std::int64_t live = 0;     // segments before the source's end
  std::int64_t rewritten = 0;
  std::int64_t expressions = 0;
  std::int64_t lexTokens = 0;  // tokens inside expressions
  std::int64_t findings = 0;
  std::int64_t severities[4] = {};  // the findings of each severity, from errors to hints
  std::int64_t newlines = 0;
  // Bytes since the last newline (since the start when there is none).
  std::int64_t column = 0;
};

class Listing {
 public:
  struct Node;
  // Nodes made for segments, in order, before they replace others.
  class Made {
   public:
    Made();
    Made(Made&&) noexcept;
    Made& operator=(Made&&) noexcept;
    ~Made();

   private:
    friend class Listing;
    std::vector<std::unique_ptr<Node>> nodes_;
  };

  Listing();
  explicit Listing(Tokens whole);  // one segment
  // `segments`, in order; std::bad_alloc when their nodes cannot be made.
  explicit Listing(std::vector<std::unique_ptr<Segment>> segments);
  Listing(Listing&&) noexcept;
  Listing& operator=(Listing&&) noexcept;
  ~Listing();

  // The sums over all segments.
  const Before& total() const;

  // A segment and what stands before it; a null segment past the last.
  struct At {
    const Segment* segment = nullptr;
    Before before;
  };
  // The segment holding expression i, i < total().expressions.
  At byExpression(std::int64_t i) const;
  // The segment holding rewritten byte r, or past the last when r is not
  // before total().rewritten.
  At byRewritten(std::int64_t r) const;
  // The segment holding source byte s, or past the last.
  At bySource(std::int64_t s) const;
  // Segment k, or past the last.
  At byIndex(std::int64_t k) const;
  // The segment holding token i and finding f, or past the last.
  At byToken(std::int64_t i) const;
  At byFinding(std::int64_t f) const;
  // The segment holding finding i of those of `severity` (1 to 4), or past
  // the last.
  At bySeverity(int severity, std::int64_t i) const;
  // The segment holding the source's newline n (0-based), n < total().newlines.
  At byNewline(std::int64_t n) const;

  // Nodes for `segments`; std::bad_alloc when they cannot be made.
  Made make(std::vector<std::unique_ptr<Segment>> segments);
  // Replaces segments [from, to) with those of `made`, in order. Allocates
  // nothing, so cannot fail.
  void replace(std::int64_t from, std::int64_t to, Made made) noexcept;

 private:
  // The nodes of `made` as one tree, in order.
  static std::unique_ptr<Node> join(Made made);

  std::unique_ptr<Node> root_;
  std::uint64_t seed_ = 0x9e3779b97f4a7c15u;  // the tree's own priorities
};

}  // namespace vek::detail
