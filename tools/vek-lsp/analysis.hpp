// A document as the server keeps it: its text, its tokens and what the front
// end finds in them, kept across edits. A zero byte ends the text, as it
// does for the tools: nothing after it is scanned. An edit scans again from the first
// token it may change to the first old token's start that the new scan
// reaches at the old depth (from there on the old scan and the new one see
// the same bytes in the same state), or to the end of the text; the tokens
// and findings past that point are kept as they were, moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embed/detail/lex.hpp"
#include "embed/vek.hpp"
#include "gap.hpp"
#include "text.hpp"

namespace veklsp {

// A token in sixteen bytes: where it stands, its kind, the depth before it
// and, once the semantic tokens are sent, how many pieces it makes of them.
struct Tok {
  std::uint32_t pos, len;
  std::int64_t packed;  // depth * 2^29 + pieces * 8 + kind

  // A piece count this large is counted again from the bytes.
  static constexpr std::int64_t kCountAgain = (std::int64_t{1} << 26) - 1;

  static Tok make(std::size_t pos, std::size_t end, vek::TokenKind kind, std::int64_t depth) {
    return {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(end - pos),
            depth * (std::int64_t{1} << 29) + static_cast<std::int64_t>(kind)};
  }
  vek::TokenKind kind() const { return static_cast<vek::TokenKind>(packed & 7); }
  std::int64_t depth() const { return packed >> 29; }
  std::int64_t pieces() const { return (packed >> 3) & kCountAgain; }
  void setPieces(std::size_t n) {
    std::int64_t p =
        n < static_cast<std::size_t>(kCountAgain) ? static_cast<std::int64_t>(n) : kCountAgain;
    packed = (packed & ~(kCountAgain << 3)) | (p << 3);
  }
  std::size_t end() const { return std::size_t{pos} + len; }
  bool candidate() const { return kind() >= vek::TokenKind::String; }
};

// A diagnostic, placed by source bytes.
struct Found {
  std::size_t begin, end;
  vek::Severity severity;
  std::string message;
};

// Which tokens changed since the semantic tokens were last sent: those in
// [from, to), while the `before` pieces in front of them and the `after`
// pieces from `to` on are as sent.
struct Changed {
  bool any = false;
  std::size_t from = 0, to = 0;
  std::size_t before = 0, after = 0;
};

class Analysis {
 public:
  explicit Analysis(Text text);

  const Text& text() const { return text_; }
  // The whole text in one piece.
  std::string_view whole() { return text_.whole(); }
  // Replaces bytes [begin, end) of the text with `replacement`, begin <= end
  // <= size.
  void edit(std::size_t begin, std::size_t end, std::string_view replacement);

  std::size_t tokenCount() const { return tokens_.size(); }
  Tok token(std::size_t i) const { return tokens_.get(i, text_.size()); }
  // The token's bytes; a view into the text or into `scratch`.
  std::string_view bytes(const Tok& t, std::string& scratch) const {
    return text_.view(t.pos, t.end(), scratch);
  }
  // The first token that ends after `offset`.
  std::size_t tokenAfter(std::size_t offset) const;

  // The findings of the tokens, in order.
  const std::vector<Found>& findings() const { return found_; }
  // Where the parenthesis opening the expression still open at the end of
  // the text stands, if one is.
  std::optional<std::size_t> leftOpen() const {
    if (finalDepth_ == 0 || !crossing_) return std::nullopt;
    return crossing_;
  }

  // The semantic tokens' pieces: their count in all once known (after
  // sendAll), and what changed since they were sent.
  bool piecesKnown() const { return piecesKnown_; }
  std::size_t pieces() const { return totalPieces_; }
  const Changed& changed() const { return changed_; }
  // How many pieces were sent last.
  std::size_t sentPieces() const { return sentPieces_; }
  // The semantic tokens were sent whole: `pieces` of them, `frontPieces`
  // before the token gap.
  void sent(std::size_t pieces, std::size_t frontPieces);
  // Token i makes n pieces, as they were sent.
  void sentPiecesOf(std::size_t i, std::size_t n) { tokens_.kept(i).setPieces(n); }
  // The changes were sent, as a delta.
  void sentChanges() {
    sentPieces_ = totalPieces_;
    changed_ = {};
  }
  std::size_t gap() const { return tokens_.front(); }

 private:
  void scanAll();
  // The last parenthesis that took the depth from 0 among tokens [lo, hi),
  // searched from hi down.
  std::optional<std::size_t> crossingIn(std::size_t lo, std::size_t hi) const;
  void findings(const Tok& t, std::vector<Found>& out);

  Text text_;
  GapArray<Tok> tokens_;
  std::vector<Found> found_;
  std::int64_t finalDepth_ = 0;
  std::size_t limit_ = 0;  // the first zero byte, or the size
  // The last parenthesis that took the depth away from 0, in any case.
  std::optional<std::size_t> crossing_;
  bool piecesKnown_ = false;
  std::size_t totalPieces_ = 0, frontPieces_ = 0, sentPieces_ = 0;
  Changed changed_;
  std::vector<Found> fresh_;  // scratch, kept for its room
  std::vector<Tok> head_;     // the same
  vek::detail::Verdicts verdicts_;
  std::vector<vek::detail::Finding> raw_;
  std::string scratch_;
};

// The pieces the semantic tokens make of token t: a token over several
// lines a piece a line; a definition its name, then its type. Each with the
// protocol's token type and modifiers; `first` when t follows a "(".
enum TokenType : std::uint32_t { kNumber, kString, kVariable, kType, kFunction, kOperator, kArray };
inline constexpr const char* kTokenTypes[] = {"number",   "string",   "variable", "type",
                                              "function", "operator", "macro"};

template <class Emit>
void piecesOf(const Text& text, const Tok& t, bool first, std::string& scratch, Emit emit) {
  // One piece a line.
  auto lines = [&](std::size_t begin, std::size_t end, std::uint32_t type, std::uint32_t mods) {
    while (begin < end) {
      std::size_t stop = begin;
      while (stop < end && text[stop] != '\r' && text[stop] != '\n') ++stop;
      if (stop > begin) emit(begin, stop, type, mods);
      begin = stop;
      while (begin < end && (text[begin] == '\r' || text[begin] == '\n')) ++begin;
    }
  };
  switch (t.kind()) {
    case vek::TokenKind::Open:
    case vek::TokenKind::Close:
      return emit(t.pos, t.end(), kOperator, 0);
    case vek::TokenKind::Name:
      return emit(t.pos, t.end(), first ? kFunction : kVariable, 0);
    case vek::TokenKind::String:
    case vek::TokenKind::Character:
      return lines(t.pos, t.end(), kString, 0);
    case vek::TokenKind::Array:
      return lines(t.pos, t.end(), kArray, 0);
    case vek::TokenKind::Literal: {
      std::string_view s = text.view(t.pos, t.end(), scratch);
      std::size_t colon = s.find(':');
      if (colon == std::string_view::npos) {
        return emit(t.pos, t.end(), s[0] == '\'' ? kString : kNumber, 0);
      }
      // A definition: its name, then its type up to the next colon.
      std::size_t next = s.find(':', colon + 1);
      std::size_t typeEnd = next == std::string_view::npos ? s.size() : next;
      if (colon > 0) emit(t.pos, t.pos + colon, kVariable, 1);
      if (typeEnd > colon + 1) emit(t.pos + colon + 1, t.pos + typeEnd, kType, 0);
      return;
    }
  }
}

// How many pieces token t makes.
std::size_t pieceCount(const Text& text, const Tok& t, std::string& scratch);

}  // namespace veklsp
