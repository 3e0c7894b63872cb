// The text of a didOpen taken out of its message, one pass over it.
#include "open_text.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace veklsp {

namespace {

namespace od = simdjson::ondemand;

// The first member named `name` of `object`, as the message's parse takes
// it: the members are read in order, and those after it are not read.
bool firstMember(od::object object, std::string_view name, od::value& value) {
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    if (key == name) return field.value().get(value) == simdjson::SUCCESS;
  }
  return false;
}

}  // namespace

std::optional<Body> takeOpenText(Body& body, std::size_t& length) {
  od::parser parser;
  od::document doc;
  if (parser.iterate(body.data(), length, body.capacity()).get(doc) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  od::object message;
  if (doc.get_object().get(message) != simdjson::SUCCESS) return std::nullopt;
  // The members in order: the first method and the first params.
  bool method = false, params = false;
  std::string_view raw;
  od::raw_json_string text;
  for (auto field : message) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return std::nullopt;
    od::value value;
    if (field.value().get(value) != simdjson::SUCCESS) return std::nullopt;
    if (key == "method" && !method) {
      std::string_view name;
      if (value.get_string().get(name) != simdjson::SUCCESS) return std::nullopt;
      if (name != "textDocument/didOpen") return std::nullopt;
      method = true;
    } else if (key == "params" && !params) {
      od::object p, document;
      od::value textDocument, t;
      if (value.get_object().get(p) != simdjson::SUCCESS ||
          !firstMember(p, "textDocument", textDocument) ||
          textDocument.get_object().get(document) != simdjson::SUCCESS ||
          !firstMember(document, "text", t)) {
        return std::nullopt;
      }
      raw = t.raw_json_token();
      if (t.get_raw_json_string().get(text) != simdjson::SUCCESS) return std::nullopt;
      params = true;
    }
    if (method && params) break;
  }
  // The message's parse checks every string's UTF-8: so is this one's.
  if (!method || !params || raw.size() < 2 || raw.front() != '"' ||
      !simdjson::validate_utf8(raw.data(), raw.size())) {
    return std::nullopt;
  }
  Body taken;
  taken.reserve(raw.size() + simdjson::SIMDJSON_PADDING);
  auto* end = reinterpret_cast<std::uint8_t*>(taken.data());
  std::string_view unescaped;
  if (parser.unescape(text, end).get(unescaped) != simdjson::SUCCESS) return std::nullopt;
  taken.grow(unescaped.size());
  // The token runs from its opening quote to the next token, the spaces
  // after it too: an empty string, the bytes after it (and the padding)
  // moved up to it.
  char* at = body.data() + (raw.data() - body.data());
  const char* rest = raw.data() + raw.size();
  at[1] = '"';
  std::memmove(at + 2, rest, body.data() + length + simdjson::SIMDJSON_PADDING - rest);
  length -= raw.size() - 2;
  return taken;
}

}  // namespace veklsp
