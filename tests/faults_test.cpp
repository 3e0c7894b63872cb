// Both tools when the system fails them: a scratch file that cannot be made
// or cannot grow, a full disk, closed standard streams, a directory for
// input, a source larger than memory. Each case is a setup, what must be
// left on the two streams and the status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/process.hpp"

namespace {

using vektest::kDieMessage;
using vektest::Options;
using vektest::Result;
using vektest::run;
using vektest::TempDir;

const std::string kVek = VEK_DRIVER;
const std::string kClassify = VEK_CLASSIFY;

// (f 0) (f 1) ... : a source whose expressions print as many bytes as it has.
std::string expressions(std::size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) s += "(f " + std::to_string(i) + ") ";
  return s;
}

struct Case {
  const char* name;
  std::vector<std::string> argv;
  std::string source;  // written as sample.vek unless null; also the input file "in"
  std::function<void(Options&, const TempDir&)> setup;
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kSmall = "(a) (b)";

// The scratch file in `d`, on a file system whose unnamed files fail with
// `error`; the case is skipped where no such file system can be had here.
void withoutUnnamedFiles(Options& o, const TempDir& d, int error) {
#if defined(VEK_NO_TMPFILE)
  o.env("TMPDIR=" + d.path());
  o.env(std::string("LD_PRELOAD=") + VEK_NO_TMPFILE);
  o.env("VEK_NO_TMPFILE=" + std::to_string(error));
#else
  (void)o, (void)d, (void)error;
  GTEST_SKIP() << "no preloaded file system in this build";
#endif
}

// Standard output on a descriptor whose writes take at most `most` bytes
// (none for 0), and say no error; the case is skipped where no such
// descriptor can be had here.
void takingAtMost(Options& o, int most) {
#if defined(VEK_TAKES_LITTLE)
  o.env(std::string("LD_PRELOAD=") + VEK_TAKES_LITTLE);
  o.env("VEK_TAKES_AT_MOST=" + std::to_string(most));
#else
  (void)o, (void)most;
  GTEST_SKIP() << "no preloaded descriptor in this build";
#endif
}

// clang-format off
const Case kCases[] = {
    {"scratch file cannot grow", {kVek}, expressions(150000),
     [](Options& o, const TempDir&) { o.fileLimit(100L << 10); }, "", kDieMessage, 1},
    {"scratch directory read-only", {kVek}, kSmall,
     [](Options& o, const TempDir&) { o.tmpReadOnly(); }, "", kDieMessage, 1},
    {"driver output to a full disk", {kVek}, expressions(8000),
     [](Options& o, const TempDir&) { o.toFile("/dev/full"); }, "", kDieMessage, 1},
    {"scratch file of many blocks cannot grow", {kVek}, expressions(6000000),
     [](Options& o, const TempDir&) { o.fileLimit(1L << 20); }, "", kDieMessage, 1},
    {"driver output of many blocks to a full disk", {kVek}, expressions(6000000),
     [](Options& o, const TempDir&) { o.toFile("/dev/full"); }, "", kDieMessage, 1},
    {"driver with standard input closed", {kVek}, kSmall,
     [](Options& o, const TempDir&) { o.closedStdin(); }, "(a)\n \n(b)\n", "", 0},
    {"driver with standard output closed", {kVek}, expressions(8000),
     [](Options& o, const TempDir&) { o.closedStdout(); }, "", kDieMessage, 1},
    {"driver with standard error closed", {kVek}, kSmall,
     [](Options& o, const TempDir&) { o.closedStderr(); }, "(a)\n \n(b)\n", "", 0},
    {"driver failing with standard error closed", {kVek}, "",
     [](Options& o, const TempDir& d) {
       o.closedStderr();
       ASSERT_EQ(unlink(d.file("sample.vek").c_str()), 0);
     }, "", "", 1},
    {"scratch directory from TMPDIR missing", {kVek}, kSmall,
     [](Options& o, const TempDir&) { o.env("TMPDIR=/nonexistent/vek"); }, "", kDieMessage, 1},
    {"scratch file in TMPDIR", {kVek}, kSmall,
     [](Options& o, const TempDir& d) { o.env("TMPDIR=" + d.path()); }, "(a)\n \n(b)\n", "", 0},
    {"an empty TMPDIR means /tmp", {kVek}, kSmall,
     [](Options& o, const TempDir&) { o.env("TMPDIR="); }, "(a)\n \n(b)\n", "", 0},
    {"scratch file system in TMPDIR full", {kVek}, expressions(20000),
     [](Options& o, const TempDir& d) {
       ASSERT_EQ(mkdir(d.file("tiny").c_str(), 0700), 0);
       o.tinyFileSystem(d.file("tiny"));
       o.env("TMPDIR=" + d.file("tiny"));
     }, "", kDieMessage, 1},
    // Where the file system makes no unnamed files, a named one is made
    // and unlinked at once; any other failure is one.
    {"no unnamed files in TMPDIR", {kVek}, kSmall,
     [](Options& o, const TempDir& d) { withoutUnnamedFiles(o, d, EOPNOTSUPP); },
     "(a)\n \n(b)\n", "", 0},
    {"no unnamed files on an older system", {kVek}, kSmall,
     [](Options& o, const TempDir& d) { withoutUnnamedFiles(o, d, EISDIR); },
     "(a)\n \n(b)\n", "", 0},
    {"unnamed files refused as invalid", {kVek}, kSmall,
     [](Options& o, const TempDir& d) { withoutUnnamedFiles(o, d, EINVAL); },
     "(a)\n \n(b)\n", "", 0},
    {"unnamed files not permitted", {kVek}, kSmall,
     [](Options& o, const TempDir& d) { withoutUnnamedFiles(o, d, EACCES); }, "", kDieMessage, 1},
    {"classifier with standard input closed", {kClassify}, "",
     [](Options& o, const TempDir&) { o.closedStdin(); }, "",
     "vek-classify: -: Bad file descriptor\n", 1},
    {"classifier reading a directory", {kClassify}, "",
     [](Options& o, const TempDir& d) { o.input(d.path()); }, "",
     "vek-classify: -: Is a directory\n", 1},
    {"classifier with standard output closed", {kClassify, "1"}, "",
     [](Options& o, const TempDir&) { o.closedStdout(); }, "",
     "vek-classify: write error: Bad file descriptor\n", 1},
    {"classifier output to a full disk", {kClassify, "1", "2"}, "",
     [](Options& o, const TempDir&) { o.toFile("/dev/full"); }, "",
     "vek-classify: write error: No space left on device\n", 1},
    {"classifier output to a descriptor that takes nothing", {kClassify, "1"}, "",
     [](Options& o, const TempDir&) { takingAtMost(o, 0); }, "",
     "vek-classify: write error: Input/output error\n", 1},
    {"classifier output to a descriptor that takes a byte at a time", {kClassify, "1", "2.5"}, "",
     [](Options& o, const TempDir&) { takingAtMost(o, 1); }, "i64 1\nfloat 2.5\n", "", 0},
    {"classifier with standard error closed", {kClassify, "1"}, "",
     [](Options& o, const TempDir&) { o.closedStderr(); }, "i64 1\n", "", 0},
    {"classifier failing with standard error closed", {kClassify, "1", "bad"}, "",
     [](Options& o, const TempDir&) { o.closedStderr(); }, "i64 1\n", "", 1},
};
// clang-format on

class Fault : public ::testing::TestWithParam<Case> {};

TEST_P(Fault, EndsAsItShould) {
  const Case& c = GetParam();
  TempDir dir;
  dir.write("sample.vek", c.source);
  Options o = Options::at(dir.path());
  c.setup(o, dir);
  if (HasFatalFailure() || IsSkipped()) return;
  Result r = run(c.argv, o);
  if (r.status == vektest::kSetupFailed) GTEST_SKIP() << "this machine cannot set the case up";
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Setups, Fault, ::testing::ValuesIn(kCases), vektest::CaseName());

// Sparse files on tmpfs, which lets one claim almost 2^63 bytes: the first
// zero byte ends the text, so what follows it is never read, however much it
// is and however little memory the driver has.
TEST(Fault, ZerosAfterTheTextAreNotRead) {
  struct Case {
    const char* name;
    std::string text;  // the file's first bytes, zeros after them
    off_t size;        // the whole file's
    long memory;       // the driver's address space; 0 keeps it
    std::string out;
  } cases[] = {
      {"zeros alone, more than any buffer holds", "", INT64_MAX, 0, ""},
      {"an expression, then 3 GB of zeros, in 1 GB", "(a)", off_t{3} << 30, 1L << 30, "(a)\n"},
  };
#if defined(VEK_SANITIZED)
  // The sanitizers reserve far more address space than any such limit allows.
  const bool limits = false;
#else
  const bool limits = vektest::addressSpaceLimitHolds();
#endif
  std::string skipped;
  auto skip = [&skipped](const char* name, const std::string& why) {
    skipped += (skipped.empty() ? "" : "; ") + std::string(name) + " (" + why + ")";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked before the file is made: growing it past the limit would end
    // this test with SIGXFSZ rather than skip the case.
    if (std::string why = vektest::fileSizeLimitForbids(c.size); !why.empty()) {
      skip(c.name, why);
      continue;
    }
    if (c.memory != 0 && !limits) {
      skip(c.name, "an address-space limit has no effect here");
      continue;
    }
    char path[] = "/dev/shm/vek-test-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) GTEST_SKIP() << "no /dev/shm here";
    auto written = static_cast<ssize_t>(c.text.size());
    bool made = write(fd, c.text.data(), c.text.size()) == written && ftruncate(fd, c.size) == 0;
    close(fd);
    TempDir dir;
    bool linked = made && symlink(path, dir.file("sample.vek").c_str()) == 0;
    Result r = linked ? run({kVek}, Options::at(dir.path()).limit(c.memory)) : Result{};
    unlink(path);
    if (!linked) {
      skip(c.name, made ? "no link to the file" : "the sparse file cannot be made");
      continue;
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  if (!skipped.empty()) GTEST_SKIP() << "cannot be set up here: " << skipped;
}

}  // namespace
