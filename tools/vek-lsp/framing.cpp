// Reading and writing the protocol's messages.
#include "framing.hpp"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>

namespace veklsp {

namespace {

// A header longer than this is no header; a body longer than this is more
// than any client sends (a 1 GiB document).
constexpr std::size_t kHeaderAtMost = std::size_t{1} << 16;
constexpr std::size_t kBodyAtMost = std::size_t{1} << 30;
// The longest body read ahead into the buffer, and the least room a longer
// one starts with.
constexpr std::size_t kReadAhead = std::size_t{1} << 16;

// Header names compare without regard to case.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// The Content-Length of a header (its lines without the empty one), or
// false when it has none that is usable.
bool contentLength(std::string_view header, std::size_t& length) {
  bool found = false;
  while (!header.empty()) {
    std::size_t eol = header.find("\r\n");
    std::string_view line = header.substr(0, eol);
    header.remove_prefix(eol == std::string_view::npos ? header.size() : eol + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    if (!sameName(line.substr(0, colon), "content-length")) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::uint64_t n = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error != std::errc() || end != value.data() + value.size() || value.empty()) return false;
    if (n > kBodyAtMost) return false;
    length = static_cast<std::size_t>(n);
    found = true;
  }
  return found;
}

}  // namespace

Body::Body(std::string_view bytes, std::size_t roomAfter) {
  reserve(bytes.size() + roomAfter);
  std::memcpy(data(), bytes.data(), bytes.size());
  size_ = bytes.size();
}

void Body::reserve(std::size_t room) {
  if (room <= room_) return;
  // Not zero-filled: a body's bytes are read straight over it. (A large
  // block grows by moving its pages, not its bytes.)
  void* grown = std::realloc(bytes_.get(), room);
  if (grown == nullptr) throw std::bad_alloc();
  static_cast<void>(bytes_.release());
  bytes_.reset(static_cast<char*>(grown));
  room_ = room;
}

std::size_t MessageReader::headerEnd() const {
  std::size_t end = buf_.find("\r\n\r\n", at_);
  return end == std::string::npos ? end : end + 4;
}

bool MessageReader::fill(bool wait) {
  if (ended_) return false;
  if (!wait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
  }
  if (at_ > 0 && at_ == buf_.size()) {
    buf_.clear();
    at_ = 0;
  }
  char block[1 << 16];
  for (;;) {
    ssize_t r = read(fd_, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ended_ = true;
      return false;
    }
    buf_.append(block, static_cast<std::size_t>(r));
    return true;
  }
}

bool MessageReader::ready() {
  if (!broken_.empty()) return true;
  for (;;) {
    std::size_t end = headerEnd();
    std::size_t length = 0;
    if (end != std::string::npos) {
      if (!contentLength(std::string_view(buf_).substr(at_, end - at_ - 4), length)) return true;
      if (buf_.size() - end >= length) return true;
      // A long body is read straight into its place by next(), when it is
      // the message's turn, and held by nothing before.
      if (length > kReadAhead) return false;
    } else if (buf_.size() - at_ > kHeaderAtMost) {
      return true;
    }
    if (ended_) return true;
    if (!fill(false)) return ended_;
  }
}

MessageReader::Got MessageReader::next(Body& body, std::string& why) {
  if (!broken_.empty()) {
    why = broken_;
    return Got::Broken;
  }
  std::size_t end;
  while ((end = headerEnd()) == std::string::npos) {
    if (buf_.size() - at_ > kHeaderAtMost) {
      why = "a header longer than any message's";
      return Got::Broken;
    }
    if (!fill(true)) {
      if (buf_.size() == at_) return Got::End;
      why = "the input ended inside a message's header";
      return Got::Broken;
    }
  }
  std::size_t length = 0;
  if (!contentLength(std::string_view(buf_).substr(at_, end - at_ - 4), length)) {
    why = "a header without a usable Content-Length";
    return Got::Broken;
  }
  if (buf_.size() - end < length) {
    // A body longer than what came with its header is read straight into
    // its place, not through the buffer. Its room doubles as it fills, up
    // to its length: a length claimed holds no memory its bytes do not.
    const std::size_t have = buf_.size() - end;
    body = Body(std::string_view(buf_).substr(end, have), kRoomAfter);
    buf_.clear();
    at_ = 0;
    for (std::size_t got = have; got < length;) {
      if (got + kRoomAfter == body.capacity()) {
        body.reserve(std::min(length, std::max(2 * got, kReadAhead)) + kRoomAfter);
      }
      const std::size_t room = std::min(length, body.capacity() - kRoomAfter) - got;
      ssize_t r = ended_ ? 0 : read(fd_, body.data() + got, room);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        ended_ = true;
        why = broken_ = "the input ended inside a message's body";
        return Got::Broken;
      }
      got += static_cast<std::size_t>(r);
      body.grow(static_cast<std::size_t>(r));
    }
    return Got::Message;
  }
  body = Body(std::string_view(buf_).substr(end, length), length + kRoomAfter);
  at_ = end + length;
  if (at_ == buf_.size()) {
    buf_.clear();
    at_ = 0;
  } else if (at_ > (std::size_t{1} << 20)) {
    buf_.erase(0, at_);
    at_ = 0;
  }
  return Got::Message;
}

bool writeMessage(int fd, std::string_view body) {
  // The header and the body as they are, in one call, without a copy of the body.
  std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  iovec parts[2] = {{header.data(), header.size()}, {const_cast<char*>(body.data()), body.size()}};
  int first = 0;
  while (first < 2) {
    ssize_t w = writev(fd, parts + first, 2 - first);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    auto n = static_cast<std::size_t>(w);
    while (first < 2 && n >= parts[first].iov_len) n -= parts[first++].iov_len;
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + n;
      parts[first].iov_len -= n;
    }
  }
  return true;
}

}  // namespace veklsp
