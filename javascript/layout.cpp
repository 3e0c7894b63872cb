// What the JavaScript package (javascript/core.js) reads the C interface by: the
// values of its enums and the layouts of its records, as the compiler lays
// them out for the module, and the widths of the values the wrapper reads
// (which refuses a module whose widths are not its own). Handed over as one
// text of lines "name=value", so that reading it needs no layout of its own
// and no memory.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "embed/vek.h"

namespace {

struct Constant {
  std::string_view name;
  std::size_t value;
};

#define VEK_SIZE(type) \
  Constant { "sizeof " #type, sizeof(type) }
#define VEK_FIELD(type, field) \
  Constant { #type "." #field, offsetof(type, field) }

constexpr Constant kConstants[] = {
    {"status ok", VEK_OK},
    {"status io", VEK_ERR_IO},
    {"status type name", VEK_ERR_TYPE_NAME},
    {"status untyped", VEK_ERR_UNTYPED},
    {"status no memory", VEK_ERR_NOMEM},
    {"status argument", VEK_ERR_ARGUMENT},
    {"token open", VEK_TOKEN_OPEN},
    {"token close", VEK_TOKEN_CLOSE},
    {"token name", VEK_TOKEN_NAME},
    {"token string", VEK_TOKEN_STRING},
    {"token character", VEK_TOKEN_CHARACTER},
    {"token array", VEK_TOKEN_ARRAY},
    {"token literal", VEK_TOKEN_LITERAL},
    {"severity error", VEK_SEVERITY_ERROR},
    {"severity warning", VEK_SEVERITY_WARNING},
    {"severity information", VEK_SEVERITY_INFORMATION},
    {"severity hint", VEK_SEVERITY_HINT},
    VEK_SIZE(size_t),
    {"sizeof pointer", sizeof(void*)},
    VEK_SIZE(int64_t),
    VEK_SIZE(vek_status),
    VEK_SIZE(vek_token_kind),
    VEK_SIZE(vek_severity),
    VEK_SIZE(vek_span),
    VEK_FIELD(vek_span, begin),
    VEK_FIELD(vek_span, end),
    VEK_FIELD(vek_span, line),
    VEK_FIELD(vek_span, column),
    VEK_FIELD(vek_span, end_line),
    VEK_FIELD(vek_span, end_column),
    VEK_SIZE(vek_token),
    VEK_FIELD(vek_token, kind),
    VEK_FIELD(vek_token, depth),
    VEK_FIELD(vek_token, span),
    VEK_SIZE(vek_diagnostic),
    VEK_FIELD(vek_diagnostic, severity),
    VEK_FIELD(vek_diagnostic, span),
    VEK_FIELD(vek_diagnostic, message),
    VEK_SIZE(vek_change),
    VEK_FIELD(vek_change, first),
    VEK_FIELD(vek_change, removed),
    VEK_FIELD(vek_change, added),
    VEK_SIZE(vek_document_change),
    VEK_FIELD(vek_document_change, expressions),
    VEK_FIELD(vek_document_change, tokens),
    VEK_FIELD(vek_document_change, diagnostics),
};

constexpr std::size_t digits(std::size_t v) {
  std::size_t n = 1;
  for (; v >= 10; v /= 10) ++n;
  return n;
}

constexpr std::size_t textLength() {
  std::size_t n = 0;
  for (const Constant& c : kConstants) n += c.name.size() + 1 + digits(c.value) + 1;
  return n;
}

// The text, written by the compiler; a zero byte ends it.
constexpr std::array<char, textLength() + 1> makeText() {
  std::array<char, textLength() + 1> out{};
  std::size_t at = 0;
  for (const Constant& c : kConstants) {
    for (char ch : c.name) out[at++] = ch;
    out[at++] = '=';
    std::size_t v = c.value;
    for (std::size_t i = digits(c.value); i > 0; --i, v /= 10) {
      out[at + i - 1] = static_cast<char>('0' + v % 10);
    }
    at += digits(c.value);
    out[at++] = '\n';
  }
  return out;
}

constexpr auto kText = makeText();

}  // namespace

// The table, static: "name=value\n" a line, names as in kConstants. The
// module exports it (javascript/targets.cmake).
extern "C" const char* vek_module_layout(void);
const char* vek_module_layout(void) { return kText.data(); }
