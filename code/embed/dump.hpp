// The one-line text that vek-classify prints for a classified value:
// "i64 -12", "float 2.5", "char 'c'", "vdef x:i64", "arr [i64 1, arr []]".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../global/util.hpp"

namespace vek {

inline void dumpScalar(literal v, std::string& out) {
  char buf[64];
  switch (typeOf(v)) {
    case TI64:
      std::snprintf(buf, sizeof buf, "i64 %lld", static_cast<long long>(v.i64->data));
      break;
    case Tfloat:
      std::snprintf(buf, sizeof buf, "float %.9g", static_cast<double>(v.fl->data));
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
  out += buf;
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
