// The semantic tokens' pieces, counted, and the record of those sent.
#include "semantic.hpp"

#include <utility>

namespace veklsp {

std::size_t pieceCount(const Lines& text, const vek::Token& t) {
  std::size_t n = 0;
  piecesOf(text, t, false, [&](std::size_t, std::size_t, std::uint32_t, std::uint32_t) { ++n; });
  return n;
}

void SentPieces::sent(std::vector<std::uint32_t> counts) {
  known_ = true;
  counts_ = std::move(counts);
  front_ = gapEnd_ = counts_.size();
  frontPieces_ = 0;
  for (std::uint32_t n : counts_) frontPieces_ += n;
  total_ = sentTotal_ = frontPieces_;
  changed_ = {};
}

}  // namespace veklsp
