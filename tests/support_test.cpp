// The fatal exit, checked allocation, and what the tokenizer's passes hand
// over beyond their text.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <vek/global/detail/aligned.hpp>
#include <vek/global/detail/heap_block.hpp>
#include <vek/global/util.hpp>
#include <vek/tokenizer/detail/lines.hpp>
#include <vek/tokenizer/detail/listing.hpp>
#include <vek/tokenizer/detail/segments.hpp>
#include <vek/tokenizer/parser.hpp>

#include "support/model.hpp"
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

// A handler set on one thread while Die runs on another: Die calls one of
// them, whole (the ThreadSanitizer run holds this to a race-free read).
TEST(FatalExit, HandlerSetWhileAnotherThreadDies) {
  struct Unwound {};
  vek::FatalHandler first = [] { throw Unwound{}; };
  vek::FatalHandler second = [] { throw Unwound{}; };
  vek::FatalHandler previous = vek::SetFatalHandler(first);
  std::thread setter([&] {
    for (int i = 0; i < 2000; ++i) vek::SetFatalHandler(i % 2 == 0 ? second : first);
  });
  int unwound = 0;
  for (int i = 0; i < 2000; ++i) {
    try {
      vek::CheckedMalloc(-1);
    } catch (const Unwound&) {
      ++unwound;
    }
  }
  setter.join();
  EXPECT_EQ(unwound, 2000);
  vek::SetFatalHandler(previous);
}

// The library's owner of raw blocks: contents kept as it grows, room given
// back, a block handed out whole, moves that leave the other empty.
TEST(HeapBlock, GrowsFitsMovesAndHandsOut) {
  vek::detail::HeapBlock<std::uint64_t> a(4);
  ASSERT_EQ(a.capacity(), 4);
  for (int i = 0; i < 4; ++i) a[i] = 100 + i;
  a.resize(1000);
  EXPECT_EQ(a.capacity(), 1000);
  EXPECT_EQ(a[3], 103u);
  a.fit(2000);  // no larger by fitting
  EXPECT_EQ(a.capacity(), 1000);
  a.fit(3);
  EXPECT_EQ(a.capacity(), 3);
  EXPECT_EQ(a[2], 102u);
  vek::detail::HeapBlock<std::uint64_t> b;
  b = std::move(a);
  EXPECT_EQ(b.capacity(), 3);
  EXPECT_EQ(a.capacity(), 0);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
  EXPECT_EQ(a.data(), nullptr);
  vek::detail::HeapBlock<std::uint64_t> c(std::move(b));
  EXPECT_EQ(c[1], 101u);
  std::uint64_t* out = c.release();
  EXPECT_EQ(c.capacity(), 0);
  EXPECT_EQ(c.data(), nullptr);
  EXPECT_EQ(out[0], 100u);
  std::free(out);
  // (The block's address is stored where the compiler must keep it, or an
  // optimiser may drop a request whose block is never used.)
  EXPECT_THROW(
      {
        vek::detail::HeapBlock<char> huge(INT64_MAX / 2);
        char* volatile kept = huge.data();
        (void)kept;
      },
      std::bad_alloc);
}

// Sizes of 0, by resizing or by fitting, keep a block that can grow again
// and is released once.
TEST(HeapBlock, EmptiedBlocksStayUsable) {
  vek::detail::HeapBlock<char> a(16);
  a.resize(0);
  ASSERT_NE(a.data(), nullptr);
  EXPECT_EQ(a.capacity(), 0);
  a.resize(4);
  std::memcpy(a.data(), "abc", 4);
  a.fit(0);
  ASSERT_NE(a.data(), nullptr);
  EXPECT_EQ(a.capacity(), 0);
  a.resize(3);
  std::memcpy(a.data(), "xy", 3);
  EXPECT_STREQ(a.data(), "xy");
}

