// Lines and positions of a document's text, kept as the text is edited.
#include "text.hpp"

#include <algorithm>
#include <utility>

namespace veklsp {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code units of the character whose first byte is `lead`.
std::size_t unitsOf(unsigned char lead, Encoding e) {
  if (e == Encoding::Utf8) return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (e == Encoding::Utf16) return lead >= 0xF0 ? 2 : 1;
  return 1;
}

}  // namespace

Text::Text(std::string text) : text_(std::move(text)) {
  starts_.push_back(0);
  index(0, starts_);
}

// Appends the line starts after `from` (where the text holds a line break
// before them) up to the end of the text.
void Text::index(std::size_t from, std::vector<std::size_t>& into) const {
  for (std::size_t i = from; i < text_.size(); ++i) {
    char c = text_[i];
    if (c == '\n' || (c == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n'))) {
      into.push_back(i + 1);
    }
  }
}

void Text::edit(std::size_t begin, std::size_t end, std::string_view replacement) {
  // A line start depends on the two bytes around it: those from the start
  // of the line before `begin` to one past the edit are found again; the
  // others keep their places, moved by the edit's length.
  const std::size_t from = begin == 0 ? 0 : begin - 1;
  auto lo = std::upper_bound(starts_.begin(), starts_.end(), from) - 1;
  auto hi = std::upper_bound(starts_.begin(), starts_.end(), end + 1);
  std::vector<std::size_t> rest(hi, starts_.end());
  starts_.erase(lo + 1, starts_.end());
  const std::size_t lineStart = starts_.back();
  text_.replace(begin, end - begin, replacement);
  last_.valid = false;
  const std::size_t newEnd = begin + replacement.size();
  for (std::size_t i = lineStart; i < text_.size() && i <= newEnd; ++i) {
    char c = text_[i];
    if (c == '\n' || (c == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n'))) {
      starts_.push_back(i + 1);
    }
  }
  for (std::size_t s : rest) {
    std::size_t moved = s - end + newEnd;
    if (moved > starts_.back()) starts_.push_back(moved);
  }
}

std::size_t Text::offsetOf(Position p, Encoding e) const {
  if (p.line >= starts_.size()) return text_.size();
  std::size_t i = starts_[p.line];
  std::size_t stop = p.line + 1 < starts_.size() ? starts_[p.line + 1] : text_.size();
  // The line break is no part of the line.
  if (stop > i && text_[stop - 1] == '\n') --stop;
  if (stop > i && text_[stop - 1] == '\r') --stop;
  for (std::size_t units = 0; i < stop; ++i) {
    auto c = static_cast<unsigned char>(text_[i]);
    if (continuation(c)) continue;
    if (units >= p.character) return i;
    units += unitsOf(c, e);
  }
  return stop;
}

Position Text::positionOf(std::size_t offset, Encoding e) const {
  offset = std::min(offset, text_.size());
  auto line = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                       starts_.begin() - 1);
  Position p{line, 0};
  if (e == Encoding::Utf8) {
    p.character = offset - starts_[line];
    return p;
  }
  std::size_t from = starts_[line];
  if (last_.valid && last_.encoding == e && last_.offset >= from && last_.offset <= offset) {
    from = last_.offset;
    p.character = last_.character;
  }
  for (std::size_t i = from; i < offset; ++i) {
    auto c = static_cast<unsigned char>(text_[i]);
    if (!continuation(c)) p.character += unitsOf(c, e);
  }
  last_ = {true, e, offset, p.character};
  return p;
}

}  // namespace veklsp
