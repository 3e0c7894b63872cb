// The tokenizer's passes run one by one on a source and held against the
// plain model and the invariants that hold on every input; shared by the
// differential test and the tokenizer's fuzz target.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>
#include <vek/tokenizer/parser.hpp>
#include <vek/vek.hpp>

#include "model.hpp"
#include "stream.hpp"

namespace vekcheck {

// The depth never comes back to 0 before the entry's last byte, and does there.
inline bool balanced(std::string_view entry) {
  long depth = 0;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] == '(') ++depth;
    if (entry[i] == ')') --depth;
    if ((depth == 0) != (i + 1 == entry.size())) return false;
  }
  return !entry.empty();
}

// Writes `source` to `path`, runs the passes as parser does (the read-back
// into the flat text's buffer), printing into `out` (emptied first), and
// returns what broke, or the empty text when nothing did.
inline std::string checkPasses(const std::string& source, const std::string& path, std::FILE* out) {
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f != nullptr && std::fwrite(source.data(), 1, source.size(), f) == source.size();
    if (f != nullptr && std::fclose(f) != 0) written = false;
    if (!written) return "source not written";
  }
  vek::Text flat = vek::readFile(path.c_str());
  std::string modelFlat = vekmodel::flatten(source);
  if (flat.view() != modelFlat) return "flat text differs from the model's";

  vek::Stream scratch = vek::preProcess(flat);
  std::string rewritten = vekmodel::rewrite(modelFlat);
  if (vektest::readAll(scratch.get()) != rewritten + "\n") {
    return "scratch stream differs from the model's rewriting and its newline";
  }
  vek::Text text = vek::readBack(std::move(scratch), std::move(flat));
  if (text.view() != rewritten) return "read-back text is not the rewritten text";

  if (ftruncate(fileno(out), 0) != 0) return "output stream not emptied";
  std::rewind(out);
  vek::ExpressionList list = vek::getExpressions(std::move(text), out);
  std::fflush(out);
  std::string printed = vektest::readAll(out);

  std::vector<std::string> pieces = vekmodel::split(rewritten);
  if (printed != vekmodel::print(pieces)) return "printed lines differ from the model's";
  if (list.size() > static_cast<std::int64_t>(rewritten.size())) return "more entries than bytes";
  if (list.size() != static_cast<std::int64_t>(pieces.size())) return "entry count differs";
  std::string lines;
  std::string joined;
  for (std::int64_t i = 0; i < list.size(); ++i) {
    std::string_view entry = list[i];
    if (!balanced(entry)) return "entry " + std::to_string(i) + " not balanced";
    if (entry != pieces[static_cast<std::size_t>(i)]) {
      return "entry " + std::to_string(i) + " differs from the model's";
    }
    joined += entry;
    lines += entry;
    lines += '\n';
  }
  if (printed != lines) return "printed lines are not the entries, in order";
  if (rewritten.compare(0, joined.size(), joined) != 0) return "entries joined are no prefix";
  return "";
}

// The line stream on `source`, fed `piece` bytes at a time: the lines of
// `printed`, copied out in rooms of `room` bytes (only once after each
// piece when `lag`, so that lines wait across pieces and the rest comes
// after the end), and every byte up to the first zero byte taken. The empty
// text when all holds.
inline std::string checkLineStream(const std::string& source, const std::string& printed,
                                   std::size_t piece, std::size_t room, bool lag) {
  std::string at = "line stream, pieces of " + std::to_string(piece) + ", rooms of " +
                   std::to_string(room) + (lag ? ", lagging: " : ": ");
  vek::LineStream stream;
  std::string lines;
  std::vector<char> block(room);
  auto copy = [&](bool all) {
    while (std::size_t k = stream.copyLines(block.data(), room)) {
      if (k > room) return false;
      lines.append(block.data(), k);
      if (!all) break;
    }
    return true;
  };
  std::size_t taken = 0;
  for (std::size_t p = 0; p < source.size(); p += piece) {
    vek::Result<std::size_t> r = stream.feed(std::string_view(source).substr(p, piece));
    if (!r) return at + "feed failed";
    taken += r.value();
    if (!copy(!lag)) return at + "copyLines wrote past its room";
  }
  std::size_t zero = source.find('\0');
  if (stream.ended() != (zero != std::string::npos)) return at + "ended() before finish()";
  stream.finish();
  if (!stream.ended()) return at + "not ended after finish()";
  if (!copy(true)) return at + "copyLines wrote past its room";
  if (taken != std::min(zero, source.size())) return at + "bytes taken";
  if (lines != printed) return at + "lines differ from the model's";
  vek::Result<std::size_t> after = stream.feed("(a)");
  if (!after || after.value() != 0 || stream.copyLines(block.data(), room) != 0) {
    return at + "a piece after the end was read";
  }
  return "";
}

