// The block sink: one block filled while the other is written.
#include "detail/sink.hpp"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "../global/util.hpp"

namespace vek::detail {

BlockSink::BlockSink(std::FILE* out, std::int64_t capacity, bool overlap)
    : out_(out),
      capacity_(capacity),
      overlap_(overlap),
      fill_(static_cast<char*>(CheckedMalloc(capacity))),
      spare_(overlap ? static_cast<char*>(CheckedMalloc(capacity)) : nullptr) {}

BlockSink::~BlockSink() {
  if (writer_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }
  std::free(fill_);
  std::free(spare_);
}

void BlockSink::hand(std::int64_t n, std::int64_t keep) {
  if (n == 0 && keep == 0) return;  // nothing to write, nothing to move
  if (overlap_ && !writer_.joinable()) {
    try {
      writer_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      overlap_ = false;  // no thread to be had: the blocks are written here
    }
  }
  if (!overlap_) {
    std::fwrite(fill_, 1, static_cast<std::size_t>(n), out_);
    std::memmove(fill_, fill_ + n, static_cast<std::size_t>(keep));
    return;
  }
  drain();  // the spare block is free once the writer is done with it
  std::memcpy(spare_, fill_ + n, static_cast<std::size_t>(keep));
  {
    std::lock_guard<std::mutex> hold(lock_);
    job_ = fill_;
    jobSize_ = n;
  }
  changed_.notify_all();
  std::swap(fill_, spare_);
}

void BlockSink::writeDirect(const char* p, std::int64_t n) {
  drain();
  if (n > 0) std::fwrite(p, 1, static_cast<std::size_t>(n), out_);
}

void BlockSink::drain() {
  if (!writer_.joinable()) return;
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return job_ == nullptr; });
}

void BlockSink::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return job_ != nullptr || stop_; });
    if (job_ == nullptr) return;  // stopped with nothing left to write
    const char* p = job_;
    std::int64_t n = jobSize_;
    hold.unlock();
    if (n > 0) std::fwrite(p, 1, static_cast<std::size_t>(n), out_);
    hold.lock();
    job_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace vek::detail
