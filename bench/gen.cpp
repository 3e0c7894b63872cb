// vek-gen: writes a benchmark source of about a given size to standard output.
//   vek-gen KIND BYTES [SEED]
// KIND is one of:
//   program  a realistic program: nested, indented expressions with names,
//            numbers, decimals, characters, definitions, arrays and strings
//   spaces   every byte a space, so every byte is an expression of its own
//   strings  expressions holding long string literals
//   onebig   the whole file one expression
//   deep     parentheses nested as deep as the file allows
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

class Generator {
 public:
  Generator(std::uint64_t size, std::uint32_t seed) : size_(size), rng_(seed) {}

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
    while (out_.size() + 2 < size_) {
      out_ += "\n  ";
      expression(1, 4);
      flushIfBig();
    }
    out_ += ")\n";
  }

  void deep() {
    out_.assign(size_ / 2, '(');
    out_.append(size_ / 2, ')');
  }

  void finish() {
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
  }

 private:
  static constexpr char kText[] = "the quick brown fox, jumps over the lazy dog; 0123456789 ";
  static constexpr const char* kNames[] = {"define", "let",  "print", "if",  "fn", "add",
                                           "mul",    "cons", "list",  "map", "x",  "acc"};
  static constexpr const char* kTypes[] = {"i64", "i32", "u64", "u32", "char", "float"};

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
      default:
        out_ += kNames[pick(12)];
    }
  }

  void expression(int depth, int maxDepth) {
    out_ += '(';
    out_ += kNames[pick(12)];
    std::size_t n = 1 + pick(4);
    for (std::size_t i = 0; i < n; ++i) {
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
    if (out_.size() < (1u << 20)) return;
    written_ += out_.size();
    size_ -= std::min<std::uint64_t>(size_, out_.size());
    finish();
  }

  std::uint64_t size_;
  std::uint64_t written_ = 0;
  std::mt19937 rng_;
  std::string out_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vek-gen program|spaces|strings|onebig|deep BYTES [SEED]\n");
    return 2;
  }
  Generator g(std::strtoull(argv[2], nullptr, 10),
              argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1);
  std::string kind = argv[1];
  if (kind == "program") {
    g.program();
  } else if (kind == "spaces") {
    g.spaces();
  } else if (kind == "strings") {
    g.strings();
  } else if (kind == "onebig") {
    g.onebig();
  } else if (kind == "deep") {
    g.deep();
  } else {
    std::fprintf(stderr, "vek-gen: unknown kind %s\n", argv[1]);
    return 2;
  }
  g.finish();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
