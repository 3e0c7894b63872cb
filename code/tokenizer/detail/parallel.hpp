// Work on a large buffer shared out among a few threads, for what the
// system does page by page (filling a mapping's pages), which one thread
// cannot make go faster.
#pragma once

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>

namespace vek::detail {

// The most parts, and the least bytes worth a part of its own.
inline constexpr int kMostParts = 4;
inline constexpr std::int64_t kPartAtLeast = std::int64_t{8} << 20;

// How many parts `bytes` bytes are worth on this machine: 1 for a small
// buffer or a single processor.
inline int partsFor(std::int64_t bytes) {
  auto processors = static_cast<std::int64_t>(std::thread::hardware_concurrency());
  std::int64_t parts = std::min({std::int64_t{kMostParts}, processors, bytes / kPartAtLeast});
  return static_cast<int>(std::max<std::int64_t>(parts, 1));
}

// Runs work(k) for every k in [0, parts), parts <= kMostParts: k = 0 on the
// calling thread, the others on threads of their own (or on the calling
// thread where no thread can be had). Returns when every part is done.
template <class Work>
void inParallel(int parts, const Work& work) {
  std::thread helpers[kMostParts];
  for (int k = 1; k < parts; ++k) {
    try {
      helpers[k] = std::thread(work, k);
    } catch (const std::system_error&) {
      work(k);
    }
  }
  work(0);
  for (std::thread& t : helpers) {
    if (t.joinable()) t.join();
  }
}

}  // namespace vek::detail
