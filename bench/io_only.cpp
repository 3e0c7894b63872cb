// vek-io: the input and output that vek does for the sample.vek of the working
// directory, with no computation: the source mapped (or read, when small),
// a scratch file of the rewritten text's size written and mapped back, and
// the output written in 1 MiB blocks. The limit vek's time is held to.
//   vek-io REWRITTEN-BYTES OUTPUT-BYTES
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::int64_t kBlock = std::int64_t{1} << 20;

// The bytes of `from` (cycled; any bytes will do) written `total` times over.
bool writeCycled(std::FILE* to, const char* from, std::int64_t fromSize, std::int64_t total) {
  std::vector<char> zeros;
  if (fromSize == 0) {
    zeros.assign(static_cast<std::size_t>(kBlock), ' ');
    from = zeros.data();
    fromSize = kBlock;
  }
  for (std::int64_t done = 0; done < total;) {
    std::int64_t n = std::min({kBlock, total - done, fromSize - done % fromSize});
    if (std::fwrite(from + done % fromSize, 1, static_cast<std::size_t>(n), to) !=
        static_cast<std::size_t>(n)) {
      return false;
    }
    done += n;
  }
  return std::fflush(to) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vek-io REWRITTEN-BYTES OUTPUT-BYTES\n");
    return 2;
  }
  std::int64_t rewritten = std::strtoll(argv[1], nullptr, 10);
  std::int64_t output = std::strtoll(argv[2], nullptr, 10);
  int fd = open("sample.vek", O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  auto size = static_cast<std::size_t>(st.st_size);
  auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t total = (size + page) / page * page;
  auto* area = static_cast<char*>(
      mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (area == MAP_FAILED) return 1;
  if (size >= static_cast<std::size_t>(kBlock)) {
    if (mmap(area, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
      return 1;
    }
#if defined(MADV_POPULATE_WRITE)
    madvise(area, size, MADV_POPULATE_WRITE);
#endif
  } else if (read(fd, area, size) != static_cast<ssize_t>(size)) {
    return 1;
  }
  close(fd);

  std::FILE* scratch = std::tmpfile();
  if (scratch == nullptr || !writeCycled(scratch, area, st.st_size, rewritten + 1)) return 1;
  auto* back = static_cast<char*>(mmap(nullptr, static_cast<std::size_t>(rewritten + 1),
                                       PROT_READ | PROT_WRITE, MAP_PRIVATE, fileno(scratch), 0));
  if (back == MAP_FAILED) return 1;
  std::fclose(scratch);
  return writeCycled(stdout, back, rewritten, output) ? 0 : 1;
}
