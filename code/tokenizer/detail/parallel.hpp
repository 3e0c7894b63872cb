// Work on a large buffer shared out among a few threads, for what the
// system does page by page (copying a mapping's pages), which one thread
// cannot make go faster.
#pragma once

#include <unistd.h>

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

// Calls part(k, begin, end) for each part k of [0, size) that partsFor(size)
// makes, in parallel: whole pages, but for the last part's end. Returns the
// number of parts.
template <class Part>
int inPageParts(std::int64_t size, const Part& part) {
  const int parts = partsFor(size);
  const auto page = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
  const std::int64_t each = (size / parts + page - 1) / page * page;
  inParallel(parts, [&](int k) {
    std::int64_t begin = std::min(size, k * each);
    part(k, begin, k + 1 == parts ? size : std::min(size, begin + each));
  });
  return parts;
}

}  // namespace vek::detail
