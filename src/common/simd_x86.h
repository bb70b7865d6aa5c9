// SPDX-License-Identifier: BSD-2-Clause
// Vector forms of the arithmetic helpers for x86-64, each equal lane by lane to its scalar
// original in common/arith.h. Compiled per function for SSE4.1 or AVX2 (target attributes),
// so the rest of the build keeps to the baseline instruction set.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#define VD_SSE41 __attribute__((target("sse4.1")))
#define VD_AVX2 __attribute__((target("avx2")))

namespace vedover::x86 {

// ---- 4 lanes (SSE4.1) ----------------------------------------------------------------------
VD_SSE41 inline __m128i load4(const int32_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
VD_SSE41 inline void store4(int32_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// mul_q28: signed 32x32 -> 64 products of the even lanes and of the odd lanes; bits 28..59
// of each product are the low 32 bits of the arithmetic shift by 28.
VD_SSE41 inline __m128i mul_q28_4(__m128i a, __m128i b) {
    const __m128i even = _mm_srli_epi64(_mm_mul_epi32(a, b), 28);
    const __m128i odd = _mm_slli_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)), 4);
    return _mm_blend_epi16(even, odd, 0xCC);
}

// sat_add: the wrapped sum, or the limit on the side of a where the sum overflowed.
VD_SSE41 inline __m128i sat_add_4(__m128i a, __m128i b) {
    const __m128i sum = _mm_add_epi32(a, b);
    const __m128i overflow = _mm_srai_epi32(_mm_andnot_si128(_mm_xor_si128(a, b), _mm_xor_si128(a, sum)), 31);
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return _mm_blendv_epi8(sum, limit, overflow);
}

// pcm_from_q15 before the 16-bit saturation: floor((v + 2^14) / 2^15) without the sum that
// could wrap, as (v >> 15) plus bit 14 of v.
VD_SSE41 inline __m128i round_q15_4(__m128i v) {
    return _mm_add_epi32(_mm_srai_epi32(v, 15), _mm_and_si128(_mm_srai_epi32(v, 14), _mm_set1_epi32(1)));
}

// shl_saturate by s >= 0 (the count in the low 64 bits of `s`): the shifted value, or the
// limit on the side of v where shifting back does not give v again. The blend takes the
// shifted value where the lanes compare equal, with the mask as the compare gives it: an
// inverted mask invites the compiler to fold the inversion into the blend (gcc 12 with
// AVX-512VL/BW drops it and keeps the operands, selecting the wrong lanes). Shifts of 32 or more give
// 0 and so the limit for any v but 0, as the scalar does from 31 on (at 31 only v = 0 and
// v = -1 shift back unchanged, and -1 << 31 is the limit itself).
VD_SSE41 inline __m128i shl_saturate_4(__m128i v, __m128i s) {
    const __m128i shifted = _mm_sll_epi32(v, s);
    const __m128i fits = _mm_cmpeq_epi32(_mm_sra_epi32(shifted, s), v);
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(v, 31), _mm_set1_epi32(INT32_MAX));
    return _mm_blendv_epi8(limit, shifted, fits);
}

VD_SSE41 inline __m128i reverse4(__m128i v) { return _mm_shuffle_epi32(v, 0x1B); }

// ---- 8 lanes (AVX2) ------------------------------------------------------------------------
VD_AVX2 inline __m256i load8(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
VD_AVX2 inline void store8(int32_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

VD_AVX2 inline __m256i mul_q28_8(__m256i a, __m256i b) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 28);
    const __m256i odd =
        _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), 4);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

VD_AVX2 inline __m256i sat_add_8(__m256i a, __m256i b) {
    const __m256i sum = _mm256_add_epi32(a, b);
    const __m256i overflow =
        _mm256_srai_epi32(_mm256_andnot_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, sum)), 31);
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
    return _mm256_blendv_epi8(sum, limit, overflow);
}

VD_AVX2 inline __m256i round_q15_8(__m256i v) {
    return _mm256_add_epi32(_mm256_srai_epi32(v, 15),
                            _mm256_and_si256(_mm256_srai_epi32(v, 14), _mm256_set1_epi32(1)));
}

VD_AVX2 inline __m256i shl_saturate_8(__m256i v, __m128i s) {
    const __m256i shifted = _mm256_sll_epi32(v, s);
    const __m256i fits = _mm256_cmpeq_epi32(_mm256_sra_epi32(shifted, s), v);
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(v, 31), _mm256_set1_epi32(INT32_MAX));
    return _mm256_blendv_epi8(limit, shifted, fits);
}

VD_AVX2 inline __m256i reverse8(__m256i v) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

}  // namespace vedover::x86

#endif
