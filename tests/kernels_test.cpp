// Each vector rendering of every tokenizer kernel that this machine runs
// against its plain rendering, for every length up to a few hundred bytes at
// every offset from a 16-byte boundary, on random bytes and on bytes made to
// sit where the vector code changes its mind (vector and block edges, the
// depth bound). Where this architecture has no vector rendering there is
// nothing to hold it to, and the tests say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>
#include <vek/tokenizer/detail/kernels.hpp>

#include "support/case_name.hpp"

namespace {

using namespace std::string_literals;
namespace plain = vek::detail::plain;

#if VEK_SIMD
constexpr std::size_t kLongest = 300;
constexpr std::size_t kOffsets = 16;
constexpr unsigned char kGuard = 0x5a;

// Sources of test texts: each yields a text of the asked length.
using Maker = std::function<std::string(std::size_t length, std::mt19937& rng)>;

Maker from(const std::string& alphabet) {
  return [alphabet](std::size_t length, std::mt19937& rng) {
    std::string s(length, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
}

// One `special` byte at a random position among `filler`, the position
// running over the whole length as the draws go on.
Maker oneOf(char special, char filler) {
  return [special, filler](std::size_t length, std::mt19937& rng) {
    std::string s(length, filler);
    if (length > 0) s[rng() % length] = special;
    return s;
  };
}

std::string anyByte() {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return all;
}

// A text at `offset` bytes past a 16-byte boundary, with guard bytes after it.
class Placed {
 public:
  Placed(const std::string& text, std::size_t offset, std::size_t room)
      : storage_(offset + room + 64, static_cast<char>(kGuard)) {
    std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage_.data());
    std::size_t skip = (16 - base % 16) % 16;
    storage_.insert(storage_.begin(), skip, static_cast<char>(kGuard));
    data_ = storage_.data() + skip + offset;
    std::memcpy(data_, text.data(), text.size());
  }
  char* data() { return data_; }
  // Everything from the text on, guards included.
  std::string first(std::size_t bytes) const { return std::string(data_, bytes); }

 private:
  std::vector<char> storage_;
  char* data_;
};

// Calls `check` for every length, offset and maker, with a few draws each.
void forEveryText(const std::vector<Maker>& makers,
                  const std::function<void(const std::string&, std::size_t)>& check) {
  std::mt19937 rng(16);
  for (const Maker& make : makers) {
    for (std::size_t length = 0; length <= kLongest; ++length) {
      for (std::size_t offset = 0; offset < kOffsets; ++offset) {
        check(make(length, rng), offset);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// A vector rendering, by its functions.
struct Wide {
  std::string name;
  vek::detail::KernelSet set;
  std::int64_t (*flatten)(char*, std::int64_t);
  std::int64_t (*copyFlat)(const char*, std::int64_t, char*);
  std::int64_t (*expandFlat)(const char*, std::int64_t, char*);
  std::uint64_t (*matchBits)(const char*, std::int64_t, char);
  void (*linePerByte)(const char*, char*);
  std::uint64_t (*endBits)(const char*, std::int64_t, std::int64_t&);
};

std::vector<Wide> wideSetsHere() {
  namespace d = vek::detail;
  std::vector<Wide> all = {
    {"vector", d::KernelSet::vector, d::vector::flatten, d::vector::copyFlat, d::vector::expandFlat,
     d::vector::matchBits, d::vector::linePerByte, d::vector::endBits},
#if VEK_KERNELS_V3
    {"v3", d::KernelSet::v3, d::v3::flatten, d::v3::copyFlat, d::v3::expandFlat, d::v3::matchBits,
     d::v3::linePerByte, d::v3::endBits},
#endif
  };
  std::vector<Wide> here;
  for (const Wide& w : all) {
    if (d::kernelSetRuns(w.set)) here.push_back(w);
  }
  return here;
}

void PrintTo(const Wide& w, std::ostream* os) { *os << w.name; }

class Kernels : public ::testing::TestWithParam<Wide> {};

INSTANTIATE_TEST_SUITE_P(Sets, Kernels, ::testing::ValuesIn(wideSetsHere()), vektest::CaseName());

TEST_P(Kernels, Flatten) {
  const Wide& wide = GetParam();
  forEveryText({from("\n\t a\0\x8a\x89\xff"s), oneOf('\0', '\n'), oneOf('\t', 'x'), from("ab")},
               [&](const std::string& text, std::size_t offset) {
                 Placed a(text, offset, text.size());
                 Placed b(text, offset, text.size());
                 auto n = static_cast<std::int64_t>(text.size());
                 ASSERT_EQ(wide.flatten(a.data(), n), plain::flatten(b.data(), n)) << offset;
                 ASSERT_EQ(a.first(text.size() + 32), b.first(text.size() + 32)) << offset;
               });
}

TEST_P(Kernels, CopyFlat) {
  const Wide& wide = GetParam();
  forEveryText({from("\"a\xa2\0 \n\t"s), oneOf('"', 'x'), oneOf('\0', '\n'), from("abc\t")},
               [&](const std::string& text, std::size_t offset) {
                 Placed in(text, offset, text.size());
                 Placed a(std::string(), offset, text.size());
                 Placed b(std::string(), offset, text.size());
                 auto n = static_cast<std::int64_t>(text.size());
                 std::int64_t k = wide.copyFlat(in.data(), n, a.data());
                 ASSERT_EQ(k, plain::copyFlat(in.data(), n, b.data())) << offset;
                 auto copied = static_cast<std::size_t>(k);
                 ASSERT_EQ(a.first(copied), b.first(copied)) << offset;
                 // Nothing written past the room given.
                 ASSERT_EQ(a.first(text.size() + 32).substr(text.size()),
                           std::string(32, static_cast<char>(kGuard)));
               });
}

TEST_P(Kernels, ExpandFlat) {
  const Wide& wide = GetParam();
  forEveryText({from(anyByte()), oneOf('"', 'x'), oneOf('\0', '\t'), from("\"a\"\n")},
               [&](const std::string& text, std::size_t offset) {
                 Placed in(text, offset, text.size());
                 Placed a(std::string(), offset, 4 * text.size());
                 Placed b(std::string(), offset, 4 * text.size());
                 auto n = static_cast<std::int64_t>(text.size());
                 std::int64_t k = wide.expandFlat(in.data(), n, a.data());
                 ASSERT_EQ(k, plain::expandFlat(in.data(), n, b.data())) << offset;
                 auto written = static_cast<std::size_t>(4 * k);
                 ASSERT_EQ(a.first(written), b.first(written)) << offset;
                 // Nothing written past the room given.
                 ASSERT_EQ(a.first(4 * text.size() + 32).substr(4 * text.size()),
                           std::string(32, static_cast<char>(kGuard)));
               });
}

TEST_P(Kernels, MatchBits) {
  const Wide& wide = GetParam();
  forEveryText(
      {from("\n\na\x8a "), oneOf('\n', 'x')}, [&](const std::string& text, std::size_t offset) {
        Placed in(text, offset, text.size());
        for (std::int64_t n = 0;
             n <= std::min<std::int64_t>(64, static_cast<std::int64_t>(text.size())); n += 16) {
          ASSERT_EQ(wide.matchBits(in.data(), n, '\n'), plain::matchBits(in.data(), n, '\n'))
              << offset << " " << n;
        }
        auto all = std::min<std::int64_t>(64, static_cast<std::int64_t>(text.size()));
        ASSERT_EQ(wide.matchBits(in.data(), all, '\n'), plain::matchBits(in.data(), all, '\n'));
      });
}

TEST_P(Kernels, LinePerByte) {
  const Wide& wide = GetParam();
  std::mt19937 rng(64);
  for (int draw = 0; draw < 16; ++draw) {
    std::string word = from(anyByte())(64, rng);
    Placed a(std::string(), static_cast<std::size_t>(draw), 128);
    Placed b(std::string(), static_cast<std::size_t>(draw), 128);
    wide.linePerByte(word.data(), a.data());
    plain::linePerByte(word.data(), b.data());
    ASSERT_EQ(a.first(128 + 32), b.first(128 + 32)) << draw;
  }
}

// Runs of one parenthesis then the other, so that the depth comes back to 0
// at every distance from where the scan starts, near the bound and past it.
Maker runs() {
  return [](std::size_t length, std::mt19937& rng) {
    std::string s;
    while (s.size() < length) {
      std::size_t run = rng() % 40;
      char c = rng() % 2 == 0 ? '(' : ')';
      s.append(run, c);
      s += rng() % 3 == 0 ? "x" : "";
    }
    return s.substr(0, length);
  };
}

// Word after word across the text, as the splitting reads it, from depths
// at 0, near the bound of a block and far beyond it, and at the first
// block's count of closing parentheses and either side of it.
TEST_P(Kernels, EndBits) {
  const Wide& wide = GetParam();
  forEveryText({from("(()))(x"), from("((((()"), from("())))"), runs(), from("\xa8\xa9()"),
                oneOf('(', 'x'), oneOf(')', '\0')},
               [&](const std::string& text, std::size_t offset) {
                 Placed in(text, offset, text.size());
                 auto n = static_cast<std::int64_t>(text.size());
                 // The closing parentheses of the first block: a depth at
                 // their number is the highest that can come back within it.
                 auto closes = static_cast<std::int64_t>(
                     std::count(text.begin(), text.begin() + std::min<std::int64_t>(64, n), ')'));
                 for (std::int64_t start :
                      {std::int64_t{0}, std::int64_t{-40}, std::int64_t{-17}, std::int64_t{-16},
                       std::int64_t{-15}, std::int64_t{-1}, std::int64_t{1}, std::int64_t{15},
                       std::int64_t{16}, std::int64_t{17}, std::int64_t{33}, std::int64_t{300},
                       -(std::int64_t{1} << 40), closes - 1, closes, closes + 1}) {
                   std::int64_t depthA = start;
                   std::int64_t depthB = start;
                   for (std::int64_t base = 0; base < n; base += 64) {
                     std::int64_t k = std::min<std::int64_t>(64, n - base);
                     ASSERT_EQ(wide.endBits(in.data() + base, k, depthA),
                               plain::endBits(in.data() + base, k, depthB))
                         << offset << " from " << start << " at " << base;
                     ASSERT_EQ(depthA, depthB) << offset << " from " << start << " at " << base;
                   }
                 }
               });
}

#else

TEST(Kernels, NoVectorRenderingHere) {
  GTEST_SKIP() << "this architecture has only the plain kernels";
}

#endif

// A scan runs the best set the processor runs unless a test chooses one;
// a set that does not run here cannot be chosen, and changes nothing.
TEST(KernelChoice, TheBestUnlessChosen) {
  namespace d = vek::detail;
  const d::KernelSet all[] = {d::KernelSet::plain, d::KernelSet::vector, d::KernelSet::v3};
  d::KernelSet best = d::KernelSet::plain;
  for (d::KernelSet set : all) {
    if (d::kernelSetRuns(set)) best = set;
  }
  EXPECT_EQ(d::kernelSet(), best);
  EXPECT_EQ(d::kernelSetRuns(d::KernelSet::vector), VEK_SIMD != 0);
  for (d::KernelSet set : all) {
    ASSERT_TRUE(d::chooseKernelSet(d::KernelSet::plain));
    EXPECT_EQ(d::chooseKernelSet(set), d::kernelSetRuns(set));
    EXPECT_EQ(d::kernelSet(), d::kernelSetRuns(set) ? set : d::KernelSet::plain);
  }
  ASSERT_TRUE(d::chooseKernelSet(d::KernelSet::plain));
  d::chooseBestKernels();
  EXPECT_EQ(d::kernelSet(), best);
}

}  // namespace
