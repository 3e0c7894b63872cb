// The tokenizer in memory: the scanner over a whole source.
#include "detail/tokens.hpp"

namespace vek::detail {

namespace {

template <bool spans>
Tokens scanWhole(std::string_view source) {
  auto n = static_cast<std::int64_t>(source.size());
  TokensBuilder<spans> build(n + n / 8 + 64);
  build.feed(source);
  return build.finish();
}

}  // namespace

Tokens tokenize(std::string_view source, bool spans) {
  return spans ? scanWhole<true>(source) : scanWhole<false>(source);
}

}  // namespace vek::detail
