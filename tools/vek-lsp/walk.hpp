// Walks over a document's tokens, a block at a time, and the definitions
// among them, for the answers that read a whole document.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vek/vek.hpp>

#include "lines.hpp"

namespace veklsp {

// Tokens read from the document at a time.
inline constexpr std::size_t kBlock = 1024;

// The tokens [from, to) of `doc`, each given to each(i, token), a block at a
// time in order.
template <class Each>
void eachToken(const vek::Document& doc, std::size_t from, std::size_t to, Each each) {
  vek::Token block[kBlock];
  for (std::size_t i = from; i < to;) {
    const std::size_t n = doc.tokens(i, std::min(kBlock, to - i), block);
    if (n == 0) return;
    for (std::size_t k = 0; k < n; ++k) each(i + k, block[k]);
    i += n;
  }
}

// Token i of `doc`, `t`, as a definition: the value the library gives a
// literal candidate inside an expression that holds a colon, when it is a
// definition's; nothing otherwise.
inline std::optional<vek::Value> definitionOf(const vek::Document& doc, const Lines& lines,
                                              std::size_t i, const vek::Token& t) {
  if (t.kind != vek::TokenKind::Literal || t.outside()) return std::nullopt;
  bool colon = false;
  for (std::size_t k = t.span.begin; k < t.span.end && !colon; ++k) colon = lines.at(k) == ':';
  if (!colon) return std::nullopt;
  vek::Classification c = doc.classifyToken(i);
  if (!c || c.value().kind() != vek::TVDef) return std::nullopt;
  return std::move(c.value());
}

}  // namespace veklsp
