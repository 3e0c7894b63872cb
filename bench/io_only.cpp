// vek-io: the input and output that any sound rendering of vek must do for
// the sample.vek of the working directory, and nothing more: the source read
// through one reused 1 MiB buffer, a scratch file of the rewritten text's
// size written from that buffer to an unnamed temporary file, mapped back
// and each of its pages touched, and the output written from the same
// buffer. No byte is computed; the limit vek's CPU and time are held to.
// With "-" for the rewritten size there is no scratch file: the read and
// the write alone, the limit of a tool that needs none (vek-tokenize).
// The buffer starts on a page: a read into one that does not copies several
// times slower on common machines, a cost no sound rendering need pay.
//   vek-io REWRITTEN-BYTES|- OUTPUT-BYTES
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::int64_t kBlock = std::int64_t{1} << 20;

// `total` bytes of `buf` (kBlock bytes, any content) written to fd.
bool writeRepeated(int fd, const char* buf, std::int64_t total) {
  for (std::int64_t done = 0; done < total;) {
    ssize_t w = write(fd, buf, static_cast<std::size_t>(std::min(kBlock, total - done)));
    if (w <= 0) return false;
    done += w;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vek-io REWRITTEN-BYTES|- OUTPUT-BYTES\n");
    return 2;
  }
  const bool scratched = std::strcmp(argv[1], "-") != 0;
  std::int64_t rewritten = scratched ? std::strtoll(argv[1], nullptr, 10) : 0;
  std::int64_t output = std::strtoll(argv[2], nullptr, 10);
  auto* block = static_cast<char*>(std::aligned_alloc(4096, static_cast<std::size_t>(kBlock)));
  if (block == nullptr) return 1;
  std::memset(block, ' ', static_cast<std::size_t>(kBlock));

  int fd = open("sample.vek", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  for (;;) {
    ssize_t r = read(fd, block, static_cast<std::size_t>(kBlock));
    if (r < 0) return 1;
    if (r == 0) break;
  }
  close(fd);
  if (!scratched) return writeRepeated(1, block, output) ? 0 : 1;

  std::FILE* scratch = std::tmpfile();
  if (scratch == nullptr || !writeRepeated(fileno(scratch), block, rewritten + 1)) return 1;
  auto size = static_cast<std::size_t>(rewritten + 1);
  auto* back = static_cast<const volatile char*>(
      mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(scratch), 0));
  if (back == MAP_FAILED) return 1;
  std::fclose(scratch);
  auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (std::size_t i = 0; i < size; i += page) (void)back[i];  // volatile: each page is read
  return writeRepeated(1, block, output) ? 0 : 1;
}
