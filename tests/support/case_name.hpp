// Names for parameterised cases: a case's `name` with every character that a
// test name cannot hold turned into an underscore.
#pragma once

#include <cctype>
#include <string>

namespace vektest {

struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string n = info.param.name;
    for (char& ch : n) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return n;
  }
};

}  // namespace vektest
