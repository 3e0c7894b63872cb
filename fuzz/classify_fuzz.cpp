// Fuzz target: giveType on arbitrary tokens. What it prints, the message it
// fails with and what it leaves of the token must equal the literal model;
// the kind of every value must agree with its text, and an array's length
// with its elements; vek::classify must give the same verdict.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <vek/vek.hpp>

#include "support/classify_check.hpp"

namespace {

void require(bool ok, const char* what, const std::string& token) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s, token \"%s\"\n", what, token.c_str());
  std::abort();
}

bool onlyOf(const std::string& s, const char* allowed) {
  return s.find_first_not_of(allowed) == std::string::npos;
}

// Walks every value below `v` without recursion, checking its kind.
void checkKinds(vek::literal v, const std::string& token) {
  std::vector<vek::literal> todo{v};
  while (!todo.empty()) {
    vek::literal x = todo.back();
    todo.pop_back();
    vek::types t = vek::typeOf(x);
    require(
        t == vek::TArr || t == vek::TI64 || t == vek::Tfloat || t == vek::TChar || t == vek::TVDef,
        "a kind that classification makes", token);
    if (t == vek::TArr) {
      require(x.arr->len >= 0 && (x.arr->len == 0 || x.arr->arr != nullptr), "array length", token);
      for (std::int64_t i = 0; i < x.arr->len; ++i) {
        require(x.arr->arr[i].arr != nullptr, "array element", token);
        todo.push_back(x.arr->arr[i]);
      }
    }
  }
}

void checkTopKind(vek::literal v, const std::string& token) {
  switch (vek::typeOf(v)) {
    case vek::TArr:
      require(token.size() >= 2 && token.front() == '[' && token.back() == ']', "array text",
              token);
      break;
    case vek::TI64:
      require(onlyOf(token, "0123456789-"), "integer text", token);
      break;
    case vek::Tfloat:
      require(onlyOf(token, "0123456789-.") && token.find('.') != std::string::npos, "decimal text",
              token);
      break;
    case vek::TChar:
      require(token.size() == 3 && token.front() == '\'' && token.back() == '\'', "character text",
              token);
      break;
    case vek::TVDef:
      require(token.find(':') != std::string::npos, "definition text", token);
      break;
    default:
      require(false, "kind of a classified token", token);
  }
  checkKinds(v, token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A token is a text: it ends at its first zero byte.
  std::string token(reinterpret_cast<const char*>(data), size);
  token.resize(std::min(token.find('\0'), token.size()));
  vekcheck::Outcome real = vekcheck::classify(token, checkTopKind);
  vekcheck::Outcome expected = vekcheck::model(token);
  require(real.ok == expected.ok, "accepted exactly when the model accepts", token);
  require(real.dump == expected.dump, "the model's dump", token);
  require(real.message == expected.message, "the model's message", token);
  require(real.bytes == expected.bytes, "the token left as the model leaves it", token);
  // The embedding interface gives the same verdict, and leaves the token alone.
  vek::Classification r = vek::classify(token);
  require(r.ok() == real.ok, "the interface accepts exactly when giveType does", token);
  if (r.ok()) {
    std::string dump;
    vek::dump(r.value().root().record(), dump);
    require(dump == real.dump, "the interface's value is giveType's", token);
  } else {
    require(std::string(r.error().message()) + "\n" == real.message,
            "the interface's message is giveType's", token);
    require(
        r.error().offset() <= token.size() &&
            token.compare(r.error().offset(), r.error().quoted().size(), r.error().quoted()) == 0,
        "the quoted text stands at the offset", token);
  }
  return 0;
}
