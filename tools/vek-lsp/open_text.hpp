// A large didOpen's text, unescaped once into a block of its own rather
// than into the parsed message, which then holds none of it.
#pragma once

#include <cstddef>
#include <optional>

#include "framing.hpp"

namespace veklsp {

// When body[0, length) (with SIMDJSON_PADDING bytes after it) is a didOpen
// notification whose params.textDocument.text is a valid string (the
// first member of each name, as the message's parse takes it): that text,
// unescaped, in a block the caller then owns; the string in `body` made
// empty (`""`), the bytes after it moved up, padding too, and `length` the
// shorter length, so that body[0, length) parses to the same message with
// an empty text. Otherwise nothing, and `body` and `length` as they were;
// so too when the block cannot be had, which throws std::bad_alloc.
std::optional<Body> takeOpenText(Body& body, std::size_t& length);

}  // namespace veklsp
