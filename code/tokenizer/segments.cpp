// The segment builder: the scanner into one segment at a time, cut where the
// scan is empty once the segment is large enough. Past that size the bytes
// go in short pieces, each ending at a newline (where code written a line at
// a time ends its expressions) or after kLookEvery bytes, and the state is
// looked at after each; over an expression that goes on and on, the short
// pieces come ever more rarely.
#include "detail/segments.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "detail/bits.hpp"

namespace vek::detail {

namespace {

// The bytes of `w`, taken over as an owned text; `w` is spent.
Text textOf(BufferWriter& w) {
  std::int64_t len = w.written();
  return Text(w.take(), len);
}

}  // namespace

SegmentBuilder::SegmentBuilder(std::int64_t expected)
    : current_(std::make_unique<TokensBuilder<true>>(expected + expected / 8 + 64)),
      source_(std::make_unique<BufferWriter>(expected + 1)) {}
SegmentBuilder::~SegmentBuilder() = default;

void SegmentBuilder::feed(std::string_view bytes) {
  fed_ += static_cast<std::int64_t>(bytes.size());
  while (!bytes.empty() && !ended_) {
    const std::int64_t at = size();
    std::size_t take = bytes.size();
    const bool look = at >= lookFrom_;
    if (!look) {
      take = std::min(take, static_cast<std::size_t>(lookFrom_ - at));
    } else {
      auto most = static_cast<std::size_t>(std::min(kLookEvery, lookTo_ - at));
      const void* newline = std::memchr(bytes.data(), '\n', std::min(take, most));
      take = newline != nullptr
                 ? static_cast<std::size_t>(static_cast<const char*>(newline) - bytes.data()) + 1
                 : std::min(take, most);
    }
    scan(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (!ended_ && look) {
      if (empty()) {
        close();
        open();
      } else if (size() >= lookTo_) {
        // Nothing closes here: the next stretch goes whole.
        lookFrom_ = size() + stretch_;
        lookTo_ = lookFrom_ + kLookOver;
        stretch_ *= 2;
      }
    }
  }
  if (!bytes.empty()) keepBeyond(bytes);
}

void SegmentBuilder::scan(std::string_view piece) {
  auto taken = static_cast<std::size_t>(current_->feed(piece));
  char* o = source_->reserve(static_cast<std::int64_t>(taken));
  std::memcpy(o, piece.data(), taken);
  source_->commit(o + taken);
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

void SegmentBuilder::close() {
  done_.push_back(
      std::make_unique<Segment>(Segment{current_->finish(), textOf(*source_), false, {}}));
  const Segment& last = *done_.back();
  lastSource_ = last.tokens.source;
  lastRewritten_ = last.tokens.list.text.len;
  current_.reset();
  source_.reset();
}

void SegmentBuilder::open() {
  // Room for what a segment most often holds, cut at the first look past
  // its least size, and its zero byte; its rewritten text at the density
  // of the segment before it and an eighth more, and no less than the
  // scanner asks for at once. A block that grows copies what it holds into
  // fresh pages; room never written to takes none.
  constexpr std::int64_t kSource = kSegmentAtLeast + kLookEvery + 1;
  std::int64_t rewritten = kSource;
  if (lastSource_ > 0) rewritten = lastRewritten_ * kSource / lastSource_;
  rewritten = std::max(rewritten + rewritten / 8 + 64, kScanRoom);
  current_ = std::make_unique<TokensBuilder<true>>(rewritten);
  source_ = std::make_unique<BufferWriter>(kSource);
  lookFrom_ = kSegmentAtLeast;
  lookTo_ = kSegmentAtLeast + kLookOver;
  stretch_ = kSegmentAtLeast;
}

void SegmentBuilder::keepBeyond(std::string_view bytes) {
  // The live text's last segment ends before the first byte kept beyond it.
  if (current_ != nullptr) close();
  while (!bytes.empty()) {
    if (beyond_ == nullptr) beyond_ = std::make_unique<BufferWriter>(kBeyondAtMost);
    std::int64_t room = kBeyondAtMost - beyond_->written();
    auto take = static_cast<std::size_t>(
        std::min<std::int64_t>(room, static_cast<std::int64_t>(bytes.size())));
    char* o = beyond_->reserve(static_cast<std::int64_t>(take));
    std::memcpy(o, bytes.data(), take);
    beyond_->commit(o + take);
    bytes.remove_prefix(take);
    if (beyond_->written() == kBeyondAtMost) closeBeyond();
  }
}

void SegmentBuilder::closeBeyond() {
  if (beyond_ == nullptr) return;
  auto segment = std::make_unique<Segment>();
  segment->source = textOf(*beyond_);
  segment->beyond = true;
  // Its lines are counted, as the rest of the source's are, though it is
  // never scanned.
  const Text& bytes = segment->source;
  Places& places = segment->tokens.places;
  for (std::int64_t w = 0; w * 64 < bytes.len; ++w) {
    std::uint64_t bits = 0;
    for (std::int64_t i = w * 64; i < std::min(bytes.len, w * 64 + 64); ++i) {
      bits |= static_cast<std::uint64_t>(bytes.data[i] == '\n') << (i - w * 64);
    }
    if (bits != 0) places.newlines(w, bits, countBits(bits));
  }
  places.seal(bytes.len);
  done_.push_back(std::move(segment));
  beyond_.reset();
}

void SegmentBuilder::pastTheEnd() {
  ended_ = true;
  current_.reset();
  source_.reset();
}

std::vector<std::unique_ptr<Segment>> SegmentBuilder::finish() {
  if (current_ != nullptr) close();
  closeBeyond();
  // A live segment without a byte stands for nothing.
  std::erase_if(done_, [](const std::unique_ptr<Segment>& s) {
    return !s->beyond && s->tokens.source == 0 && s->tokens.list.text.len == 0;
  });
  return std::move(done_);
}

}  // namespace vek::detail
