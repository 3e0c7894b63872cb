// The protocol's lines and positions of a document, kept as it is edited.
#include "lines.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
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

// The high bit of each of the eight bytes of x below 14, where "\n" and
// "\r" are, and perhaps of bytes after the first of them: a borrow reaches
// a byte's high bit only from a byte below 14, or from one a borrow came
// into, which such a byte started. The lowest bit set is exact.
std::uint64_t below14(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  return (x - 14 * kOnes) & ~x & 0x80 * kOnes;
}

// The window's size, and how far apart a long line's marks stand.
constexpr std::size_t kWindow = std::size_t{1} << 16;
constexpr std::size_t kMarkEvery = std::size_t{1} << 12;

}  // namespace

Lines::Lines(const vek::Document& doc, LineBreaks breaks)
    : doc_(doc), breaks_(breaks), size_(doc.size()) {
  // The window's room once, so that reading never allocates; about a line
  // in forty bytes: room for most texts at once.
  window_.reserve(kWindow);
  starts_.reserve(size_ / 40 + 16);
  starts_.push({0});
  // A window at a time, eight bytes looked at in place at once: past them
  // when none is below 14, else on to the first that is (on a machine that
  // loads the first byte lowest) or through them one by one. Only a "\n" or
  // a "\r" is asked about (the window may move for the byte after one, the
  // window's last).
  for (std::size_t i = 0; i < size_;) {
    static_cast<void>(at(i));
    for (const std::size_t end = windowAt_ + window_.size(); i < end;) {
      if (end - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, window_.data() + (i - windowAt_), 8);
        const std::uint64_t low = below14(word);
        if (low == 0) {
          i += 8;
          continue;
        }
        if constexpr (std::endian::native == std::endian::little) {
          i += static_cast<std::size_t>(std::countr_zero(low) / 8);
          // A "\n" is told here; a "\r" may need the byte after it.
          const char c = window_[i - windowAt_];
          if (c == '\n' || (c == '\r' && breakAt(i))) {
            starts_.push({static_cast<std::uint32_t>(i + 1)});
          }
          ++i;
          continue;
        }
      }
      for (const std::size_t stop = std::min(end, i + 8); i < stop; ++i) {
        const auto c = static_cast<unsigned char>(window_[i - windowAt_]);
        if (c > '\r') continue;
        if (breakAt(i)) starts_.push({static_cast<std::uint32_t>(i + 1)});
      }
    }
  }
}

char Lines::at(std::size_t i) const {
  if (i - windowAt_ >= window_.size()) {
    windowAt_ = i < kWindow / 4 ? 0 : i - kWindow / 4;  // a little behind, for steps back
    window_.resize(std::min(kWindow, size_ - windowAt_));
    window_.resize(doc_.copySource(windowAt_, window_.size(), window_.data()));
  }
  return window_[i - windowAt_];
}

// Whether a line break ends at byte i: a "\n", or (as the protocol counts)
// a "\r" not before one.
bool Lines::breakAt(std::size_t i) const {
  const char c = at(i);
  if (c > '\r') return false;  // no line break, as most bytes are not
  if (c == '\n') return true;
  return c == '\r' && breaks_ == LineBreaks::Lsp && (i + 1 == size_ || at(i + 1) != '\n');
}

void Lines::reserveFor(std::string_view text) {
  // The byte before the edit may end a line anew.
  const auto breaks =
      std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r') + 1;
  starts_.reserve(starts_.size() + static_cast<std::size_t>(breaks));
}

void Lines::edit(std::size_t begin, std::size_t end, std::size_t inserted) {
  const std::size_t oldSize = size_;
  size_ = doc_.size();
  window_.clear();
  windowAt_ = 0;
  last_.valid = false;
  // A long line's marks stay good before the edit on the line they are of.
  if (markedLine_ != SIZE_MAX && markedLine_ < starts_.size() && lineStart(markedLine_) < begin) {
    while (!marks_.empty() && marks_.back().offset >= begin) marks_.pop_back();
  } else {
    markedLine_ = SIZE_MAX;
  }
  // The line starts: one depends on the byte before it and, after a "\r",
  // the byte after that. Those at [begin, end] are found again in the new
  // bytes; the others keep their places.
  std::size_t first = starts_.partition(
      oldSize, [&](const Start& s) { return s.pos < std::max<std::size_t>(begin, 1); });
  starts_.moveGap(first, oldSize);
  while (starts_.back() > 0 && oldSize - starts_.firstAfter().pos <= end) starts_.dropAfter();
  const std::size_t newEnd = begin + inserted;
  for (std::size_t i = begin == 0 ? 0 : begin - 1; i < newEnd && i < size_; ++i) {
    if (breakAt(i)) starts_.push({static_cast<std::uint32_t>(i + 1)});
  }
  if (markedLine_ != SIZE_MAX && lineStart(markedLine_) >= begin) markedLine_ = SIZE_MAX;
}

