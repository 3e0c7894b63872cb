// Runs giveType on a token in-process and records what a user would see:
// the dump, or the message written before the fatal exit, and what is left
// of the token's bytes. The fatal exit is redirected to unwind back here,
// and standard error to a memory file for the duration of the call.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <vek/embed/dump.hpp>
#include <vek/global/util.hpp>

#include "classify_model.hpp"

namespace vekcheck {

struct Outcome {
  bool ok = false;
  std::string dump;     // when ok
  std::string message;  // when not: everything before the fatal exit's own message
  std::string bytes;    // the token's bytes afterwards, zero bytes included

  bool operator==(const Outcome&) const = default;
};

struct Unwound {};

inline std::string readAll(int fd) {
  std::string s;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// `onValue` sees the value before it is released.
template <class OnValue>
Outcome classify(const std::string& token, OnValue onValue) {
  static const int sink = memfd_create("vek-stderr", 0);
  static const bool capture = std::getenv("VEK_NO_CAPTURE") == nullptr;
  std::vector<char> buf(token.begin(), token.end());
  buf.push_back('\0');
  Outcome o;
  int saved = -1;
  if (capture && sink >= 0) {
    if (ftruncate(sink, 0) != 0 || lseek(sink, 0, SEEK_SET) != 0) std::abort();
    saved = dup(2);
    dup2(sink, 2);
  }
  vek::FatalHandler previous = vek::SetFatalHandler([] { throw Unwound{}; });
  try {
    vek::literal v = vek::giveType(buf.data());
    onValue(v, token);
    vek::dump(v, o.dump);
    vek::freeLiteral(v);
    o.ok = true;
  } catch (const Unwound&) {
    o.ok = false;
  }
  vek::SetFatalHandler(previous);
  if (saved >= 0) {
    dup2(saved, 2);
    close(saved);
    o.message = readAll(sink);
  }
  o.bytes.assign(buf.begin(), buf.end());
  return o;
}

inline Outcome classify(const std::string& token) {
  return classify(token, [](vek::literal, const std::string&) {});
}

inline Outcome model(const std::string& token) {
  std::vector<char> buf(token.begin(), token.end());
  buf.push_back('\0');
  Outcome o;
  try {
    o.dump = vekmodel::giveType(buf.data());
    o.ok = true;
  } catch (const vekmodel::Failure& f) {
    o.message = f.message;
  }
  o.bytes.assign(buf.begin(), buf.end());
  return o;
}

}  // namespace vekcheck
