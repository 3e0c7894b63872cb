// vek-check's output formats. JSON strings are written by the tools' one
// writer (tools/common/json.hpp); a SARIF log's head is written at the
// start, a result for each diagnostic as it comes, and the run's end once
// the last file has been read.
#include "reports.hpp"

#include <vek/version.h>

#include <charconv>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "../common/json.hpp"

namespace vekcheck {

namespace {

// The words of each severity, by its number (1 to 4): in the text format,
// in JSON, and as a SARIF level.
struct Words {
  const char* text;
  const char* json;
  const char* sarif;
};
constexpr Words kWords[] = {
    {"note", "information", "note"},  // (no severity is 0)
    {"error", "error", "error"},     {"warning", "warning", "warning"},
    {"note", "information", "note"}, {"note", "hint", "note"},
};

const Words& wordsOf(vek::Severity s) {
  const auto i = static_cast<std::size_t>(s);
  return kWords[i < std::size(kWords) ? i : 0];
}

void appendJson(std::string& out, std::string_view s) {
  const std::size_t at = out.size();
  out.resize(at + vektool::jsonRoom(s.size()) + 2);
  char* end = vektool::putJsonString(out.data() + at, s);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void appendNumber(std::string& out, std::size_t n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// "key":n, for each key and number.
void appendNumbers(std::string& out,
                   std::initializer_list<std::pair<std::string_view, std::size_t>> members) {
  for (const auto& [key, n] : members) {
    out.append(",\"").append(key).append("\":");
    appendNumber(out, n);
  }
}

void write(std::FILE* out, const std::string& s) { std::fwrite(s.data(), 1, s.size(), out); }

// FILE:LINE:COLUMN: SEVERITY: MESSAGE, columns in bytes.
class TextReport final : public Report {
 public:
  explicit TextReport(std::FILE* out) : out_(out) {}
  void file(const std::string& name) override { name_ = name; }
  void diagnostic(const vek::DiagnosticRef& d) override {
    std::fprintf(out_, "%s:%zu:%zu: %s: %.*s\n", name_.c_str(), d.span.line, d.span.column,
                 wordsOf(d.severity).text, static_cast<int>(d.message.size()), d.message.data());
  }
  void unreadable(const std::string&, const std::string&) override {}
  void finish(int) override {}

 private:
  std::FILE* out_;
  std::string name_;
};

// One object a line: file, line, column, end_line, end_column (bytes, the
// end at the last byte), begin, end, severity, code, message.
class JsonReport final : public Report {
 public:
  explicit JsonReport(std::FILE* out) : out_(out) {}
  void file(const std::string& name) override {
    head_ = "{\"file\":";
    appendJson(head_, name);
  }
  void diagnostic(const vek::DiagnosticRef& d) override {
    line_ = head_;
    const vek::Span& s = d.span;
    appendNumbers(line_, {{"line", s.line},
                          {"column", s.column},
                          {"end_line", s.end_line},
                          {"end_column", s.end_column},
                          {"begin", s.begin},
                          {"end", s.end}});
    line_.append(",\"severity\":\"").append(wordsOf(d.severity).json).append("\",\"code\":");
    appendJson(line_, vek::codeOf(d));
    line_.append(",\"message\":");
    appendJson(line_, d.message);
    line_.append("}\n");
    write(out_, line_);
  }
  void unreadable(const std::string&, const std::string&) override {}
  void finish(int) override {}

 private:
  std::FILE* out_;
  std::string head_;  // what each line of the file starts with
  std::string line_;
};

// One SARIF 2.1.0 log, one run: the driver and its rules, a result for each
// diagnostic (columns in UTF-16 code units, as the run's columnKind says),
// and the invocation with a notification for each file that could not be
// read.
class SarifReport final : public Report {
 public:
  explicit SarifReport(std::FILE* out) : out_(out) {
    std::string head =
        "{\"version\":\"2.1.0\",\"$schema\":\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/"
        "errata01/os/schemas/sarif-schema-2.1.0.json\",\"runs\":[{\"tool\":{\"driver\":{"
        "\"name\":\"vek-check\",\"version\":\"" VEK_VERSION "\",\"rules\":[";
    // The library's kinds of diagnostic, as SARIF rules.
    bool first = true;
    for (const vek::DiagnosticKind& k : vek::diagnosticKinds()) {
      if (!std::exchange(first, false)) head += ',';
      head.append("{\"id\":\"").append(k.code).append("\",\"shortDescription\":{\"text\":");
      appendJson(head, k.summary);
      head.append("},\"defaultConfiguration\":{\"level\":\"")
          .append(wordsOf(k.severity).sarif)
          .append("\"}}");
    }
    head += "]}},\"columnKind\":\"utf16CodeUnits\",\"results\":[";
    write(out_, head);
  }

  vek::Columns columns() const override { return vek::Columns::Utf16; }

  void file(const std::string& name) override { location_ = artifactOf(name); }

  void diagnostic(const vek::DiagnosticRef& d) override {
    line_ = results_++ == 0 ? "\n" : ",\n";
    line_ += "{";
    const std::string_view code = vek::codeOf(d);
    if (!code.empty()) {
      line_ += "\"ruleId\":";
      appendJson(line_, code);
      const std::span<const vek::DiagnosticKind> kinds = vek::diagnosticKinds();
      for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i].code == code) appendNumbers(line_, {{"ruleIndex", i}});
      }
      line_ += ',';
    }
    line_.append("\"level\":\"").append(wordsOf(d.severity).sarif).append("\",\"message\":{");
    line_ += "\"text\":";
    appendJson(line_, d.message);
    line_.append("},\"locations\":[{\"physicalLocation\":{").append(location_);
    const vek::Span& s = d.span;
    line_ += ",\"region\":{\"startLine\":";
    appendNumber(line_, s.line);
    // SARIF's end column is one past the end: one past the last unit.
    appendNumbers(line_, {{"startColumn", s.column},
                          {"endLine", s.end_line},
                          {"endColumn", s.end_column + 1},
                          {"byteOffset", s.begin},
                          {"byteLength", s.end - s.begin}});
    line_ += "}}}]}";
    write(out_, line_);
  }