// A block for the system to copy into starts on a cache line and holds
// every byte asked for (all of them written, for the address checker).
TEST(AlignedBytes, EverySizeStartsOnALine) {
  for (std::size_t size = 0; size <= 300; ++size) {
    vek::detail::AlignedBytes b = vek::detail::makeAligned(size);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b.get()) % vek::detail::kLine, 0u) << size;
    std::memset(b.get(), 'x', size);
  }
  EXPECT_THROW(vek::detail::makeAligned(SIZE_MAX / 2), std::bad_alloc);
}

// Whether a text is a mapping, whatever its length; a heap block never is.
TEST(Text, MappedOrNot) {
  EXPECT_FALSE(vek::Text().mapped());
  vek::Text heap(static_cast<char*>(vek::CheckedMalloc(1)), 0);
  heap.data[0] = '\0';
  EXPECT_FALSE(heap.mapped());
  for (std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{3} << 20}) {
    void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    vek::Text mapped = vek::Text::mapping(static_cast<char*>(area), bytes, 0);
    EXPECT_TRUE(mapped.mapped()) << bytes;
    vek::Text moved(std::move(mapped));
    EXPECT_TRUE(moved.mapped()) << bytes;
    // NOLINTNEXTLINE(bugprone-use-after-move): what a move leaves is the point
    EXPECT_FALSE(mapped.mapped());
  }
}

// A room as large as a caller may say is cut to what the address space
// holds after the block, and to what a pointer difference can count.
TEST(Lines, RoomIsWhatTheAddressSpaceHolds) {
  char here[8];
  EXPECT_EQ(vek::detail::roomAfter(here, 8), 8u);
  EXPECT_EQ(vek::detail::roomAfter(here, SIZE_MAX), static_cast<std::size_t>(PTRDIFF_MAX));
  // Near the top of the address space (never written to here).
  // NOLINTNEXTLINE(performance-no-int-to-ptr): an address that is compared, never read
  const char* top = reinterpret_cast<const char*>(UINTPTR_MAX - 10);
  EXPECT_EQ(vek::detail::roomAfter(top, SIZE_MAX), 10u);
  EXPECT_EQ(vek::detail::roomAfter(top, 4), 4u);
}

// Lines are copied a word at a time only where the word's reads stay
// inside the text: a text that ends where the readable memory ends.
TEST(Lines, CopiesReadNothingPastTheText) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* area = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(area) + page, page, PROT_NONE), 0);
  for (std::int64_t n : {64, 100, 127, 128, 130, 192, 255}) {
    char* text = static_cast<char*>(area) + page - n;  // its last byte the page's last
    for (std::int64_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
    // Every 10th byte ends an expression, and the last one.
    auto word = [&](std::int64_t w) {
      std::uint64_t bits = 0;
      for (std::int64_t i = 64 * w; i < std::min(n, 64 * w + 64); ++i) {
        if (i % 10 == 9 || i == n - 1) bits |= std::uint64_t{1} << (i - 64 * w);
      }
      return bits;
    };
    std::string want;
    for (std::int64_t i = 0; i < n; ++i) {
      want += text[i];
      if (i % 10 == 9 || i == n - 1) want += '\n';
    }
    std::vector<char> out(4 * static_cast<std::size_t>(n) + 256);
    std::int64_t p = 0, ends = 0;
    std::size_t written = vek::detail::copyLines(text, n, n, word, p, ends, out.data(), out.size());
    EXPECT_EQ(std::string(out.data(), written), want) << n;
    EXPECT_EQ(p, n);
  }
  munmap(area, 2 * page);
}

