// The standard streams as vek-tokenize and vek-classify use them: an output
// that keeps why its first write failed, so that a write error is reported
// as what it is, and a closed standard input that reads as closed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

namespace vektool {

// What a failed C++ allocation does in a tool: end the process through
// vek::Die, or throw std::bad_alloc to a tool that recovers from it.
enum class NoMemory { Dies, Throws };

// For a tool's main: keeps descriptors 0 to 2 from being reused by files
// the tool opens (a closed one is held by a read-only /dev/null, so writes
// to it still fail), routes C++ allocation failure as `noMemory` says, and
// sets SIGXFSZ aside, so that a write past the file-size limit fails as a
// write to a full disk does rather than ending the process without a word.
void beginProcess(NoMemory noMemory = NoMemory::Dies);

// For a tool's end: flushes standard output and ends in vek::Die if any
// write to it failed, so that lost output never ends with status 0.
void finishOutput();

// For main, before beginProcess: a closed standard input is held by
// /dev/null opened for writing, so that reading it fails as reading a
// closed descriptor does (beginProcess alone holds it for reading, and it
// would read as empty).
void holdClosedInput();

// Descriptor 1 as a stdio stream that keeps the reason its first write
// failed, whichever thread wrote: the reason is reported at the end, and
// nothing more is written after it.
class Output {
 public:
  // Gathered in stdio's buffer when `buffered`; otherwise each write goes
  // straight to the descriptor, as blocks that are large already should.
  explicit Output(bool buffered);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  std::FILE* stream() const { return stream_; }
  // The errno value of the first write that failed, or 0.
  int error() const { return error_.load(std::memory_order_relaxed); }
  // Flushes the stream. After a write that failed, writes "NAME: write
  // error: REASON" to standard error and returns false.
  bool finish(const char* name);

 private:
  static ssize_t write(void* self, const char* p, std::size_t n);

  std::atomic<int> error_{0};
  std::FILE* stream_;
};

}  // namespace vektool
