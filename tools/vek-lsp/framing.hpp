// The protocol's framing over a byte stream: each message is a header of
// "Name: value" lines, each ended by "\r\n", then an empty line, then a
// body of as many bytes as its Content-Length says.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace veklsp {

// A message's body: its bytes in a block of its own, read into without
// being zero-filled first, with room for more after them. It owns its block.
class Body {
 public:
  Body() = default;
  explicit Body(std::string_view bytes, std::size_t roomAfter);

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // The bytes the block holds, those after size() included.
  std::size_t capacity() const { return room_; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  operator std::string_view() const { return view(); }

  // Room for `room` bytes, the first size() kept (their block may move);
  // the bytes past them are whatever they were. Throws std::bad_alloc.
  void reserve(std::size_t room);
  // Bytes from size() on made part of the body; n is at most
  // capacity() - size().
  void grow(std::size_t n) { size_ += n; }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> bytes_;
  std::size_t size_ = 0, room_ = 0;
};

class MessageReader {
 public:
  enum class Got { Message, End, Broken };

  explicit MessageReader(int fd) : fd_(fd) {}

  // Room left after a body's bytes, for a reader that wants to read past
  // its end (a parser's padding).
  static constexpr std::size_t kRoomAfter = 64;

  // The next message's body in `body`, with kRoomAfter bytes of room after
  // it: Message; End when the input ends
  // between messages; Broken, with the reason in `why`, for a header
  // without a usable Content-Length, a header or body past what a message
  // may hold, or a body cut short by the end of the input. A long body's
  // room grows as its bytes come, never ahead of them to the length its
  // header claims.
  Got next(Body& body, std::string& why);
  // Whether next() can answer without waiting for input and without
  // reading a body past the buffer: a short message has come whole, or the
  // input has ended or broken off. A long body is never read ahead.
  bool ready();

 private:
  // Reads what the descriptor has (waiting when `wait`); false at its end
  // or on a read error.
  bool fill(bool wait);
  // A whole header in the buffer: where its body starts, or npos.
  std::size_t headerEnd() const;

  int fd_;
  std::string buf_;
  std::size_t at_ = 0;  // where the next message starts in buf_
  bool ended_ = false;
  std::string broken_;  // why the input broke off inside a body read in place
};

// Writes one message with its header; false when the output cannot take it.
bool writeMessage(int fd, std::string_view body);

}  // namespace veklsp
