// The type names a definition may declare, as the recognisers have them,
// for an editor that completes or mends one: the names in their order, the
// nearest to a name first, and where a token's definition stands. In C++ and
// in C, over one table: the recognisers' own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "global/detail/recognise.hpp"
#include "vek.hpp"

// What vek.h declares is what a shared libvek exports.
#pragma GCC visibility push(default)
#include "vek.h"
#pragma GCC visibility pop

namespace vek {

namespace {

constexpr std::size_t kCount = std::size(detail::kDeclarable);

// The declarable names, in the order the recognisers try them.
constexpr std::array<const char*, kCount> kCNames = [] {
  std::array<const char*, kCount> names{};
  for (std::size_t i = 0; i < kCount; ++i) names[i] = detail::kTypeNames[detail::kDeclarable[i]];
  return names;
}();
constexpr std::array<std::string_view, kCount> kNames = [] {
  std::array<std::string_view, kCount> names{};
  for (std::size_t i = 0; i < kCount; ++i) names[i] = kCNames[i];
  return names;
}();
constexpr std::size_t kLongest =
    std::max_element(kNames.begin(), kNames.end(), [](std::string_view a, std::string_view b) {
      return a.size() < b.size();
    })->size();

// The edit distance between `name` and `to`, a name of the table: one row of
// the table of distances, over `to`'s bytes, kept as `name` is read.
std::size_t distance(std::string_view name, std::string_view to) {
  std::array<std::size_t, kLongest + 1> row{};
  for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
  for (std::size_t i = 0; i < name.size(); ++i) {
    std::size_t diagonal = row[0];  // the distance of name[0, i) to to[0, j - 1)
    row[0] = i + 1;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (name[i] == to[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[to.size()];
}

// The indexes of the names, the nearest to `name` first, ties in order.
std::array<std::size_t, kCount> ranked(std::string_view name) {
  std::array<std::size_t, kCount> apart{}, order{};
  for (std::size_t i = 0; i < kCount; ++i) {
    apart[i] = distance(name, kNames[i]);
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return apart[a] < apart[b]; });
  return order;
}

}  // namespace

std::span<const std::string_view> typeNames() { return kNames; }

std::vector<std::string_view> nearestTypeNames(std::string_view name) {
  std::vector<std::string_view> out;
  out.reserve(kCount);
  for (std::size_t i : ranked(name)) out.push_back(kNames[i]);
  return out;
}

std::optional<DefinitionPlace> definitionIn(std::string_view token) {
  token = token.substr(0, std::min(token.size(), token.find('\0')));
  const detail::DefinitionParts parts = detail::tokenDefinition(token.data(), token.size());
  if (!parts.named) return std::nullopt;
  return DefinitionPlace{{parts.nameBegin, parts.nameEnd}, {parts.typeBegin, parts.typeEnd}};
}

}  // namespace vek

const char* const* vek_type_names(size_t* count) {
  if (count != nullptr) *count = vek::kCount;
  return vek::kCNames.data();
}

size_t vek_nearest_type_names(const char* name, size_t len, const char** out, size_t room) {
  if ((name == nullptr && len != 0) || (out == nullptr && room != 0)) return 0;
  const std::string_view text = len == 0 ? std::string_view() : std::string_view(name, len);
  const std::array<std::size_t, vek::kCount> order = vek::ranked(text);
  for (std::size_t i = 0; i < std::min(room, order.size()); ++i) out[i] = vek::kCNames[order[i]];
  return vek::kCount;
}

int vek_definition_in(const char* token, size_t len, vek_text_range* name, vek_text_range* type) {
  if (token == nullptr && len != 0) return 0;
  const std::optional<vek::DefinitionPlace> place =
      vek::definitionIn(len == 0 ? std::string_view() : std::string_view(token, len));
  if (!place) return 0;
  if (name != nullptr) *name = {place->name.begin, place->name.end};
  if (type != nullptr) *type = {place->type.begin, place->type.end};
  return 1;
}
