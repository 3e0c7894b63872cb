// Benchmark sources of a given size and kind (see gen.cpp for the kinds).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace vekbench {

// Builds random vek source in out_ until it reaches the requested size, drawing every random
// choice from one seeded engine. The nested and string-heavy kinds grow piece by piece and may run
// past the size by part of the last piece, while the uniform ones are built in one go. With a
// sink, full buffers are written out along the way and size_ shrinks to match, so a caller must
// end with finish() to get the tail written.
class Generator {
 public:
  // Writes to `sink` (null: keeps everything in text()) in pieces of about 1 MiB.
  Generator(std::uint64_t size, std::uint32_t seed, std::FILE* sink = nullptr)
      : size_(size), rng_(seed), sink_(sink) {}

  void program() {
    while (out_.size() < size_) {
      expression(0, 6);
      out_ += '\n';
      if (pick(8) == 0) out_ += '\n';
      flushIfBig();
    }
  }

  void strings() {
    while (out_.size() < size_) {
      out_ += "(print \"";
      std::size_t n = 200 + pick(400);
      for (std::size_t i = 0; i < n; ++i) out_ += kText[pick(sizeof kText - 1)];
      out_ += "\")\n";
      flushIfBig();
    }
  }

  void spaces() { out_.assign(size_, ' '); }

  void onebig() {
    out_ += "(program";
    // The 2 keeps room for the closing parenthesis and newline.
    while (out_.size() + 2 < size_) {
      out_ += "\n  ";
      expression(1, 4);
      flushIfBig();
    }
    out_ += ")\n";
  }

  void deep() {
    // Halving rounds down, so an odd size gives one byte less: 7 becomes three of each
    // parenthesis.
    out_.assign(size_ / 2, '(');
    out_.append(size_ / 2, ')');
  }

  void finish() {
    if (sink_ == nullptr) return;
    std::fwrite(out_.data(), 1, out_.size(), sink_);
    out_.clear();
  }
  const std::string& text() const { return out_; }

 private:
  static constexpr char kText[] = "the quick brown fox, jumps over the lazy dog; 0123456789 ";
  static constexpr const char* kNames[] = {"define", "let",  "print", "if",  "fn", "add",
                                           "mul",    "cons", "list",  "map", "x",  "acc"};
  static constexpr const char* kTypes[] = {"i64", "i32", "u64", "u32", "char", "float"};

  // Uniform in 0 to n - 1. n must be at least 1, since n - 1 would wrap at 0.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  void indent(int depth) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void atom() {
    switch (pick(8)) {
      case 0:
        out_ += std::to_string(pick(100000));
        break;
      case 1:
        out_ += std::to_string(pick(1000)) + "." + std::to_string(pick(100));
        break;
      case 2:
        out_ += '\'';
        out_ += static_cast<char>('a' + pick(26));
        out_ += '\'';
        break;
      case 3:
        out_ += std::string(kNames[pick(12)]) + ":" + kTypes[pick(6)];
        break;
      case 4: {
        out_ += '[';
        std::size_t n = 1 + pick(6);
        for (std::size_t i = 0; i < n; ++i) {
          if (i > 0) out_ += ',';
          out_ += std::to_string(pick(100));
        }
        out_ += ']';
        break;
      }
      case 5: {
        out_ += '"';
        std::size_t n = 3 + pick(20);
        for (std::size_t i = 0; i < n; ++i) out_ += kText[pick(sizeof kText - 1)];
        out_ += '"';
        break;
      }
      // Draws 6 and 7 both land here, so a bare name comes up twice as often as each other form.
      default:
        out_ += kNames[pick(12)];
    }
  }

  void expression(int depth, int maxDepth) {
    out_ += '(';
    out_ += kNames[pick(12)];
    std::size_t n = 1 + pick(4);
    for (std::size_t i = 0; i < n; ++i) {
      // Bounds the recursion: from depth 0 with maxDepth 6, the deepest expression is at depth 5.
      if (depth + 1 < maxDepth && pick(3) == 0) {
        indent(depth + 1);
        expression(depth + 1, maxDepth);
      } else {
        out_ += ' ';
        atom();
      }
    }
    out_ += ')';
  }

  void flushIfBig() {
    if (sink_ == nullptr || out_.size() < (1u << 20)) return;
    // Must precede finish(), which empties out_. The min stops the unsigned size_ from wrapping
    // when the last piece overshot; it becomes 0 and the caller's loop ends.
    size_ -= std::min<std::uint64_t>(size_, out_.size());
    finish();
  }

  // Bytes still to be produced, counting those waiting in out_ but not those already flushed.
  std::uint64_t size_;
  std::mt19937 rng_;
  std::FILE* sink_;
  std::string out_;
};

}  // namespace vekbench