// Copied into a room that ends where a page no one may touch begins, a
// piece at a time, lines are written inside the room alone: whole words
// only where the room holds what copying one may write.
TEST(Lines, CopiesWriteNothingPastTheRoom) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  char* area = static_cast<char*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
  constexpr std::int64_t n = 512;
  std::string text(n, 'x');
  for (int every : {1, 3, 10, 1000}) {
    auto ends = [&](std::int64_t i) { return i % every == every - 1 || i == n - 1; };
    auto word = [&](std::int64_t w) {
      std::uint64_t bits = 0;
      for (std::int64_t i = 64 * w; i < std::min(n, 64 * w + 64); ++i) {
        if (ends(i)) bits |= std::uint64_t{1} << (i - 64 * w);
      }
      return bits;
    };
    std::string want;
    for (std::int64_t i = 0; i < n; ++i) want += ends(i) ? "x\n" : "x";
    for (std::size_t room = 2; room <= 400; room += 7) {
      char* out = area + page - room;
      std::string got;
      std::int64_t p = 0, count = 0;
      while (p < n) {
        std::size_t k = vek::detail::copyLines(text.data(), n, n, word, p, count, out, room);
        ASSERT_GT(k, 0u) << every << " " << room;
        got.append(out, k);
      }
      EXPECT_EQ(got, want) << "ends every " << every << ", room " << room;
    }
  }
  munmap(area, 2 * page);
}

// A text is cut into segments where nothing is open, each as soon as it
// holds enough bytes: at the first line's end from there where nothing is
// open, within an expression of many lines or not.
TEST(Segments, CutAtTheFirstLineEndOnceLongEnough) {
  const std::string line = "(print x)\n";
  const auto n = static_cast<std::int64_t>(line.size());
  const std::int64_t whole = (vek::detail::kSegmentAtLeast + n - 1) / n * n;  // lines alone
  std::string lines;
  while (lines.size() < (std::size_t{1} << 20)) lines += line;
  // The second segment reaches its length inside an expression of many lines.
  std::string across = lines.substr(0, static_cast<std::size_t>(whole + 15000)) + "(\n";
  while (across.size() < static_cast<std::size_t>(whole + 20000)) across += "x\n";
  const auto closed = static_cast<std::int64_t>(across.size()) + 2 - whole;
  across += ")\n" + lines;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::int64_t> cuts;  // the lengths of the first segments
  } cases[] = {
      {"lines", lines, {whole, whole, whole}},
      {"an expression across", across, {whole, closed, whole}},
  };
  for (const Case& c : cases) {
    vek::detail::SegmentBuilder build;
    build.feed(c.text);
    std::vector<std::unique_ptr<vek::detail::Segment>> segments = build.finish();
    ASSERT_GT(segments.size(), c.cuts.size()) << c.name;
    for (std::size_t i = 0; i < c.cuts.size(); ++i) {
      EXPECT_EQ(segments[i]->sourceBytes(), c.cuts[i]) << c.name << ", segment " << i;
    }
    std::int64_t total = 0;
    for (const auto& s : segments) total += s->sourceBytes();
    EXPECT_EQ(total, static_cast<std::int64_t>(c.text.size())) << c.name;
  }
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

TEST(CheckedAllocation, ResizingToZeroKeepsAUsableBlock) {
  void* block = vek::CheckedMalloc(64);
  void* empty = vek::CheckedRealloc(block, 0);
  ASSERT_NE(empty, nullptr);
  auto* again = static_cast<char*>(vek::CheckedRealloc(empty, 2));
  std::memcpy(again, "z", 2);
  EXPECT_STREQ(again, "z");
  std::free(vek::CheckedRealloc(nullptr, 0));
  std::free(again);
}

