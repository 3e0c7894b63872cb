// The one-line text that vek-classify prints for a classified value:
// "i64 -12", "float 2.5", "char 'c'", "vdef x:i64", "arr [i64 1, arr []]".
#pragma once

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "../global/util.hpp"

namespace vek {

// Numbers are written as C's "%lld" and "%.9g" write them in the C locale,
// whatever locale the host has set.
inline void dumpScalar(literal v, std::string& out) {
  char buf[64];
  std::to_chars_result r{};
  switch (typeOf(v)) {
    case TI64:
      out += "i64 ";
      r = std::to_chars(buf, buf + sizeof buf, v.i64->data);
      break;
    case Tfloat:
      out += "float ";
#if defined(__EMSCRIPTEN__)
      // Emscripten's C++ library writes no floating point through to_chars;
      // its C library has no locale but C's.
      r.ptr = buf + std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.fl->data));
#else
      r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v.fl->data),
                        std::chars_format::general, 9);
#endif
      break;
    case TChar:
      out += "char '";
      out += static_cast<char>(v.ch->data);
      out += '\'';
      return;
    default:
      out += "vdef ";
      out += v.vdef->id;
      out += ':';
      out += typeName(v.vdef->type);
      return;
  }
  out.append(buf, r.ptr);
}

// Appends the dump of `value` to `out`. Arrays are walked with a stack of
// their own: they nest as deep as the token is long.
inline void dump(literal value, std::string& out) {
  struct Frame {
    const Arr* arr;
    std::int64_t next;
  };
  std::vector<Frame> open;
  auto start = [&](literal v) {
    if (typeOf(v) != TArr) return dumpScalar(v, out);
    out += "arr [";
    open.push_back({v.arr, 0});
  };
  start(value);
  while (!open.empty()) {
    Frame& top = open.back();
    if (top.next == top.arr->len) {
      out += ']';
      open.pop_back();
      continue;
    }
    if (top.next > 0) out += ", ";
    start(top.arr->arr[top.next++]);
  }
}

}  // namespace vek
