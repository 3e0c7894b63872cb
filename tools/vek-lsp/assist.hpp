// What the server offers as one writes, beyond what it shows: the type names
// to complete after a definition's colon, the quick fixes of a rejected type
// name, and the definitions of the open documents that a query names; and a
// diagnostic as the server sends it, in a publication and in a quick fix
// that names it. Each answer is written straight into its text; what it
// knows of vek comes from the library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vek/vek.hpp>

#include "json_out.hpp"
#include "lines.hpp"

namespace veklsp {

// The most rejected type names one code action request offers fixes for,
// and the most symbols one workspace symbol request answers with.
inline constexpr std::size_t kMostFixed = 100;
inline constexpr std::size_t kMostSymbols = 1000;

// A diagnostic from `a` to `b`, with its code when it has one.
void putDiagnostic(JsonOut& out, Position a, Position b, vek::Severity severity,
                   std::string_view message, std::string_view code);

// The completions at byte `at`: the type names a definition may declare,
// where a type name goes (just after the colons that follow a definition's
// name, or inside the type name there), each replacing what stands there; an
// empty list elsewhere. A JSON array.
std::string completion(const vek::Document& doc, const Lines& lines, Encoding e, std::size_t at);

// The quick fixes of the type names the library rejects in definitions
// (diagnostics of the code "vek/type-name" in a literal candidate that is no
// array, string or character) that bytes [from, to] touch, the first
// kMostFixed of them: for each, one a type name, the nearest first, each
// replacing the rejected name in the document `uri`. A JSON array.
std::string quickFixes(std::string_view uri, const vek::Document& doc, const Lines& lines,
                       Encoding e, std::size_t from, std::size_t to);

// The definitions of `doc` whose names hold `query`, as symbols of the
// document `uri`, written to `out` in text order until `written` (those
// written before, by this call or another) reaches `most`, a comma before
// each but the first.
void definitions(std::string_view uri, const vek::Document& doc, const Lines& lines, Encoding e,
                 std::string_view query, std::size_t most, JsonOut& out, std::size_t& written);

}  // namespace veklsp
