// The tools' process and standard streams: the start and end of a tool, and
// the output as a stdio stream of its own over descriptor 1 (fopencookie),
// its writes made here.
#include "streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <system_error>
#include <vek/global/util.hpp>

namespace vektool {

void beginProcess(NoMemory noMemory) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself, since the ones below it are open.
    if (open("/dev/null", O_RDONLY) != fd) vek::Die();
  }
  // A write past the file-size limit fails with EFBIG, as one to a full disk
  // fails, and is reported as any other write error: SIGXFSZ would end the
  // process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  if (noMemory == NoMemory::Dies) std::set_new_handler([] { vek::Die(); });
}

void finishOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) vek::Die();
}

void holdClosedInput() {
  if (fcntl(0, F_GETFD) != -1 || errno != EBADF) return;
  // The lowest free descriptor is 0 itself.
  if (open("/dev/null", O_WRONLY) != 0) vek::Die();
}

Output::Output(bool buffered) {
  cookie_io_functions_t io{};
  io.write = &Output::write;
  stream_ = fopencookie(this, "w", io);
  if (stream_ == nullptr) vek::Die();
  if (!buffered) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

Output::~Output() { std::fclose(stream_); }

// All n bytes, or as many as went before the first failure; once a write
// has failed, none. Fewer than n marks the stream's error.
ssize_t Output::write(void* self, const char* p, std::size_t n) {
  auto& out = *static_cast<Output*>(self);
  std::size_t done = 0;
  while (done < n && out.error() == 0) {
    ssize_t w = ::write(1, p + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w == 0 || errno != EINTR) {
      // A descriptor that takes nothing would be written to for ever.
      int none = 0;
      out.error_.compare_exchange_strong(none, w == 0 ? EIO : errno);
    }
  }
  return static_cast<ssize_t>(done);
}

bool Output::finish(const char* name) {
  std::fflush(stream_);
  int e = error();
  if (e == 0) return true;
  std::fprintf(stderr, "%s: write error: %s\n", name,
               std::error_code(e, std::system_category()).message().c_str());
  return false;
}

}  // namespace vektool
