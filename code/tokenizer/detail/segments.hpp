// Segments made from a text given in order, from a point where nothing is
// open: each is scanned as it comes and cut, once it is large enough, at
// the next point where the scan is empty again. Where the text ends at a
// zero byte, the bytes from it on are kept in segments of their own,
// unscanned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "listing.hpp"
#include "output.hpp"
#include "tokens.hpp"

namespace vek::detail {

// A segment is cut once it has this many source bytes and the scan is empty.
inline constexpr std::int64_t kSegmentAtLeast = std::int64_t{16} << 10;
// Bytes after the text's end are kept in segments of at most this many.
inline constexpr std::int64_t kBeyondAtMost = std::int64_t{64} << 10;
// Past kSegmentAtLeast, the state is looked at this often (in bytes, or at
// each newline) over this many bytes; where it is never empty there, the
// next stretch goes whole, each twice the one before.
inline constexpr std::int64_t kLookEvery = 256;
inline constexpr std::int64_t kLookOver = std::int64_t{16} << 10;

class SegmentBuilder {
 public:
  // `expected`: about how many bytes the first segment will hold, so that
  // its buffers need not grow.
  explicit SegmentBuilder(std::int64_t expected = kSegmentAtLeast);
  SegmentBuilder(const SegmentBuilder&) = delete;
  SegmentBuilder& operator=(const SegmentBuilder&) = delete;
  ~SegmentBuilder();

  // The next bytes of the text. After a zero byte, which ends the text,
  // they are kept unscanned.
  void feed(std::string_view bytes);
  // What is fed from now on stands past the text's end: kept, unscanned.
  // Only before anything is fed.
  void pastTheEnd();
  // Whether everything fed so far ends where nothing is open (and the text
  // has not ended), so that a scan of what follows may start from nothing.
  bool empty();
  // Whether a zero byte has ended the text.
  bool ended() const { return ended_; }
  // The bytes fed so far, and, while the text has not ended, those of the
  // segment being scanned.
  std::int64_t fed() const { return fed_; }
  std::int64_t openBytes() const { return source_->written(); }
  // The segments. The last one fed is closed as where the text ends (a
  // literal still open is closed), which changes nothing when the scan is
  // empty there.
  std::vector<std::unique_ptr<Segment>> finish();

 private:
  void scan(std::string_view piece);
  // The segment scanned so far goes into the list; open() starts the next.
  void close();
  void open();
  void keepBeyond(std::string_view bytes);
  void closeBeyond();
  std::int64_t size() const { return source_->written(); }  // while a segment is open

  std::unique_ptr<TokensBuilder<true>> current_;
  std::unique_ptr<BufferWriter> source_;  // the current segment's bytes
  std::unique_ptr<BufferWriter> beyond_;  // bytes past the text's end not yet in a segment
  std::vector<std::unique_ptr<Segment>> done_;
  bool ended_ = false;
  std::int64_t fed_ = 0;
  // Where the state is looked at next (in the current segment's bytes), and
  // until where; then the stretch that goes whole.
  std::int64_t lookFrom_ = kSegmentAtLeast;
  std::int64_t lookTo_ = kSegmentAtLeast + kLookOver;
  std::int64_t stretch_ = kSegmentAtLeast;
  // The last segment closed: its source bytes and its rewritten ones.
  std::int64_t lastSource_ = 0;
  std::int64_t lastRewritten_ = 0;
};

}  // namespace vek::detail