TEST(CheckedAllocation, ImpossibleRequestsDie) {
  EXPECT_EXIT(vek::CheckedMalloc(-1), ExitedWithCode(1), kDieOnly);
  EXPECT_EXIT(vek::CheckedRealloc(nullptr, -5), ExitedWithCode(1), kDieOnly);
  EXPECT_EXIT(vek::CheckedRealloc(nullptr, INT64_MAX), ExitedWithCode(1),
              "error occured, bringing down the program\n$");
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

// The read-back gives the stream's first line, small or large (a large one
// is mapped): nothing after its first newline.
TEST(Tokenizer, ReadBackStopsAtTheFirstNewline) {
  for (std::size_t size : {std::size_t{64}, std::size_t{3} << 20}) {
    vek::Stream scratch(std::tmpfile());
    ASSERT_NE(scratch, nullptr);
    std::string text = "(a)\n" + std::string(size, 'b') + "\n";
    std::fwrite(text.data(), 1, text.size(), scratch.get());
    EXPECT_EQ(vek::readBack(std::move(scratch)).view(), "(a)") << size;
  }
}

// The list's entries, and nothing outside it.
TEST(Tokenizer, ListEntriesAndNoMore) {
  vek::Text text(static_cast<char*>(vek::CheckedMalloc(12)), 11);
  std::memcpy(text.data, "(a) (b c)xy", 12);
  vektest::TempDir dir;
  vek::Stream sink(std::fopen(dir.file("out").c_str(), "w"));
  vek::ExpressionList list = vek::getExpressions(std::move(text), sink.get());
  ASSERT_EQ(list.size(), 5);
  const char* want[] = {"(a)", " ", "(b c)", "x", "y"};
  for (std::int64_t i = 0; i < 5; ++i) EXPECT_EQ(list[i], want[i]) << i;
  EXPECT_EQ(list[-1], "");
  EXPECT_EQ(list[5], "");
  vek::ExpressionList moved(std::move(list));
  EXPECT_EQ(moved[2], "(b c)");
  EXPECT_EQ(list.size(), 0);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
  EXPECT_EQ(list[0], "");
}

#if !defined(VEK_SANITIZED)
// Splits 128 MiB of one-byte expressions with room for a few megabytes
// more than the process holds, far less than their index of ends.
[[noreturn]] void splitUnderLimit() {
  const std::int64_t n = std::int64_t{128} << 20;
  vek::Text text(static_cast<char*>(vek::CheckedMalloc(n + 1)), n);
  std::memset(text.data, 'a', static_cast<std::size_t>(n));
  text.data[n] = '\0';
  vek::Stream sink(std::fopen("/dev/null", "w"));
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const auto held = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE));
  rlimit lim{held + (4 << 20), held + (4 << 20)};
  setrlimit(RLIMIT_AS, &lim);
  vek::getExpressions(std::move(text), sink.get());
  std::exit(0);
}

// An index of ends that cannot grow ends the process, as any exhausted heap
// does in the tokenizer, before anything is printed.
TEST(Tokenizer, ExhaustedHeapWhileSplittingDies) {
  if (!vektest::addressSpaceLimitHolds())
    GTEST_SKIP() << "an address-space limit has no effect here";
  EXPECT_EXIT(splitUnderLimit(), ExitedWithCode(1), kDieOnly);
}
#endif

TEST(Tokenizer, UnreadableScratchStreamDies) {
  vektest::TempDir dir;
  vek::Stream writeOnly(std::fopen(dir.file("scratch").c_str(), "w"));
  ASSERT_NE(writeOnly, nullptr);
  std::fputs("(a)\n", writeOnly.get());
  EXPECT_EXIT(vek::readBack(std::move(writeOnly)), ExitedWithCode(1), kDieOnly);
}

TEST(Tokenizer, UnreadableSourcesDie) {
  vektest::TempDir dir;
  EXPECT_EXIT(vek::readFile(dir.file("missing.vek").c_str()), ExitedWithCode(1), kDieOnly);
  EXPECT_EXIT(vek::readFile(dir.path().c_str()), ExitedWithCode(1), kDieOnly);
}

TEST(Types, NameOfEveryKind) {
  const char* names[] = {"i32", "i64", "u32", "u64", "char", "float", "arr", "vdef"};
  for (std::uint32_t t = vek::TI32; t <= vek::TVDef; ++t) {
    EXPECT_STREQ(vek::typeName(static_cast<vek::types>(t)), names[t]) << t;
  }
  EXPECT_STREQ(vek::typeName(static_cast<vek::types>(8)), "?");
}

