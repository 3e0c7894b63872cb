// Lines and positions of a document's text, kept as the text is edited.
#include "text.hpp"

#include <algorithm>
#include <cstring>

namespace veklsp {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code units of the character whose first byte is `lead`.
std::size_t unitsOf(unsigned char lead, Encoding e) {
  if (e == Encoding::Utf8) return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (e == Encoding::Utf16) return lead >= 0xF0 ? 2 : 1;
  return 1;
}

// The room an edit leaves past its bytes, so that typing does not grow the
// text at every key.
constexpr std::size_t kSlack = std::size_t{1} << 16;

}  // namespace

Text::Text(std::string_view text)
    : bytes_(static_cast<std::int64_t>(text.size() + kSlack)),
      size_(text.size()),
      gapAt_(text.size()) {
  std::memcpy(bytes_.data(), text.data(), text.size());
  // About a line in forty bytes: room for most texts at once.
  starts_.reserve(text.size() / 40 + 16);
  starts_.push({0});
  if (text.find('\r') == std::string_view::npos) {
    // Lines end at "\n" alone: found by the library's search.
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
      starts_.push({static_cast<std::uint32_t>(i + 1)});
    }
    return;
  }
  for (std::size_t i = 0; i < size_; ++i) {
    const char c = text[i];
    if (c > '\r') continue;  // no line break, as most bytes are not
    if (c == '\n' || (c == '\r' && (i + 1 == size_ || text[i + 1] != '\n'))) {
      starts_.push({static_cast<std::uint32_t>(i + 1)});
    }
  }
}

// Whether a line break ends at byte i: a "\n", or a "\r" not before one.
bool Text::breakAt(std::size_t i) const {
  char c = (*this)[i];
  return c == '\n' || (c == '\r' && (i + 1 == size_ || (*this)[i + 1] != '\n'));
}

void Text::moveGap(std::size_t at) {
  char* b = bytes_.data();
  const std::size_t gap = gapLength();
  if (at < gapAt_) {
    std::memmove(b + at + gap, b + at, gapAt_ - at);
  } else if (at > gapAt_) {
    std::memmove(b + gapAt_, b + gapAt_ + gap, at - gapAt_);
  }
  gapAt_ = at;
}

std::string_view Text::view(std::size_t begin, std::size_t end, std::string& scratch) const {
  const char* b = bytes_.data();
  if (end <= gapAt_) return {b + begin, end - begin};
  if (begin >= gapAt_) return {b + begin + gapLength(), end - begin};
  scratch.assign(b + begin, gapAt_ - begin);
  scratch.append(b + gapAt_ + gapLength(), end - gapAt_);
  return scratch;
}

std::size_t Text::zeroFrom(std::size_t from) const {
  const char* b = bytes_.data();
  if (from < gapAt_) {
    if (const void* z = std::memchr(b + from, 0, gapAt_ - from)) {
      return static_cast<std::size_t>(static_cast<const char*>(z) - b);
    }
    from = gapAt_;
  }
  const char* tail = b + gapLength();
  if (const void* z = std::memchr(tail + from, 0, size_ - from)) {
    return static_cast<std::size_t>(static_cast<const char*>(z) - tail);
  }
  return size_;
}

std::string_view Text::whole() {
  moveGap(size_);
  return {bytes_.data(), size_};
}

void Text::edit(std::size_t begin, std::size_t end, std::string_view replacement) {
  const std::size_t oldSize = size_;
  // The bytes: the gap moved to the edit, the removed bytes given to it,
  // and the replacement written at its start.
  moveGap(begin);
  size_ -= end - begin;
  if (gapLength() < replacement.size()) {
    const std::size_t tail = size_ - gapAt_;
    const std::size_t cap = size_ + replacement.size() + std::max(kSlack, size_ / 16);
    const std::size_t oldCap = static_cast<std::size_t>(bytes_.capacity());
    bytes_.resize(static_cast<std::int64_t>(cap));
    std::memmove(bytes_.data() + cap - tail, bytes_.data() + oldCap - tail, tail);
  }
  std::memcpy(bytes_.data() + gapAt_, replacement.data(), replacement.size());
  gapAt_ += replacement.size();
  size_ += replacement.size();
  last_.valid = false;
  // The line starts: one depends on the byte before it and, after a "\r",
  // the byte after that. Those at [begin, end] are found again in the new
  // bytes; the others keep their places.
  std::size_t first = starts_.partition(
      oldSize, [&](const Start& s) { return s.pos < std::max<std::size_t>(begin, 1); });
  starts_.moveGap(first, oldSize);
  while (starts_.back() > 0 && oldSize - starts_.firstAfter().pos <= end) starts_.dropAfter();
  const std::size_t newEnd = begin + replacement.size();
  for (std::size_t i = begin == 0 ? 0 : begin - 1; i < newEnd && i < size_; ++i) {
    if (breakAt(i)) starts_.push({static_cast<std::uint32_t>(i + 1)});
  }
}

std::size_t Text::lineOf(std::size_t offset) const {
  return starts_.partition(size_, [&](const Start& s) { return s.pos <= offset; }) - 1;
}

std::size_t Text::offsetOf(Position p, Encoding e) const {
  if (p.line >= starts_.size()) return size_;
  std::size_t i = starts_.posOf(p.line, size_);
  std::size_t stop = p.line + 1 < starts_.size() ? starts_.posOf(p.line + 1, size_) : size_;
  // The line break is no part of the line.
  if (stop > i && (*this)[stop - 1] == '\n') --stop;
  if (stop > i && (*this)[stop - 1] == '\r') --stop;
  for (std::size_t units = 0; i < stop; ++i) {
    auto c = static_cast<unsigned char>((*this)[i]);
    if (continuation(c)) continue;
    if (units >= p.character) return i;
    units += unitsOf(c, e);
  }
  return stop;
}

Position Text::positionOf(std::size_t offset, Encoding e) const {
  offset = std::min(offset, size_);
  std::size_t line = lineOf(offset);
  std::size_t from = starts_.posOf(line, size_);
  Position p{line, 0};
  if (e == Encoding::Utf8) {
    p.character = offset - from;
    return p;
  }
  if (last_.valid && last_.encoding == e && last_.offset >= from && last_.offset <= offset) {
    from = last_.offset;
    p.character = last_.character;
  }
  for (std::size_t i = from; i < offset; ++i) {
    auto c = static_cast<unsigned char>((*this)[i]);
    if (!continuation(c)) p.character += unitsOf(c, e);
  }
  last_ = {true, e, offset, p.character};
  return p;
}

}  // namespace veklsp
