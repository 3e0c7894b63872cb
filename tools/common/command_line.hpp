// The tools' command lines, read alike: options stand anywhere before
// "--", after which every argument is an operand; an option that takes a
// value has it after "=" or as the next argument; --help and --version are
// answered the same way by every tool; a wrong option is a usage error with
// status 2, pointing at --help.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "streams.hpp"

namespace vektool {

struct Tool {
  const char* name;     // "vek-check"
  const char* usage;    // the --help text
  const char* version;  // VEK_VERSION
  // The options that take a value ("--format"): each is given to the tool
  // as "--format=VALUE", written so or with the value as the next argument.
  std::span<const std::string_view> valued = {};
};

[[noreturn]] inline void usageError(const Tool& tool, const std::string& what) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool.name, what.c_str(),
               tool.name);
  std::exit(2);
}

// Reads argv[1, argc): `option(a)` is asked of each argument before "--"
// that `isOption` says is one, and returns whether it knew it (an unknown
// one is a usage error); every other argument goes to `operand(a)`. One of
// tool.valued standing alone takes the next argument, whatever it is, as its
// value (none is a usage error). --help and --version print to `out` and end
// the process, with status 1 when that output cannot be written.
template <class IsOption, class Option, class Operand>
void readArguments(int argc, char** argv, const Tool& tool, Output& out, IsOption isOption,
                   Option option, Operand operand) {
  bool options = true;
  std::string joined;  // a valued option and its value, as one argument
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "--version")) {
      if (a == "--help") {
        std::fputs(tool.usage, out.stream());
      } else {
        std::fprintf(out.stream(), "%s %s\n", tool.name, tool.version);
      }
      std::exit(out.finish(tool.name) ? 0 : 1);
    } else if (options && isOption(a)) {
      if (std::find(tool.valued.begin(), tool.valued.end(), a) != tool.valued.end()) {
        if (i + 1 == argc) usageError(tool, "option '" + std::string(a) + "' needs an argument");
        joined.assign(a).append("=").append(argv[++i]);
        a = joined;
      }
      if (!option(a)) usageError(tool, "unknown option '" + std::string(a) + "'");
    } else {
      operand(a);
    }
  }
}

// What most tools take for an option: "-" and something more.
inline bool dashed(std::string_view a) { return a.size() > 1 && a[0] == '-'; }

}  // namespace vektool