std::size_t Lines::lineOf(std::size_t offset) const {
  return starts_.partition(size_, [&](const Start& s) { return s.pos <= offset; }) - 1;
}

std::size_t Lines::count(std::size_t from, std::size_t to, std::size_t units, Encoding e) const {
  for (std::size_t i = from; i < to; ++i) {
    auto c = static_cast<unsigned char>(at(i));
    if (!continuation(c)) units += unitsOf(c, e);
  }
  return units;
}

Lines::Mark Lines::markBefore(std::size_t line, std::size_t offset, std::size_t units,
                              Encoding e) const {
  const std::size_t start = lineStart(line);
  if (markedLine_ != line || markedIn_ != e) {
    markedLine_ = line;
    markedIn_ = e;
    marks_.clear();
  }
  if (marks_.empty()) marks_.push_back({start, 0});
  // Marks fall where a character starts, so that a count from one is whole;
  // they are made as far as the byte, or the units, asked for.
  while (marks_.back().offset + kMarkEvery <= offset && marks_.back().units <= units) {
    std::size_t to = marks_.back().offset + kMarkEvery;
    while (to < offset && continuation(static_cast<unsigned char>(at(to)))) ++to;
    marks_.push_back({to, count(marks_.back().offset, to, marks_.back().units, e)});
  }
  // The last at or before the byte whose units are not past those asked.
  auto m = std::upper_bound(
      marks_.begin(), marks_.end(), Mark{offset, units},
      [](const Mark& x, const Mark& k) { return x.offset < k.offset || x.units < k.units; });
  return *(m - 1);
}

std::size_t Lines::offsetOf(Position p, Encoding e) const {
  if (p.line >= starts_.size()) return size_;
  const std::size_t begin = lineStart(p.line);
  std::size_t stop = p.line + 1 < starts_.size() ? lineStart(p.line + 1) : size_;
  // The line break is no part of the line; where lines end at "\n" alone,
  // the "\r" before one is the line's last character, as the editor has it.
  if (stop > begin && at(stop - 1) == '\n') --stop;
  if (breaks_ == LineBreaks::Lsp && stop > begin && at(stop - 1) == '\r') --stop;
  if (e == Encoding::Utf8) {
    // A byte inside a character stands for where the next one starts.
    std::size_t i = std::min(begin + p.character, stop);
    while (i < stop && continuation(static_cast<unsigned char>(at(i)))) ++i;
    return i;
  }
  // From the last mark whose units are not past the character asked for.
  std::size_t i = begin, units = 0;
  if (stop - begin >= kMarkEvery) {
    const Mark m = markBefore(p.line, stop, p.character, e);
    i = m.offset;
    units = m.units;
  }
  for (; i < stop; ++i) {
    auto c = static_cast<unsigned char>(at(i));
    if (continuation(c)) continue;
    if (units >= p.character) return i;
    units += unitsOf(c, e);
  }
  return stop;
}

Position Lines::positionOf(std::size_t offset, Encoding e) const {
  offset = std::min(offset, size_);
  const std::size_t line = lineOf(offset);
  std::size_t from = lineStart(line);
  Position p{line, 0};
  if (e == Encoding::Utf8) {
    p.character = offset - from;
    return p;
  }
  if (last_.valid && last_.encoding == e && last_.offset >= from && last_.offset <= offset) {
    from = last_.offset;
    p.character = last_.character;
  }
  if (offset - from >= kMarkEvery) {
    const Mark m = markBefore(line, offset, SIZE_MAX, e);
    if (m.offset > from) {
      from = m.offset;
      p.character = m.units;
    }
  }
  p.character = count(from, offset, p.character, e);
  last_ = {true, e, offset, p.character};
  return p;
}

}  // namespace veklsp
