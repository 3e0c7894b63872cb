// The few 16-byte vector operations the tokenizer's kernels are written
// against, one rendering per architecture, chosen at compile time: SSE2 on
// x86-64, NEON on aarch64, SIMD128 on WebAssembly (-msimd128). Elsewhere
// VEK_SIMD is 0 and only the plain kernels exist.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VEK_SIMD 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define VEK_SIMD 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define VEK_SIMD 1
#else
#define VEK_SIMD 0
#endif

#if VEK_SIMD
namespace vek::detail::simd {

constexpr std::int64_t kWidth = 16;

#if defined(__SSE2__)

struct Bytes {
  __m128i v;
};

inline Bytes load(const char* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
inline void store(char* p, Bytes b) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b.v); }
inline Bytes splat(char c) { return {_mm_set1_epi8(c)}; }
inline Bytes zero() { return {_mm_setzero_si128()}; }

// All ones in each byte where a and b are equal, zeros elsewhere.
inline Bytes equal(Bytes a, Bytes b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
// All ones in each byte where a is greater than b, both taken as signed.
inline Bytes greater(Bytes a, Bytes b) { return {_mm_cmpgt_epi8(a.v, b.v)}; }
inline Bytes either(Bytes a, Bytes b) { return {_mm_or_si128(a.v, b.v)}; }
// Bytes of `yes` where `mask` is all ones, of `no` where it is zero.
inline Bytes select(Bytes mask, Bytes yes, Bytes no) {
  return {_mm_or_si128(_mm_and_si128(mask.v, yes.v), _mm_andnot_si128(mask.v, no.v))};
}
// Bit i set when byte i of a comparison's result is all ones.
inline std::uint32_t bits(Bytes mask) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(mask.v));
}
inline bool any(Bytes mask) { return _mm_movemask_epi8(mask.v) != 0; }

// Lane-wise, modulo 256.
inline Bytes add(Bytes a, Bytes b) { return {_mm_add_epi8(a.v, b.v)}; }
inline Bytes subtract(Bytes a, Bytes b) { return {_mm_sub_epi8(a.v, b.v)}; }
// Byte i moves to byte i + N; the first N bytes become zero.
template <int N>
Bytes shiftUp(Bytes b) {
  return {_mm_slli_si128(b.v, N)};
}
inline std::int8_t lastByte(Bytes b) {
  return static_cast<std::int8_t>(_mm_extract_epi16(b.v, 7) >> 8);
}
// Byte 15 in every byte.
inline Bytes broadcastLast(Bytes b) {
  __m128i pairs = _mm_unpackhi_epi8(b.v, b.v);       // bytes 8 to 15, each twice
  __m128i quads = _mm_unpackhi_epi16(pairs, pairs);  // bytes 12 to 15, each four times
  return {_mm_shuffle_epi32(quads, 0xff)};
}

// The sum of the bytes, each taken as signed and between -16 and 16.
inline int sumBytes(Bytes b) {
  // Biased to be unsigned, summed by halves, the bias taken off again.
  __m128i sums = _mm_sad_epu8(_mm_add_epi8(b.v, _mm_set1_epi8(16)), _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4) - 16 * 16;
}

// Writes a0 b0 a1 b1 ... a15 b15: 32 bytes from `out`.
inline void storeInterleaved(char* out, Bytes a, Bytes b) {
  store(out, {_mm_unpacklo_epi8(a.v, b.v)});
  store(out + 16, {_mm_unpackhi_epi8(a.v, b.v)});
}

// Writes a0 b0 c0 d0 a1 b1 c1 d1 ... a15 b15 c15 d15: 64 bytes from `out`.
inline void storeInterleaved(char* out, Bytes a, Bytes b, Bytes c, Bytes d) {
  __m128i abLow = _mm_unpacklo_epi8(a.v, b.v);
  __m128i abHigh = _mm_unpackhi_epi8(a.v, b.v);
  __m128i cdLow = _mm_unpacklo_epi8(c.v, d.v);
  __m128i cdHigh = _mm_unpackhi_epi8(c.v, d.v);
  store(out, {_mm_unpacklo_epi16(abLow, cdLow)});
  store(out + 16, {_mm_unpackhi_epi16(abLow, cdLow)});
  store(out + 32, {_mm_unpacklo_epi16(abHigh, cdHigh)});
  store(out + 48, {_mm_unpackhi_epi16(abHigh, cdHigh)});
}

#elif defined(__wasm_simd128__)

struct Bytes {
  v128_t v;
};

inline Bytes load(const char* p) { return {wasm_v128_load(p)}; }
inline void store(char* p, Bytes b) { wasm_v128_store(p, b.v); }
inline Bytes splat(char c) { return {wasm_i8x16_splat(c)}; }
inline Bytes zero() { return {wasm_i64x2_const(0, 0)}; }