  void unreadable(const std::string& name, const std::string& reason) override {
    std::string n = notifications_.empty() ? "" : ",";
    n += "{\"level\":\"error\",\"message\":{\"text\":";
    appendJson(n, name + ": " + reason);
    n.append("},\"locations\":[{\"physicalLocation\":{").append(artifactOf(name)).append("}}]}");
    notifications_ += n;
  }

  void finish(int status) override {
    std::string tail = results_ == 0 ? "]" : "\n]";
    tail += ",\"invocations\":[{\"executionSuccessful\":";
    tail += notifications_.empty() ? "true" : "false";
    tail += ",\"exitCode\":";
    appendNumber(tail, static_cast<std::size_t>(status));
    if (!notifications_.empty()) {
      tail.append(",\"toolExecutionNotifications\":[").append(notifications_).append("]");
    }
    tail += "}]}]}\n";
    write(out_, tail);
  }

 private:
  // "artifactLocation":{...}: the file's URI reference; standard input has
  // none, and says what it is.
  static std::string artifactOf(const std::string& name) {
    std::string a = "\"artifactLocation\":{";
    if (name == "-") return a + "\"description\":{\"text\":\"standard input\"}}";
    a += "\"uri\":";
    appendJson(a, uriOf(name));
    return a + "}";
  }

  std::FILE* out_;
  std::string location_;  // the file's artifactLocation member
  std::string line_;
  std::size_t results_ = 0;
  std::string notifications_;  // one for each file that could not be read
};

}  // namespace

std::unique_ptr<Report> makeReport(Format format, std::FILE* out) {
  switch (format) {
    case Format::Json:
      return std::make_unique<JsonReport>(out);
    case Format::Sarif:
      return std::make_unique<SarifReport>(out);
    case Format::Text:
      break;
  }
  return std::make_unique<TextReport>(out);
}

std::string uriOf(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // What a path holds as it is: RFC 3986's unreserved characters and "/".
  auto plain = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
  };
  std::string uri = name.starts_with('/') ? "file://" : "";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (plain(c)) {
      uri += ch;
    } else {
      uri.append(1, '%').append(1, kHex[c >> 4]).append(1, kHex[c & 15]);
    }
  }
  return uri;
}

}  // namespace vekcheck
