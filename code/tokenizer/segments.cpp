// The segment builder: the scanner into one segment at a time, cut where the
// scan is empty once the segment is large enough. Past that size the bytes
// go in short pieces, each ending at a newline (where code written a line at
// a time ends its expressions) or after 256 bytes, and the state is looked
// at after each.
#include "detail/segments.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vek::detail {

namespace {

constexpr std::size_t kLookEvery = 256;

}  // namespace

SegmentBuilder::SegmentBuilder()
    : current_(std::make_unique<TokensBuilder<true>>(kSegmentAtLeast)) {}
SegmentBuilder::~SegmentBuilder() = default;

void SegmentBuilder::feed(std::string_view bytes) {
  fed_ += static_cast<std::int64_t>(bytes.size());
  while (!bytes.empty() && !ended_) {
    const auto size = static_cast<std::int64_t>(source_.size());
    std::size_t take = bytes.size();
    if (size < kSegmentAtLeast) {
      take = std::min(take, static_cast<std::size_t>(kSegmentAtLeast - size));
    } else {
      const void* newline = std::memchr(bytes.data(), '\n', std::min(take, kLookEvery));
      take = newline != nullptr
                 ? static_cast<std::size_t>(static_cast<const char*>(newline) - bytes.data()) + 1
                 : std::min(take, kLookEvery);
    }
    scan(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (!ended_ && static_cast<std::int64_t>(source_.size()) >= kSegmentAtLeast && empty()) cut();
  }
  if (!bytes.empty()) keepBeyond(bytes);
}

void SegmentBuilder::scan(std::string_view piece) {
  auto taken = static_cast<std::size_t>(current_->feed(piece));
  source_.append(piece.data(), taken);
  if (taken < piece.size()) {
    ended_ = true;  // at a zero byte: it and what follows are beyond the text
    keepBeyond(piece.substr(taken));
  }
}

bool SegmentBuilder::empty() {
  if (ended_) return false;
  current_->settle();
  return current_->state().empty();
}

void SegmentBuilder::cut() {
  done_.push_back(
      std::make_unique<Segment>(Segment{current_->finish(), std::move(source_), false}));
  source_ = std::string();
  current_ = std::make_unique<TokensBuilder<true>>(kSegmentAtLeast);
}

void SegmentBuilder::keepBeyond(std::string_view bytes) {
  // The live text's last segment ends before the first byte kept beyond it.
  if (current_ != nullptr) {
    cut();
    current_.reset();
  }
  while (!bytes.empty()) {
    Segment* last = done_.empty() ? nullptr : done_.back().get();
    if (last == nullptr || !last->beyond ||
        static_cast<std::int64_t>(last->source.size()) >= kBeyondAtMost) {
      auto segment = std::make_unique<Segment>();
      segment->beyond = true;
      done_.push_back(std::move(segment));
      last = done_.back().get();
    }
    std::size_t room = static_cast<std::size_t>(kBeyondAtMost) - last->source.size();
    std::size_t take = std::min(room, bytes.size());
    last->source.append(bytes.data(), take);
    bytes.remove_prefix(take);
  }
}

std::vector<std::unique_ptr<Segment>> SegmentBuilder::finish(bool textEnds) {
  if (current_ != nullptr && (textEnds || !source_.empty())) {
    // A segment ending where the text goes on is cut where nothing is open.
    cut();
    current_.reset();
  }
  // A live segment without a byte stands for nothing.
  std::erase_if(done_, [](const std::unique_ptr<Segment>& s) {
    return !s->beyond && s->tokens.source == 0 && s->tokens.list.text.len == 0;
  });
  return std::move(done_);
}

}  // namespace vek::detail