inline Bytes equal(Bytes a, Bytes b) { return {wasm_i8x16_eq(a.v, b.v)}; }
inline Bytes greater(Bytes a, Bytes b) { return {wasm_i8x16_gt(a.v, b.v)}; }
inline Bytes either(Bytes a, Bytes b) { return {wasm_v128_or(a.v, b.v)}; }
inline Bytes select(Bytes mask, Bytes yes, Bytes no) {
  return {wasm_v128_bitselect(yes.v, no.v, mask.v)};
}
inline std::uint32_t bits(Bytes mask) { return wasm_i8x16_bitmask(mask.v); }
inline bool any(Bytes mask) { return wasm_v128_any_true(mask.v); }

inline Bytes add(Bytes a, Bytes b) { return {wasm_i8x16_add(a.v, b.v)}; }
inline Bytes subtract(Bytes a, Bytes b) { return {wasm_i8x16_sub(a.v, b.v)}; }
// Lane i of the result takes lane i - N of b, or a zero of the first operand.
#define VEK_UP(i) ((i) < N ? 0 : 16 + (i)-N)
template <int N>
Bytes shiftUp(Bytes b) {
  return {wasm_i8x16_shuffle(wasm_i64x2_const(0, 0), b.v, VEK_UP(0), VEK_UP(1), VEK_UP(2),
                             VEK_UP(3), VEK_UP(4), VEK_UP(5), VEK_UP(6), VEK_UP(7), VEK_UP(8),
                             VEK_UP(9), VEK_UP(10), VEK_UP(11), VEK_UP(12), VEK_UP(13), VEK_UP(14),
                             VEK_UP(15))};
}
#undef VEK_UP
inline std::int8_t lastByte(Bytes b) { return wasm_i8x16_extract_lane(b.v, 15); }
inline Bytes broadcastLast(Bytes b) {
  return {
      wasm_i8x16_shuffle(b.v, b.v, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15)};
}
inline int sumBytes(Bytes b) {
  v128_t sums = wasm_i32x4_extadd_pairwise_i16x8(wasm_i16x8_extadd_pairwise_i8x16(b.v));
  return wasm_i32x4_extract_lane(sums, 0) + wasm_i32x4_extract_lane(sums, 1) +
         wasm_i32x4_extract_lane(sums, 2) + wasm_i32x4_extract_lane(sums, 3);
}

inline void storeInterleaved(char* out, Bytes a, Bytes b) {
  store(out,
        {wasm_i8x16_shuffle(a.v, b.v, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)});
  store(out + 16, {wasm_i8x16_shuffle(a.v, b.v, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14,
                                      30, 15, 31)});
}

