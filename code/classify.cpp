// vek-classify: classifies each token, given as an argument or, without
// arguments, as a line of standard input, and prints what it stands for.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "global/util.hpp"

namespace {

void dumpScalar(vek::literal v) {
  switch (vek::typeOf(v)) {
    case vek::TI64:
      std::printf("i64 %lld", static_cast<long long>(v.i64->data));
      break;
    case vek::Tfloat:
      std::printf("float %.9g", static_cast<double>(v.fl->data));
      break;
    case vek::TChar:
      std::printf("char '%c'", static_cast<char>(v.ch->data));
      break;
    default:
      std::printf("vdef %s:%s", v.vdef->id, vek::typeName(v.vdef->type));
      break;
  }
}

// One line per value; arrays are walked with a stack of their own, since
// they nest as deep as the token is long.
void dump(vek::literal value) {
  struct Frame {
    const vek::Arr* arr;
    std::int64_t next;
  };
  std::vector<Frame> open;
  auto start = [&](vek::literal v) {
    if (vek::typeOf(v) != vek::TArr) return dumpScalar(v);
    std::fputs("arr [", stdout);
    open.push_back({v.arr, 0});
  };
  start(value);
  while (!open.empty()) {
    Frame& top = open.back();
    if (top.next == top.arr->len) {
      std::fputc(']', stdout);
      open.pop_back();
      continue;
    }
    if (top.next > 0) std::fputs(", ", stdout);
    start(top.arr->arr[top.next++]);
  }
  std::fputc('\n', stdout);
}

void classify(char* token) {
  vek::literal value = vek::giveType(token);
  dump(value);
  vek::freeLiteral(value);
}

std::string readStandardInput() {
  std::string in;
  char block[1 << 16];
  for (;;) {
    ssize_t r = read(0, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) vek::Die();
    if (r == 0) return in;
    in.append(block, static_cast<std::size_t>(r));
  }
}

}  // namespace

int main(int argc, char** argv) {
  vek::BeginProcess();
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) classify(argv[i]);
  } else {
    std::string in = readStandardInput();
    std::size_t begin = 0;
    while (begin < in.size()) {
      std::size_t newline = in.find('\n', begin);
      std::size_t end = newline == std::string::npos ? in.size() : newline;
      in[end] = '\0';  // the newline goes; at the end, the string's own terminator
      classify(in.data() + begin);
      begin = end + 1;
    }
  }
  vek::FinishOutput();
  return 0;
}
