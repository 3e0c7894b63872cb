// JSON's strings as the tools write them, vek-tokenize's lines and
// vek-lsp's answers alike: each byte that begins no whole UTF-8 character
// written as U+FFFD, so that a client always reads what it is given; runs of
// plain bytes found 32 bytes at a time, UTF-8 checked as RFC 3629 has it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vektool {

// The length of the valid UTF-8 sequence that starts at s[i], or 0 when none
// does (no overlong forms, no surrogates, nothing past U+10FFFF, nothing cut
// by the end of s).
std::size_t utf8Length(std::string_view s, std::size_t i);

// The length of the run of bytes from s[i] on that stand for themselves in a
// JSON string: printable ASCII but for the quote and the backslash.
std::size_t plainRun(std::string_view s, std::size_t i);

// Whether all of s is UTF-8.
bool validUtf8(std::string_view s);

// The most bytes the inside of a JSON string of n bytes takes.
constexpr std::size_t jsonRoom(std::size_t n) { return 6 * n; }

// The inside of a JSON string of s: at most jsonRoom(s.size()) bytes, and
// the bytes past the end it returns but within that room may be written too.
char* putJsonText(char* o, std::string_view s);

// The same when s is UTF-8, in one pass that checks as it writes; nullptr
// when it is not (what is at o is then of no use).
char* putJsonTextIfUtf8(char* o, std::string_view s);

// The first place i at or after `from` where s[i] is a and s[i + 1] is b,
// or npos: sixteen places looked at at once.
std::size_t findPair(std::string_view s, std::size_t from, char a, char b);

// A JSON string of s, quotes and all: at most jsonRoom(s.size()) + 2 bytes,
// within which it may write past the end it returns.
char* putJsonString(char* o, std::string_view s);

}  // namespace vektool
