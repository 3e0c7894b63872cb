// The tools' start and end: the standard descriptors held, and the output's
// failure seen.
#include "common/streams.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using ::testing::ExitedWithCode;

// Ends with 0 when, after `closed` are closed, the start of a process holds
// each of them again (so that no file the process opens later takes its
// place), on /dev/null, and leaves the open ones as they were.
[[noreturn]] void beginWithClosed(std::vector<int> closed) {
  const ino_t kept = [] {
    struct stat st {};
    return fstat(2, &st) == 0 ? st.st_ino : 0;
  }();
  for (int fd : closed) close(fd);
  vektool::beginProcess();
  struct stat null {};
  stat("/dev/null", &null);
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) std::_Exit(3);
    bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
    if (wasClosed && st.st_rdev != null.st_rdev) std::_Exit(4);
    if (fd == 2 && !wasClosed && st.st_ino != kept) std::_Exit(5);
  }
  std::_Exit(0);
}

TEST(Process, ClosedStandardDescriptorsAreHeld) {
  for (const std::vector<int>& closed : {std::vector<int>{0}, {1}, {0, 1}, {0, 1, 2}}) {
    EXPECT_EXIT(beginWithClosed(closed), ExitedWithCode(0), "") << closed.size();
  }
}

// Output that could not be written ends the tool in the fatal exit, never
// with status 0.
TEST(Process, LostOutputIsAFailure) {
  auto toFull = [] {
    if (std::freopen("/dev/full", "w", stdout) == nullptr) std::_Exit(3);
    std::fputs("(a)\n", stdout);
    vektool::finishOutput();
    std::_Exit(0);
  };
  EXPECT_EXIT(toFull(), ExitedWithCode(1), "^error occured, bringing down the program\n$");
  auto fine = [] {
    std::fputs("(a)\n", stdout);
    vektool::finishOutput();
    std::_Exit(0);
  };
  EXPECT_EXIT(fine(), ExitedWithCode(0), "");
}

}  // namespace
