// The layouts of the C interface's records as the JavaScript wrapper reads
// them from the module's memory (vek-api.js): a change here is a change
// there. wasm32: size_t and pointers are 4 bytes, int64_t is 8 and aligned.
#include <cstddef>

#include "embed/vek.h"

static_assert(sizeof(std::size_t) == 4 && sizeof(void*) == 4);
static_assert(sizeof(vek_span) == 24);
static_assert(offsetof(vek_token, kind) == 0 && offsetof(vek_token, depth) == 8 &&
              offsetof(vek_token, span) == 16 && sizeof(vek_token) == 40);
static_assert(offsetof(vek_diagnostic, severity) == 0 && offsetof(vek_diagnostic, span) == 4 &&
              offsetof(vek_diagnostic, message) == 28 && sizeof(vek_diagnostic) == 32);
