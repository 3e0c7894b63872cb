// The vector operations of simd.hpp in 32-byte vectors of AVX2, for the
// x86-64-v3 kernels. Every function is compiled for that set alone (VEK_V3)
// and may only run where the processor reports it: the scanner calls them
// only then.
#pragma once

#include "kernel_set.hpp"

#if VEK_KERNELS_V3
#include <immintrin.h>

#include <cstdint>

namespace vek::detail::simd_v3 {

constexpr std::int64_t kWidth = 32;

struct Bytes {
  __m256i v;
};

VEK_V3 inline Bytes load(const char* p) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
VEK_V3 inline void store(char* p, Bytes b) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), b.v);
}
VEK_V3 inline Bytes splat(char c) { return {_mm256_set1_epi8(c)}; }
VEK_V3 inline Bytes zero() { return {_mm256_setzero_si256()}; }

VEK_V3 inline Bytes equal(Bytes a, Bytes b) { return {_mm256_cmpeq_epi8(a.v, b.v)}; }
VEK_V3 inline Bytes either(Bytes a, Bytes b) { return {_mm256_or_si256(a.v, b.v)}; }
VEK_V3 inline Bytes select(Bytes mask, Bytes yes, Bytes no) {
  return {_mm256_blendv_epi8(no.v, yes.v, mask.v)};
}
VEK_V3 inline std::uint32_t bits(Bytes mask) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask.v));
}
VEK_V3 inline bool any(Bytes mask) { return _mm256_testz_si256(mask.v, mask.v) == 0; }

VEK_V3 inline Bytes add(Bytes a, Bytes b) { return {_mm256_add_epi8(a.v, b.v)}; }
VEK_V3 inline Bytes subtract(Bytes a, Bytes b) { return {_mm256_sub_epi8(a.v, b.v)}; }

// Byte 15 of each 16-byte half in every byte of that half.
VEK_V3 inline __m256i halvesLast(Bytes b) { return _mm256_shuffle_epi8(b.v, _mm256_set1_epi8(15)); }
// Byte 31 in every byte.
VEK_V3 inline Bytes broadcastLast(Bytes b) {
  return {_mm256_permute4x64_epi64(halvesLast(b), 0xff)};
}
VEK_V3 inline std::int8_t lastByte(Bytes b) {
  return static_cast<std::int8_t>(_mm256_extract_epi8(b.v, 31));
}

// Byte i becomes the sum, modulo 256, of bytes 0 to i: each half summed on
// its own (the shifts stay within halves), then the first half's last sum
// added to the second.
VEK_V3 inline Bytes runningSum(Bytes b) {
  __m256i s = b.v;
  s = _mm256_add_epi8(s, _mm256_slli_si256(s, 1));
  s = _mm256_add_epi8(s, _mm256_slli_si256(s, 2));
  s = _mm256_add_epi8(s, _mm256_slli_si256(s, 4));
  s = _mm256_add_epi8(s, _mm256_slli_si256(s, 8));
  // The low half's last sum into the high half, zeros into the low one.
  const __m256i carry = _mm256_permute2x128_si256(halvesLast({s}), halvesLast({s}), 0x08);
  return {_mm256_add_epi8(s, carry)};
}

// The sum of the bytes, each taken as signed and between -16 and 16.
VEK_V3 inline int sumBytes(Bytes b) {
  const __m256i sums =
      _mm256_sad_epu8(_mm256_add_epi8(b.v, _mm256_set1_epi8(16)), _mm256_setzero_si256());
  const __m128i pairs =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<int>(_mm_cvtsi128_si64(pairs) + _mm_extract_epi64(pairs, 1)) - 32 * 16;
}

// Writes a0 b0 a1 b1 ... a31 b31: 64 bytes from `out`. The unpacks work
// within halves; the permutes put the halves in order.
VEK_V3 inline void storeInterleaved(char* out, Bytes a, Bytes b) {
  const __m256i low = _mm256_unpacklo_epi8(a.v, b.v);
  const __m256i high = _mm256_unpackhi_epi8(a.v, b.v);
  store(out, {_mm256_permute2x128_si256(low, high, 0x20)});
  store(out + 32, {_mm256_permute2x128_si256(low, high, 0x31)});
}

// Writes a0 b0 c0 d0 ... a31 b31 c31 d31: 128 bytes from `out`.
VEK_V3 inline void storeInterleaved(char* out, Bytes a, Bytes b, Bytes c, Bytes d) {
  const __m256i abLow = _mm256_unpacklo_epi8(a.v, b.v);
  const __m256i abHigh = _mm256_unpackhi_epi8(a.v, b.v);
  const __m256i cdLow = _mm256_unpacklo_epi8(c.v, d.v);
  const __m256i cdHigh = _mm256_unpackhi_epi8(c.v, d.v);
  const __m256i q0 = _mm256_unpacklo_epi16(abLow, cdLow);    // 0-3, 16-19
  const __m256i q1 = _mm256_unpackhi_epi16(abLow, cdLow);    // 4-7, 20-23
  const __m256i q2 = _mm256_unpacklo_epi16(abHigh, cdHigh);  // 8-11, 24-27
  const __m256i q3 = _mm256_unpackhi_epi16(abHigh, cdHigh);  // 12-15, 28-31
  store(out, {_mm256_permute2x128_si256(q0, q1, 0x20)});
  store(out + 32, {_mm256_permute2x128_si256(q2, q3, 0x20)});
  store(out + 64, {_mm256_permute2x128_si256(q0, q1, 0x31)});
  store(out + 96, {_mm256_permute2x128_si256(q2, q3, 0x31)});
}

// A block of 64 bytes in two vectors.
struct Block {
  Bytes p0, p1;
};

VEK_V3 inline Block loadBlock(const char* p) { return {load(p), load(p + kWidth)}; }
VEK_V3 inline Block equal(const Block& b, Bytes c) { return {equal(b.p0, c), equal(b.p1, c)}; }
VEK_V3 inline Block either(const Block& a, const Block& b) {
  return {either(a.p0, b.p0), either(a.p1, b.p1)};
}
VEK_V3 inline Block subtract(const Block& a, const Block& b) {
  return {subtract(a.p0, b.p0), subtract(a.p1, b.p1)};
}
VEK_V3 inline bool any(const Block& mask) { return any(either(mask.p0, mask.p1)); }
VEK_V3 inline std::uint64_t bits(const Block& mask) {
  return std::uint64_t{bits(mask.p0)} | std::uint64_t{bits(mask.p1)} << 32;
}
VEK_V3 inline Block runningSum(const Block& b) {
  const Bytes s0 = runningSum(b.p0);
  return {s0, add(runningSum(b.p1), broadcastLast(s0))};
}
VEK_V3 inline std::int8_t lastByte(const Block& b) { return lastByte(b.p1); }
VEK_V3 inline int sumBytes(const Block& b) { return sumBytes(add(b.p0, b.p1)); }
VEK_V3 inline std::uint64_t match(const Block& b, char c) { return bits(equal(b, splat(c))); }

}  // namespace vek::detail::simd_v3
#endif
