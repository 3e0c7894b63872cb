// The printing of a split text: lines copied a word at a time into a block
// written when full.
#include "detail/print.hpp"

#include <algorithm>
#include <cstdint>

#include "detail/end_index.hpp"
#include "detail/files.hpp"
#include "detail/lines.hpp"
#include "detail/output.hpp"
#include "detail/sink.hpp"

namespace vek::detail {

namespace {

// A stretch this long without an end is written from the text itself.
constexpr std::int64_t kDirectAtLeast = std::int64_t{1} << 16;
// Printed pages of a mapped text are let go this many bytes at a time.
constexpr std::int64_t kReleaseEvery = std::int64_t{8} << 20;

}  // namespace

void printLines(const ExpressionList& list, std::FILE* out) {
  const Text& text = list.text;
  const EndIndex& index = list.ends();
  const std::int64_t stop = list.count == 0 ? 0 : index.select(list.count - 1) + 1;
  const std::int64_t printed = stop + list.count;  // the bytes and a newline for each end
  const std::int64_t capacity =
      std::clamp<std::int64_t>(printed + 2 * kWordRoom, 2 * kWordRoom, kOutputBlock);
  BlockSink sink(out, capacity);
  auto word = [&](std::int64_t w) { return index.word(w); };
  std::int64_t used = 0;
  std::int64_t p = 0;
  std::int64_t ends = 0;
  std::int64_t released = 0;
  while (p < stop) {
    const std::int64_t chunk = std::min(stop, p + kDirectAtLeast);
    if (index.next(p, chunk) < 0) {
      // No end for a while: the bytes up to the next one go out as they are,
      // a stretch at a time, each let go once written.
      std::int64_t e = index.next(chunk, stop);  // stop - 1 ends an expression
      sink.hand(used);
      used = 0;
      while (p < e) {
        std::int64_t n = std::min(e - p, kReleaseEvery);
        sink.writeDirect(text.data + p, n);
        p += n;
        releaseBefore(text, p);
        released = p;
      }
    }
    used += static_cast<std::int64_t>(
        copyLines(text.data, text.len, std::min(stop, p + kDirectAtLeast), word, p, ends,
                  sink.block() + used, static_cast<std::size_t>(capacity - used)));
    if (capacity - used < kWordRoom) {
      sink.hand(used);
      used = 0;
    }
    if (p - released >= kReleaseEvery) {
      releaseBefore(text, p);
      released = p;
    }
  }
  sink.hand(used);
}

}  // namespace vek::detail
