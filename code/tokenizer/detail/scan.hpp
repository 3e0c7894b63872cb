// The tokenizer's one scanner, which every road in is an adapter over. It
// takes a source a piece at a time, of any size, and carries everything it
// knows between pieces in a small value. For each piece it flattens (a
// newline or a tab becomes a space, a zero byte ends the text) while it
// rewrites (every string literal becomes an array of character literals),
// writes the rewritten bytes to its output, and splits them where the
// parentheses balance, reporting where each expression ends, where each
// literal opens and closes, and, when asked, where the source's newlines
// stand.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>

#include "kernel_set.hpp"
#include "kernels.hpp"

namespace vek::detail {

// The most source bytes rewritten in one step, and the most room one step
// asks of its output: each byte becomes at most four, and a literal left
// open at the end of the text closes with "[]".
inline constexpr std::int64_t kScanStep = std::int64_t{16} << 10;
inline constexpr std::int64_t kScanRoom = 4 * kScanStep + 2;

// The least an output's block may hold: a step's room and the bytes of a
// word not yet split (fewer than 64).
inline constexpr std::int64_t kScanBlockAtLeast = kScanRoom + 64;

// What a scan reports. Positions count from the start of the text, in
// source bytes or in rewritten bytes; a word is 64 positions, w covering
// [64w, 64w + 64), bit i for 64w + i. Each flag says whether the scan is to
// work out what its calls report.
template <class R>
concept ScanReport = requires(R& r, std::int64_t at, std::uint64_t bits, int count) {
  { R::kEnds } -> std::convertible_to<bool>;
  { R::kLiterals } -> std::convertible_to<bool>;
  { R::kNewlines } -> std::convertible_to<bool>;
  // Rewritten word `at`: a bit at each newly split byte that ends an
  // expression, `count` of them. Words come in order; a word split a part
  // at a time comes once for each part, with the bits of that part alone.
  r.ends(at, bits, count);
  // A literal whose opening quote is source byte `at` and whose "[" will be
  // rewritten byte `bits`.
  r.opened(at, bits);
  // Its closing quote, source byte `at`; -1 when the text ends first.
  r.closed(at);
  // Source word `at`: a bit at each newline of the newly taken bytes, in
  // the same way as ends.
  r.newlines(at, bits, count);
};

// A report that asks for nothing; reports that want something derive from
// it and say so.
struct ReportNothing {
  static constexpr bool kEnds = false;
  static constexpr bool kLiterals = false;
  static constexpr bool kNewlines = false;
  void ends(std::int64_t /*word*/, std::uint64_t /*bits*/, int /*count*/) {}
  void opened(std::int64_t /*quote*/, std::int64_t /*at*/) {}
  void closed(std::int64_t /*quote*/) {}
  void newlines(std::int64_t /*word*/, std::uint64_t /*bits*/, int /*count*/) {}
};

// Where the rewritten bytes go. reserve(n, keep) gives room for n bytes
// after those written; bytes before rewritten position `keep` may be handed
// on then (written out, copied out), and those from `keep` on stay where
// they are, at at(keep) and after. commit(end) takes what was written up to
// `end`.
template <class O>
concept ScanOutput = requires(O& o, std::int64_t n, std::int64_t keep, char* end) {
  { o.reserve(n, keep) } -> std::same_as<char*>;
  o.commit(end);
  { o.at(keep) } -> std::same_as<const char*>;
};

// Where a rewritten text given in order is split: the bytes split so far,
// and the depth after them. Every expression end is found here.
struct Splitter {
  std::int64_t split = 0;
  std::int64_t depth = 0;

  // Splits the rewritten bytes [split, upto), the first of which stands at
  // `text`, with the kernels K.
  template <class K, ScanReport Report>
  [[gnu::always_inline]] void run(const char* text, std::int64_t upto, Report& report) {
    // In locals: the report's stores may not touch them.
    std::int64_t p = split;
    std::int64_t d = depth;
    while (p < upto) {
      const std::int64_t offset = p & 63;
      const std::int64_t k = std::min(64 - offset, upto - p);
      const std::uint64_t bits = K::endBits(text, k, d) << offset;
      report.ends(p >> 6, bits, K::countBits(bits));
      text += k;
      p += k;
    }
    split = p;
    depth = d;
  }
};

// The whole state of a scan between two pieces.
struct ScanState {
  std::int64_t source = 0;   // source bytes taken
  std::int64_t written = 0;  // rewritten bytes written
  Splitter splitter;         // of which those split
  bool inLiteral = false;    // a string literal is open
  bool literalEmpty = true;  // and none of its characters is written yet
  bool ended = false;        // by a zero byte or finish()

  // Nothing open: what follows starts a scan of its own, from nothing.
  bool empty() const { return !inLiteral && splitter.depth == 0 && splitter.split == written; }
};

#if VEK_KERNELS_V3
template <ScanReport Report>
[[gnu::flatten]] VEK_V3 void splitV3(Splitter& s, const char* text, std::int64_t upto,
                                     Report& report) {
  s.run<V3Kernels>(text, upto, report);
}
#endif

// Splits a text held whole, text[split, upto) standing at `text`, with the
// kernels kernelSet() names.
template <ScanReport Report>
void splitWhole(Splitter& s, const char* text, std::int64_t upto, Report& report) {
  switch (kernelSet()) {
#if VEK_KERNELS_V3
    case KernelSet::v3:
      return splitV3(s, text, upto, report);
#endif
#if VEK_SIMD
    case KernelSet::vector:
      return s.run<VectorKernels>(text, upto, report);
#endif
    default:
      return s.run<PlainKernels>(text, upto, report);
  }
}

// The scanner: each piece is rewritten and split by the kernels of the set
// chosen when it is made, through a function compiled for that set, into
// which the kernels and the report are inlined.
template <ScanOutput Out, ScanReport Report>
class Scanner {
 public:
  Scanner(Out& out, Report& report, ScanState state = {})
      : out_(out), report_(report), s_(state), set_(kernelSet()) {}
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  const ScanState& state() const { return s_; }