inline void storeInterleaved(char* out, Bytes a, Bytes b, Bytes c, Bytes d) {
  v128_t abLow =
      wasm_i8x16_shuffle(a.v, b.v, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  v128_t abHigh =
      wasm_i8x16_shuffle(a.v, b.v, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  v128_t cdLow =
      wasm_i8x16_shuffle(c.v, d.v, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  v128_t cdHigh =
      wasm_i8x16_shuffle(c.v, d.v, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  store(out, {wasm_i16x8_shuffle(abLow, cdLow, 0, 8, 1, 9, 2, 10, 3, 11)});
  store(out + 16, {wasm_i16x8_shuffle(abLow, cdLow, 4, 12, 5, 13, 6, 14, 7, 15)});
  store(out + 32, {wasm_i16x8_shuffle(abHigh, cdHigh, 0, 8, 1, 9, 2, 10, 3, 11)});
  store(out + 48, {wasm_i16x8_shuffle(abHigh, cdHigh, 4, 12, 5, 13, 6, 14, 7, 15)});
}

#else  // NEON

struct Bytes {
  uint8x16_t v;
};

inline Bytes load(const char* p) { return {vld1q_u8(reinterpret_cast<const std::uint8_t*>(p))}; }
inline void store(char* p, Bytes b) { vst1q_u8(reinterpret_cast<std::uint8_t*>(p), b.v); }
inline Bytes splat(char c) { return {vdupq_n_u8(static_cast<std::uint8_t>(c))}; }
inline Bytes zero() { return {vdupq_n_u8(0)}; }

inline Bytes equal(Bytes a, Bytes b) { return {vceqq_u8(a.v, b.v)}; }
inline Bytes greater(Bytes a, Bytes b) {
  return {vcgtq_s8(vreinterpretq_s8_u8(a.v), vreinterpretq_s8_u8(b.v))};
}
inline Bytes either(Bytes a, Bytes b) { return {vorrq_u8(a.v, b.v)}; }
inline Bytes select(Bytes mask, Bytes yes, Bytes no) { return {vbslq_u8(mask.v, yes.v, no.v)}; }
inline std::uint32_t bits(Bytes mask) {
  // Each byte keeps the one bit of its own position, then each half is summed.
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t kept = vandq_u8(mask.v, weights);
  return vaddv_u8(vget_low_u8(kept)) |
         (static_cast<std::uint32_t>(vaddv_u8(vget_high_u8(kept))) << 8);
}
inline bool any(Bytes mask) { return vmaxvq_u8(mask.v) != 0; }

inline Bytes add(Bytes a, Bytes b) { return {vaddq_u8(a.v, b.v)}; }
inline Bytes subtract(Bytes a, Bytes b) { return {vsubq_u8(a.v, b.v)}; }
template <int N>
Bytes shiftUp(Bytes b) {
  return {vextq_u8(vdupq_n_u8(0), b.v, 16 - N)};
}
inline std::int8_t lastByte(Bytes b) { return static_cast<std::int8_t>(vgetq_lane_u8(b.v, 15)); }
inline Bytes broadcastLast(Bytes b) { return {vdupq_laneq_u8(b.v, 15)}; }
inline int sumBytes(Bytes b) { return vaddlvq_s8(vreinterpretq_s8_u8(b.v)); }

inline void storeInterleaved(char* out, Bytes a, Bytes b) {
  vst2q_u8(reinterpret_cast<std::uint8_t*>(out), (uint8x16x2_t{{a.v, b.v}}));
}

inline void storeInterleaved(char* out, Bytes a, Bytes b, Bytes c, Bytes d) {
  vst4q_u8(reinterpret_cast<std::uint8_t*>(out), (uint8x16x4_t{{a.v, b.v, c.v, d.v}}));
}

#endif

// Byte i becomes the sum, modulo 256, of bytes 0 to i.
inline Bytes runningSum(Bytes b) {
  b = add(b, shiftUp<1>(b));
  b = add(b, shiftUp<2>(b));
  b = add(b, shiftUp<4>(b));
  return add(b, shiftUp<8>(b));
}

// A block of 64 bytes, the unit the kernels read: four vectors, and a bit
// of a 64-bit word for each byte. Its operations are written out part by
// part, so that the parts stay in registers.
struct Block {
  Bytes p0, p1, p2, p3;
};

inline Block loadBlock(const char* p) {
  return {load(p), load(p + kWidth), load(p + 2 * kWidth), load(p + 3 * kWidth)};
}
inline Block equal(const Block& b, Bytes c) {
  return {equal(b.p0, c), equal(b.p1, c), equal(b.p2, c), equal(b.p3, c)};
}
inline Block either(const Block& a, const Block& b) {
  return {either(a.p0, b.p0), either(a.p1, b.p1), either(a.p2, b.p2), either(a.p3, b.p3)};
}
inline Block subtract(const Block& a, const Block& b) {
  return {subtract(a.p0, b.p0), subtract(a.p1, b.p1), subtract(a.p2, b.p2), subtract(a.p3, b.p3)};
}
inline bool any(const Block& mask) {
  return any(either(either(mask.p0, mask.p1), either(mask.p2, mask.p3)));
}

// Bit i set where byte i of the block is all ones.
inline std::uint64_t bits(const Block& mask) {
  return std::uint64_t{bits(mask.p0)} | std::uint64_t{bits(mask.p1)} << 16 |
         std::uint64_t{bits(mask.p2)} << 32 | std::uint64_t{bits(mask.p3)} << 48;
}

// Byte i becomes the sum, modulo 256, of bytes 0 to i of the whole block.
// Each part's sums are made on their own, then the parts before added in.
inline Block runningSum(const Block& b) {
  Bytes s0 = runningSum(b.p0);
  Bytes s1 = runningSum(b.p1);
  Bytes s2 = runningSum(b.p2);
  Bytes s3 = runningSum(b.p3);
  s1 = add(s1, broadcastLast(s0));
  s2 = add(s2, broadcastLast(s1));
  s3 = add(s3, broadcastLast(s2));
  return {s0, s1, s2, s3};
}
inline std::int8_t lastByte(const Block& b) { return lastByte(b.p3); }

// The sum of the block's bytes, each taken as signed and between -4 and 4.
inline int sumBytes(const Block& b) { return sumBytes(add(add(b.p0, b.p1), add(b.p2, b.p3))); }

// Bit i set where byte i is c.
inline std::uint64_t match(const Block& b, char c) { return bits(equal(b, splat(c))); }

}  // namespace vek::detail::simd
#endif
