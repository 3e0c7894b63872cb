// The semantic tokens the server sends for a document's tokens: the pieces
// each token makes (a token over several lines a piece a line; a definition
// its name, then its type), and what the server keeps of the pieces it has
// sent, so that after edits it can send what changed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include <vek/vek.hpp>

#include "lines.hpp"

namespace veklsp {

// The protocol's token types, in the order of the legend.
enum TokenType : std::uint32_t { kNumber, kString, kVariable, kType, kFunction, kOperator, kArray };
inline constexpr const char* kTokenTypes[] = {"number",   "string",   "variable", "type",
                                              "function", "operator", "macro"};

// The pieces of token t, each given to emit(begin, end, type, modifiers);
// `first` when t follows a "(".
template <class Emit>
void piecesOf(const Lines& text, const vek::Token& t, bool first, Emit emit) {
  const std::size_t b = t.span.begin, e = t.span.end;
  // One piece a line.
  auto lines = [&](std::uint32_t type) {
    for (std::size_t begin = b; begin < e;) {
      std::size_t stop = begin;
      while (stop < e && text.at(stop) != '\r' && text.at(stop) != '\n') ++stop;
      if (stop > begin) emit(begin, stop, type, 0u);
      begin = stop;
      while (begin < e && (text.at(begin) == '\r' || text.at(begin) == '\n')) ++begin;
    }
  };
  switch (t.kind) {
    case vek::TokenKind::Open:
    case vek::TokenKind::Close:
      return emit(b, e, kOperator, 0u);
    case vek::TokenKind::Name:
      return emit(b, e, first ? kFunction : kVariable, 0u);
    case vek::TokenKind::String:
    case vek::TokenKind::Character:
      return lines(kString);
    case vek::TokenKind::Array:
      return lines(kArray);
    case vek::TokenKind::Literal: {
      std::size_t colon = b;
      while (colon < e && text.at(colon) != ':') ++colon;
      if (colon == e) return emit(b, e, text.at(b) == '\'' ? kString : kNumber, 0u);
      // A definition: its name, then its type up to the next colon.
      std::size_t typeEnd = colon + 1;
      while (typeEnd < e && text.at(typeEnd) != ':') ++typeEnd;
      if (colon > b) emit(b, colon, kVariable, 1u);
      if (typeEnd > colon + 1) emit(colon + 1, typeEnd, kType, 0u);
      return;
    }
  }
}

std::size_t pieceCount(const Lines& text, const vek::Token& t);

// How many pieces each token made as they were sent, kept with a gap where
// the last edit was, and which tokens changed since: [from, to) of the
// tokens now, with `before` pieces in front of them and `after` from `to`
// on, as sent.
class SentPieces {
 public:
  struct Changed {
    bool any = false;
    std::size_t from = 0, to = 0;
    std::size_t before = 0, after = 0;
  };

  // Everything was sent, token i making counts[i] pieces.
  void sent(std::vector<std::uint32_t> counts);
  // The changes were sent as a delta: the counts now are those sent.
  void sentChanges() {
    sentTotal_ = total_;
    changed_ = {};
  }
  bool known() const { return known_; }
  std::size_t total() const { return total_; }
  std::size_t sentTotal() const { return sentTotal_; }
  const Changed& changed() const { return changed_; }

  // The document's tokens [first, first + removed) became `added` tokens
  // (first on), whose counts come from `countOf(i)`.
  template <class CountOf>
  void edit(std::size_t first, std::size_t removed, std::size_t added, CountOf countOf);

 private:
  bool known_ = false;
  std::vector<std::uint32_t> counts_;  // [0, front_) then the gap then [gapEnd_, size)
  std::size_t front_ = 0, gapEnd_ = 0;
  std::size_t frontPieces_ = 0;  // the pieces of the tokens before the gap
  std::size_t total_ = 0, sentTotal_ = 0;
  Changed changed_;
};

template <class CountOf>
void SentPieces::edit(std::size_t first, std::size_t removed, std::size_t added, CountOf countOf) {
  if (!known_) return;
  // The gap to `first`, the counts it passes summed.
  const std::size_t size = counts_.size();
  while (front_ > first) {
    const std::uint32_t c = counts_[--front_];
    counts_[--gapEnd_] = c;
    frontPieces_ -= c;
  }
  while (front_ < first && gapEnd_ < size) {
    const std::uint32_t c = counts_[gapEnd_++];
    frontPieces_ += c;
    counts_[front_++] = c;
  }
  const std::size_t before = frontPieces_;
  std::size_t removedPieces = 0;
  for (std::size_t k = 0; k < removed && gapEnd_ < size; ++k) removedPieces += counts_[gapEnd_++];
  std::size_t addedPieces = 0;
  for (std::size_t k = 0; k < added; ++k) {
    if (front_ == gapEnd_) {
      // More room: the gap grows by half the list.
      const std::size_t more = counts_.size() / 2 + 64;
      counts_.insert(counts_.begin() + static_cast<std::ptrdiff_t>(gapEnd_), more, 0);
      gapEnd_ += more;
    }
    const std::size_t n = countOf(first + k);
    counts_[front_++] = static_cast<std::uint32_t>(n);
    addedPieces += n;
    frontPieces_ += n;
  }
  total_ = total_ - removedPieces + addedPieces;
  const std::size_t after = total_ - frontPieces_;  // from first + added on
  if (!changed_.any) {
    changed_ = {true, first, first + added, before, after};
    return;
  }
  const Changed c = changed_;
  Changed n{true, std::min(c.from, first), 0, first < c.from ? before : c.before, 0};
  // Where the old end of the change lies after the edit.
  const std::size_t to = c.to <= first             ? c.to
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