// Every way a Text is made ends it with a zero byte, the byte after its last.
void expectEnded(const vek::Text& t, const std::string& expected) {
  ASSERT_EQ(t.len, static_cast<std::int64_t>(expected.size()));
  EXPECT_TRUE(t.view() == expected);
  EXPECT_EQ(t.data[t.len], '\0');
}

std::string sourceOf(std::size_t size) {
  static constexpr char kPattern[] = "(a\tb)\n\"x\" ";
  std::string s(size, ' ');
  for (std::size_t i = 0; i < size; ++i) s[i] = kPattern[i % (sizeof kPattern - 1)];
  return s;
}

TEST(Tokenizer, EveryTextEndsWithAZeroByte) {
  vektest::TempDir dir;
  // Read, mapped (a size that is a whole number of pages among them), and
  // read from a FIFO past its first buffer.
  for (std::size_t size : {0u, 10u, 4096u, (1u << 20) - 1, 1u << 20, (1u << 20) + 5}) {
    std::string source = sourceOf(size);
    dir.write("in.vek", source);
    vek::Text flat = vek::readFile(dir.file("in.vek").c_str());
    SCOPED_TRACE(size);
    expectEnded(flat, vekmodel::flatten(source));
    std::string rewritten = vekmodel::rewrite(vekmodel::flatten(source));
    expectEnded(vek::readBack(vek::preProcess(flat)), rewritten);
    // Read back into the flat text's own buffer, as the tokenizer does.
    vek::Stream scratch = vek::preProcess(flat);
    expectEnded(vek::readBack(std::move(scratch), std::move(flat)), rewritten);
  }
  std::string fifo = dir.file("pipe.vek");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string source = sourceOf(200000);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << source; });
  vek::Text piped = vek::readFile(fifo.c_str());
  writer.join();
  expectEnded(piped, vekmodel::flatten(source));
}

std::size_t openDescriptors() {
  std::size_t n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// Lines of /proc/self/maps that map a file the tokenizer used: the source,
// or a scratch file, which has no name left.
std::size_t fileMappings(const std::string& source) {
  std::ifstream maps("/proc/self/maps");
  std::size_t n = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find(source) != std::string::npos || line.find("(deleted)") != std::string::npos) ++n;
  }
  return n;
}

TEST(Tokenizer, ParserLeavesNothingOpen) {
  vektest::TempDir dir;
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  for (std::size_t size : {100u, 3u << 20}) {
    std::string path = dir.file("leak.vek");
    dir.write("leak.vek", sourceOf(size));
    std::size_t fds = openDescriptors();
    std::size_t mappings = fileMappings(path);
    {
      // The passes as parser runs them, printing to a sink.
      vek::Text flat = vek::readFile(path.c_str());
      vek::Stream scratch = vek::preProcess(flat);
      vek::ExpressionList list =
          vek::getExpressions(vek::readBack(std::move(scratch), std::move(flat)), sink);
      EXPECT_EQ(openDescriptors(), fds) << size;
      EXPECT_GT(list.size(), 0);
    }
    EXPECT_EQ(fileMappings(path), mappings) << size;
    {
      // parser prints to standard output: to /dev/null for the while.
      std::fflush(stdout);
      int saved = dup(1);
      int devNull = open("/dev/null", O_WRONLY);
      ASSERT_TRUE(saved >= 0 && devNull >= 0 && dup2(devNull, 1) == 1);
      close(devNull);
      std::size_t withSaved = openDescriptors();
      {
        vek::ExpressionList list = vek::parser(path.c_str());
        EXPECT_EQ(openDescriptors(), withSaved) << size;
      }
      std::fflush(stdout);
      dup2(saved, 1);
      close(saved);
    }
    EXPECT_EQ(openDescriptors(), fds) << size;
    EXPECT_EQ(fileMappings(path), mappings) << size;
  }
  std::fclose(sink);
}

}  // namespace