// A line stream with spans on `source`, fed `piece` bytes at a time and
// read by next() after each piece: the texts and spans of `e`, in order.
inline std::string checkSpanStream(const std::string& source, const vek::Expressions& e,
                                   std::size_t piece) {
  std::string at = "span stream, pieces of " + std::to_string(piece) + ": ";
  vek::LineStream stream = vek::LineStream::withSpans();
  std::size_t i = 0;
  auto drain = [&] {
    for (vek::Expression x; stream.next(x); ++i) {
      if (i >= e.size()) return at + "more expressions than in memory";
      vek::Expression want = e[i];
      if (x.text != want.text) return at + "entry " + std::to_string(i) + "'s text";
      if (!(x.span == want.span)) return at + "entry " + std::to_string(i) + "'s span";
    }
    return std::string();
  };
  for (std::size_t p = 0; p < source.size() && !stream.ended(); p += piece) {
    if (!stream.feed(std::string_view(source).substr(p, piece))) return at + "feed failed";
    if (std::string broken = drain(); !broken.empty()) return broken;
  }
  stream.finish();
  if (std::string broken = drain(); !broken.empty()) return broken;
  if (i != e.size()) return at + "fewer expressions than in memory";
  return "";
}

// The tokenizer in memory on `source`: the same texts as the passes' model,
// and spans that are ascending, apart but for a shared byte, inside the
// source, placed on the
// right lines and columns, and that give back the text when their source
// bytes (whole literals) are rewritten. The empty text when all holds.
inline std::string checkInMemory(const std::string& source) {
  vek::Result<vek::Expressions> r = vek::tokenize(source);
  if (!r) return "tokenize failed: " + std::string(r.error().message());
  const vek::Expressions& e = r.value();
  std::string flat = vekmodel::flatten(source);
  std::vector<std::string> pieces = vekmodel::split(vekmodel::rewrite(flat));
  if (e.size() != pieces.size()) return "in memory: entry count differs";
  std::size_t n = flat.size();        // the text ends at the first zero byte
  std::vector<std::size_t> newlines;  // where each newline of the source stands
  for (std::size_t k = 0; k < source.size(); ++k) {
    if (source[k] == '\n') newlines.push_back(k);
  }
  std::size_t previousEnd = 0;
  std::size_t i = 0;
  for (const vek::Expression& x : e) {
    std::string at = "in memory, entry " + std::to_string(i) + ": ";
    if (x.text != pieces[i]) return at + "text differs from the model's";
    if (x.text != e.text(i) || !(x.span == e.span(i))) return at + "range and index differ";
    const vek::Span& s = x.span;
    // Several expressions may come from one source byte (the bytes of a
    // literal's "'c'"), so a span may share the previous one's last byte.
    if (!(s.begin + 1 >= previousEnd && s.end >= previousEnd && s.begin < s.end && s.end <= n)) {
      return at + "span out of order";
    }
    previousEnd = s.end;
    auto place = [&](std::size_t offset, std::size_t line, std::size_t column) {
      auto before = static_cast<std::size_t>(
          std::lower_bound(newlines.begin(), newlines.end(), offset) - newlines.begin());
      std::size_t lineStart = before == 0 ? 0 : newlines[before - 1] + 1;
      return line == before + 1 && column == offset - lineStart + 1;
    };
    if (!place(s.begin, s.line, s.column)) return at + "first byte's line or column";
    if (!place(s.end - 1, s.end_line, s.end_column)) return at + "last byte's line or column";
    auto quotes = [&](std::size_t from, std::size_t to) {
      return std::count(flat.begin() + static_cast<std::ptrdiff_t>(from),
                        flat.begin() + static_cast<std::ptrdiff_t>(to), '"');
    };
    bool whole = quotes(0, s.begin) % 2 == 0 && quotes(s.begin, s.end) % 2 == 0;
    if (whole && vekmodel::rewrite(flat.substr(s.begin, s.end - s.begin)) != x.text) {
      return at + "its source bytes do not rewrite to its text: " + std::string(x.text) + " from " +
             flat.substr(s.begin, s.end - s.begin);
    }
    ++i;
  }
  // The lines as copied in rooms of every size that matters: the least,
  // about one word's copy, and more.
  std::string printed;
  for (const std::string& piece : pieces) printed += piece + "\n";
  for (std::size_t room : {2, 3, 191, 192, 193, 4096}) {
    std::string lines;
    std::vector<char> block(room);
    vek::Expressions::Cursor c;
    while (std::size_t k = e.copyLines(c, block.data(), room)) {
      if (k > room) return "copyLines wrote past its room";
      lines.append(block.data(), k);
    }
    if (lines != printed) return "copyLines in rooms of " + std::to_string(room) + " differs";
    if (c.entry != static_cast<std::int64_t>(e.size())) return "copyLines counted wrong";
  }
  // The line stream, in pieces that split a word, a literal's "'c'" and a
  // parenthesis anywhere, each with a room of another size; tiny pieces only
  // where they stay cheap.
  struct Way {
    std::size_t piece, room;
  };
  for (Way way : {Way{1, 2}, Way{2, 3}, Way{3, 4096}, Way{63, 191}, Way{64, 192}, Way{65, 193},
                  Way{1000, 2}, Way{std::size_t{1} << 16, 4096}, Way{source.size() + 1, 193}}) {
    if ((way.piece < 1000 || way.room < 192) && source.size() > (std::size_t{1} << 16)) continue;
    for (bool lag : {false, true}) {
      std::string broken = checkLineStream(source, printed, way.piece, way.room, lag);
      if (!broken.empty()) return broken;
    }
  }
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{1000},
                            std::size_t{1} << 16, source.size() + 1}) {
    if (piece < 1000 && source.size() > (std::size_t{1} << 16)) continue;
    std::string broken = checkSpanStream(source, e, piece);
    if (!broken.empty()) return broken;
  }
  return "";
}

}  // namespace vekcheck