  // Takes piece[0, n), the next bytes of the source; returns the bytes
  // taken: all of them, or those before a zero byte, which ends the text
  // (finish() is then called). After the end, nothing is taken.
  std::int64_t feed(const char* piece, std::int64_t n) {
    switch (set_) {
#if VEK_KERNELS_V3
      case KernelSet::v3:
        return feedV3(piece, n);
#endif
#if VEK_SIMD
      case KernelSet::vector:
        return feedWith<VectorKernels>(piece, n);
#endif
      default:
        return feedWith<PlainKernels>(piece, n);
    }
  }

  // Splits what is written but not yet split, the start of a word, so that
  // every end so far is reported and the state is exact.
  void settle() {
    if constexpr (Report::kEnds) {
      // Less than a word and a literal's close: the plain kernels serve.
      s_.splitter.template run<PlainKernels>(out_.at(s_.splitter.split), s_.written, report_);
    }
  }

  // The end of the source: a literal still open is closed, and every byte
  // is split.
  void finish() {
    if (s_.ended) return;
    if (s_.inLiteral) {
      char* o = out_.reserve(2, keep());
      char* const start = o;
      if (s_.literalEmpty) *o++ = '[';
      *o++ = ']';
      out_.commit(o);
      s_.written += o - start;
      s_.inLiteral = false;
      if constexpr (Report::kLiterals) report_.closed(-1);
    }
    settle();
    s_.ended = true;
  }

 private:
#if VEK_KERNELS_V3
  [[gnu::flatten]] VEK_V3 std::int64_t feedV3(const char* piece, std::int64_t n) {
    return feedWith<V3Kernels>(piece, n);
  }
#endif

  template <class K>
  [[gnu::always_inline]] std::int64_t feedWith(const char* piece, std::int64_t n) {
    const char* p = piece;
    const char* const end = piece + n;
    while (p < end && !s_.ended) {
      const char* stepEnd = p + std::min<std::int64_t>(end - p, kScanStep);
      char* o = out_.reserve(4 * (stepEnd - p) + 2, keep());
      char* const start = o;
      const char* stop = rewrite<K>(p, stepEnd, o);
      out_.commit(o);
      if constexpr (Report::kNewlines) markNewlines<K>(p, stop);
      s_.source += stop - p;
      s_.written += o - start;
      if constexpr (Report::kEnds) {
        s_.splitter.template run<K>(out_.at(s_.splitter.split), s_.written & ~std::int64_t{63},
                                    report_);
      }
      p = stop;
      if (stop < stepEnd) finish();  // at a zero byte
    }
    return p - piece;
  }

  // Where the output may let go: the start of the word being split.
  std::int64_t keep() const {
    return Report::kEnds ? s_.splitter.split & ~std::int64_t{63} : s_.written;
  }

  // Rewrites the step [p, end) into o, o moved past what it wrote; returns
  // where it stopped: `end`, or a zero byte.
  template <class K>
  [[gnu::always_inline]] const char* rewrite(const char* p, const char* end, char*& out) {
    const char* const first = p;
    char* o = out;
    for (;;) {
      if (s_.inLiteral) {
        std::int64_t k = K::expandFlat(p, end - p, o);
        // "[" stands where the first character's comma would.
        if (s_.literalEmpty && k > 0) {
          *o = '[';
          s_.literalEmpty = false;
        }
        o += 4 * k;
        p += k;
        if (p == end || *p == '\0') break;
        if (s_.literalEmpty) *o++ = '[';
        *o++ = ']';
        if constexpr (Report::kLiterals) report_.closed(s_.source + (p - first));
        s_.inLiteral = false;
        ++p;
      }
      std::int64_t k = K::copyFlat(p, end - p, o);
      o += k;
      p += k;
      if (p == end || *p == '\0') break;
      if constexpr (Report::kLiterals) {
        report_.opened(s_.source + (p - first), s_.written + (o - out));
      }
      s_.inLiteral = true;
      s_.literalEmpty = true;
      ++p;
    }
    out = o;
    return p;
  }

  // The newlines of the source bytes [p, stop), which start at s_.source.
  template <class K>
  [[gnu::always_inline]] void markNewlines(const char* p, const char* stop) {
    std::int64_t at = s_.source;
    const std::int64_t last = at + (stop - p);
    while (at < last) {
      const std::int64_t offset = at & 63;
      const std::int64_t k = std::min(64 - offset, last - at);
      const std::uint64_t bits = K::matchBits(p, k, '\n') << offset;
      report_.newlines(at >> 6, bits, K::countBits(bits));
      p += k;
      at += k;
    }
  }

  Out& out_;
  Report& report_;
  ScanState s_;
  KernelSet set_;
};

}  // namespace vek::detail
