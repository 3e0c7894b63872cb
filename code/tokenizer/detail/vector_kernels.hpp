// The vector renderings of the byte kernels, written once against a vector
// wrapper. No include guard: kernels.hpp includes it once per wrapper,
// inside the namespace of that set, with `wide` naming the wrapper and
// VEK_KERNEL what each function is declared with.
// The bytes of v made flat.
VEK_KERNEL wide::Bytes flat(wide::Bytes v) {
  using namespace wide;
  return select(either(equal(v, splat('\n')), equal(v, splat('\t'))), splat(' '), v);
}

// Bit i set where byte i of v is a double quote or a zero byte.
VEK_KERNEL std::uint32_t stops(wide::Bytes v) {
  using namespace wide;
  return wide::bits(either(equal(v, splat('"')), equal(v, zero())));
}

// Whole vectors, then the plain rendering for what is left (or for
// the block where the answer lies, where that is simpler).
VEK_KERNEL std::int64_t flatten(char* s, std::int64_t n) {
  using namespace wide;
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(s + i);
    if (any(equal(v, zero()))) break;  // the plain loop finishes this block
    store(s + i, flat(v));
  }
  return i + plain::flatten(s + i, n - i);
}

// Each block is loaded once, stored flat, and searched for where the run stops.
VEK_KERNEL std::int64_t copyFlat(const char* text, std::int64_t n, char* out) {
  using namespace wide;
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(text + i);
    store(out + i, flat(v));
    if (std::uint32_t hits = stops(v); hits != 0) return i + std::countr_zero(hits);
  }
  return i + plain::copyFlat(text + i, n - i, out + i);
}

// Each block is expanded whole, then searched for where the run stops.
VEK_KERNEL std::int64_t expandFlat(const char* text, std::int64_t n, char* out) {
  using namespace wide;
  const Bytes comma = splat(',');
  const Bytes apostrophe = splat('\'');
  std::int64_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    Bytes v = load(text + i);
    storeInterleaved(out + 4 * i, comma, apostrophe, flat(v), apostrophe);
    if (std::uint32_t hits = stops(v); hits != 0) return i + std::countr_zero(hits);
  }
  return i + plain::expandFlat(text + i, n - i, out + 4 * i);
}

// A block of 64 at a time: the running sum of the bytes' deltas gives the
// depth after each byte less the depth before the block, between -64 and
// 64; the bytes where it is minus that depth end expressions. The sums do
// not depend on the depth, so that blocks do not wait on each other but
// for one addition.
[[gnu::always_inline]] VEK_KERNEL std::uint64_t endBits(const char* text, std::int64_t n,
                                                        std::int64_t& depth) {
  using namespace wide;
  if (n < 64) return plain::endBits(text, n, depth);
  const Block b = loadBlock(text);
  const Block opens = equal(b, splat('('));
  const Block closes = equal(b, splat(')'));
  // No parenthesis (inside a long literal, or between expressions): the
  // depth stays, and every byte ends an expression or none does.
  if (!any(either(opens, closes))) return depth == 0 ? ~std::uint64_t{0} : 0;
  // A comparison's all-ones byte is -1: closes - opens is each byte's delta.
  const Block deltas = subtract(closes, opens);
  // A depth beyond 64 either way cannot come back within the block (deep
  // nesting, or a long run of closing parentheses), nor can one above the
  // block's count of closing parentheses, which is counted only when the
  // depth is within 64 (no expression ends here): only the sum matters.
  if (depth < -64 || depth > 64 || depth > -sumBytes(closes)) {
    depth += sumBytes(deltas);
    return 0;
  }
  const Block sums = runningSum(deltas);
  const char target = static_cast<char>(-depth);
  depth += lastByte(sums);
  return wide::bits(equal(sums, splat(target)));
}

VEK_KERNEL std::uint64_t matchBits(const char* text, std::int64_t n, char c) {
  if (n < 64) return plain::matchBits(text, n, c);
  return wide::match(wide::loadBlock(text), c);
}

VEK_KERNEL void linePerByte(const char* word, char* out) {
  using namespace wide;
  const Bytes newline = splat('\n');
  for (std::int64_t i = 0; i < 64; i += kWidth)
    storeInterleaved(out + 2 * i, load(word + i), newline);
}
