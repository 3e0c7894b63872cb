// The tokenizer in memory: the scanner over a whole source.
#include "detail/tokens.hpp"

namespace vek::detail {

Tokens tokenize(std::string_view source) {
  auto n = static_cast<std::int64_t>(source.size());
  TokensBuilder<true> build(n + n / 8 + 64);
  build.feed(source);
  return build.finish();
}

}  // namespace vek::detail
