// The language server's reading and answering, on any bytes: a session as
// its standard input would carry it, read message by message and answered
// until it ends, breaks or exits. Nothing may crash, hang or leak.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "../tools/vek-lsp/framing.hpp"
#include "../tools/vek-lsp/server.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memfd_create("session", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (std::size_t done = 0; done < size;) {
    ssize_t w = write(fd, data + done, size - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  lseek(fd, 0, SEEK_SET);
  veklsp::MessageReader reader(fd);
  veklsp::Server server;
  veklsp::Body body;
  std::string why;
  while (reader.next(body, why) == veklsp::MessageReader::Got::Message) {
    server.noteCancel(body);
    (void)server.handle(body);
    if (server.exited()) break;
  }
  close(fd);
  return 0;
}
