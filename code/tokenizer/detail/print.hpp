// The printing of a split text: its expressions, each on a line of its own,
// through one reused buffer.
#pragma once

#include <cstdio>

#include "../parser.hpp"

namespace vek::detail {

// Writes the expressions of `list` (its text split, its ends sealed) to
// `out`, a newline after each; an unbalanced tail is not printed. A long
// stretch without an end is written straight from the text, and the pages
// of a mapped text are let go once printed. A write error stays on the
// stream's error flag for the owner to check.
void printLines(const ExpressionList& list, std::FILE* out);

}  // namespace vek::detail
