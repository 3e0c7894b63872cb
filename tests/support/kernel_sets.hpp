// The kernel sets this machine runs, so that a test can hold every one of
// them to the same results: a parameter for each, and a choice of set for
// the life of a value.
#pragma once

#include <ostream>
#include <string>
#include <vector>
#include <vek/tokenizer/detail/kernel_set.hpp>

namespace vektest {

struct KernelCase {
  std::string name;
  vek::detail::KernelSet set;
};

// A case is shown by its name.
inline void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

inline std::vector<KernelCase> kernelSetsHere() {
  using vek::detail::KernelSet;
  std::vector<KernelCase> sets;
  for (const KernelCase& c :
       {KernelCase{"plain", KernelSet::plain}, KernelCase{"vector", KernelSet::vector},
        KernelCase{"v3", KernelSet::v3}}) {
    if (vek::detail::kernelSetRuns(c.set)) sets.push_back(c);
  }
  return sets;
}

// Every scan made while it lives runs `set`.
class UsingKernels {
 public:
  explicit UsingKernels(vek::detail::KernelSet set) : ok_(vek::detail::chooseKernelSet(set)) {}
  UsingKernels(const UsingKernels&) = delete;
  UsingKernels& operator=(const UsingKernels&) = delete;
  ~UsingKernels() { vek::detail::chooseBestKernels(); }
  // Whether the set runs here and was chosen.
  bool chosen() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace vektest
