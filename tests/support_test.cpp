// The fatal exit, checked allocation, and what the tokenizer's passes hand
// over beyond their text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <vek/global/util.hpp>
#include <vek/tokenizer/parser.hpp>

#include "support/process.hpp"

namespace {

using ::testing::ExitedWithCode;

constexpr char kDieOnly[] = "^error occured, bringing down the program\n$";

TEST(FatalExit, WritesItsMessageAndEndsWithStatusOne) {
  EXPECT_EXIT(vek::Die(), ExitedWithCode(1), kDieOnly);
}

TEST(FatalExit, HandlerRunsFirstAndMayUnwind) {
  struct Unwound {};
  vek::FatalHandler unwind = [] { throw Unwound{}; };
  vek::FatalHandler previous = vek::SetFatalHandler(unwind);
  EXPECT_THROW(vek::CheckedMalloc(-1), Unwound);
  EXPECT_EQ(vek::SetFatalHandler(previous), unwind);
}

TEST(CheckedAllocation, EmptyAndResizedBlocks) {
  void* empty = vek::CheckedMalloc(0);
  ASSERT_NE(empty, nullptr);
  char* grown = static_cast<char*>(vek::CheckedRealloc(empty, 3));
  std::memcpy(grown, "ab", 3);
  grown = static_cast<char*>(vek::CheckedRealloc(grown, 1 << 20));
  EXPECT_STREQ(grown, "ab");
  std::free(grown);
}

TEST(CheckedAllocation, ImpossibleRequestsDie) {
  EXPECT_EXIT(vek::CheckedMalloc(-1), ExitedWithCode(1), kDieOnly);
  EXPECT_EXIT(vek::CheckedRealloc(nullptr, -5), ExitedWithCode(1), kDieOnly);
  // (An AddressSanitizer build warns of the failed request first.)
  EXPECT_EXIT(vek::CheckedMalloc(INT64_MAX), ExitedWithCode(1),
              "error occured, bringing down the program\n$");
}

TEST(Tokenizer, ScratchStreamIsUnnamedAndPrivate) {
  vek::Text flat(static_cast<char*>(vek::CheckedMalloc(4)), 3);
  std::memcpy(flat.data, "\"a\"", 4);
  vek::Stream scratch = vek::preProcess(flat);
  struct stat st;
  ASSERT_EQ(fstat(fileno(scratch.get()), &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ftello(scratch.get()), 6);  // "['a']" and its newline
  EXPECT_EQ(vek::readBack(std::move(scratch)).view(), "['a']");
}

TEST(Tokenizer, UnreadableSourcesDie) {
  vektest::TempDir dir;
  EXPECT_EXIT(vek::readFile(dir.file("missing.vek").c_str()), ExitedWithCode(1), kDieOnly);
  EXPECT_EXIT(vek::readFile(dir.path().c_str()), ExitedWithCode(1), kDieOnly);
}

}  // namespace
