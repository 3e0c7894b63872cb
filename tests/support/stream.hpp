// Reading a whole stdio stream back, for tests that hand one to the tokenizer.
#pragma once

#include <cstdio>
#include <string>

namespace vektest {

// Everything the stream holds, from its start.
inline std::string readAll(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

}  // namespace vektest
