// vek-check's output formats: each diagnostic written as it comes, in the
// form compilers write, as a line of JSON, or as a result of the one SARIF
// log that the whole run writes. What a report holds beside the line it is
// writing is bounded by the number of files named.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vek/vek.hpp>

namespace vekcheck {

enum class Format { Text, Json, Sarif };

class Report {
 public:
  virtual ~Report() = default;
  // The unit of the columns this report writes, for the library to count.
  virtual vek::Columns columns() const { return vek::Columns::Bytes; }
  // The diagnostics of file `name` ("-" for standard input) come next.
  virtual void file(const std::string& name) = 0;
  virtual void diagnostic(const vek::DiagnosticRef& d) = 0;
  // File `name` could not be read, for `reason` (reported on standard
  // error too, by the caller).
  virtual void unreadable(const std::string& name, const std::string& reason) = 0;
  // The run is over and ends with `status`: what closes the output.
  virtual void finish(int status) = 0;
};

// A report of `format` written to `out`, which it does not own.
std::unique_ptr<Report> makeReport(Format format, std::FILE* out);

// The URI reference of a file named on the command line: the name's bytes
// with those that a path segment may not hold as they are written as %XX,
// and "file://" before a name that starts at the root.
std::string uriOf(const std::string& name);

}  // namespace vekcheck
