// Fuzz target: the tokenizer in memory on arbitrary bytes. Its texts must
// be the model's and its spans consistent (tokenizer_check.hpp), and the C
// interface must give the same texts and spans.
#include <vek/vek.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vek/vek.hpp>

#include "support/tokenizer_check.hpp"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string source(reinterpret_cast<const char*>(data), size);
  std::string broken = vekcheck::checkInMemory(source);
  require(broken.empty(), broken.c_str());

  vek::Result<vek::Expressions> r = vek::tokenize(source);
  require(r.ok(), "tokenized");
  vek_expressions* e = nullptr;
  require(vek_tokenize(source.data(), source.size(), &e, nullptr) == VEK_OK, "C tokenized");
  require(vek_expressions_count(e) == r.value().size(), "C count");
  for (std::size_t i = 0; i < r.value().size(); ++i) {
    std::size_t len = 0;
    const char* text = vek_expression_text(e, i, &len);
    vek::Expression x = r.value()[i];
    require(len == x.text.size() && std::memcmp(text, x.text.data(), len) == 0, "C text");
    vek_span s = vek_expression_span(e, i);
    vek::Span want = x.span;
    require(s.begin == want.begin && s.end == want.end && s.line == want.line &&
                s.column == want.column && s.end_line == want.end_line &&
                s.end_column == want.end_column,
            "C span");
  }
  vek_expressions_free(e);
  return 0;
}
