// SPDX-License-Identifier: BSD-2-Clause
// The stereo kernels for x86-64, written once over a vector type S: stereo_kernels_sse41.cpp,
// stereo_kernels_avx2.cpp and stereo_kernels_avx512.cpp include this file, each compiled for its own instruction set and
// saying its width by VEDOVER_VECTOR_BITS; all of it has internal linkage. Each loop does whole
// vectors and leaves any rest to the portable kernel.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "stereo/stereo_kernels.h"

namespace {

#if VEDOVER_VECTOR_BITS == 512
struct S {
    using R = __m512i;
    static constexpr int LANES = 16;
    static R load(const int32_t *p) { return _mm512_loadu_si512(p); }
    static void store(int32_t *p, R v) { _mm512_storeu_si512(p, v); }
    static R set1(int32_t x) { return _mm512_set1_epi32(x); }
    static R add(R a, R b) { return _mm512_add_epi32(a, b); }
    static R sub(R a, R b) { return _mm512_sub_epi32(a, b); }
    static R sra(R v, __m128i s) { return _mm512_sra_epi32(v, s); }
    static R sll(R v, __m128i s) { return _mm512_sll_epi32(v, s); }
    // v negated (wrapping) in the lanes where s is negative, as the sign instruction of the
    // narrower paths does for s = -1
    static R sign(R v, R s) {
        return _mm512_mask_sub_epi32(v, _mm512_movepi32_mask(s), _mm512_setzero_si512(), v);
    }
    static R mul_q28(R a, R b) {
        const R even = _mm512_srli_epi64(_mm512_mul_epi32(a, b), 28);
        const R odd = _mm512_slli_epi64(_mm512_mul_epi32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(b, 32)), 4);
        return _mm512_mask_blend_epi32(0xAAAA, even, odd);
    }
};
#elif VEDOVER_VECTOR_BITS == 256
struct S {
    using R = __m256i;
    static constexpr int LANES = 8;
    static R load(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const R *>(p)); }
    static void store(int32_t *p, R v) { _mm256_storeu_si256(reinterpret_cast<R *>(p), v); }
    static R set1(int32_t x) { return _mm256_set1_epi32(x); }
    static R add(R a, R b) { return _mm256_add_epi32(a, b); }
    static R sub(R a, R b) { return _mm256_sub_epi32(a, b); }
    static R sra(R v, __m128i s) { return _mm256_sra_epi32(v, s); }
    static R sll(R v, __m128i s) { return _mm256_sll_epi32(v, s); }
    static R sign(R v, R s) { return _mm256_sign_epi32(v, s); }
    // the 64-bit products of the even lanes, and of the odd ones brought down, each shifted
    // by 28 into the low 32 bits of its lane pair
    static R mul_q28(R a, R b) {
        const R even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 28);
        const R odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), 4);
        return _mm256_blend_epi32(even, odd, 0xAA);
    }
};
#elif VEDOVER_VECTOR_BITS == 128
struct S {
    using R = __m128i;
    static constexpr int LANES = 4;
    static R load(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const R *>(p)); }
    static void store(int32_t *p, R v) { _mm_storeu_si128(reinterpret_cast<R *>(p), v); }
    static R set1(int32_t x) { return _mm_set1_epi32(x); }
    static R add(R a, R b) { return _mm_add_epi32(a, b); }
    static R sub(R a, R b) { return _mm_sub_epi32(a, b); }
    static R sra(R v, __m128i s) { return _mm_sra_epi32(v, s); }
    static R sll(R v, __m128i s) { return _mm_sll_epi32(v, s); }
    static R sign(R v, R s) { return _mm_sign_epi32(v, s); }
    static R mul_q28(R a, R b) {
        const R even = _mm_srli_epi64(_mm_mul_epi32(a, b), 28);
        const R odd = _mm_slli_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)), 4);
        return _mm_blend_epi16(even, odd, 0xCC);
    }
};
#else
#error "define VEDOVER_VECTOR_BITS as 128, 256 or 512 before including this file"
#endif

using SR = S::R;
const vedover::StereoKernels &reference = vedover::STEREO_KERNELS_C;

inline void mid_side_vector(int32_t *first, int32_t *second, int i) {
    const SR mid = S::load(first + i), side = S::load(second + i);
    S::store(first + i, S::add(mid, side));
    S::store(second + i, S::sub(mid, side));
}

// two vectors a step, then one, then the rest
void mid_side(int32_t *first, int32_t *second, int n) {
    int i = 0;
    for (; i + 2 * S::LANES <= n; i += 2 * S::LANES) {
        mid_side_vector(first, second, i);
        mid_side_vector(first, second, i + S::LANES);
    }
    if (i + S::LANES <= n) {
        mid_side_vector(first, second, i);
        i += S::LANES;
    }
    reference.mid_side(first + i, second + i, n - i);
}

// Both shifts are taken, one of them by 0; the vector shifts give the sign (right) and 0
// (left) for counts of 32 and more, as the scalar ones do. The sign instruction negates
// INT32_MIN to itself, as the wrapping negation does.
void intensity(int32_t *dest, const int32_t *source, int n, int32_t shift, int32_t scale_q28, int32_t in_phase) {
    const __m128i right = _mm_cvtsi32_si128(shift >= 0 ? shift : 0);
    const __m128i left = _mm_cvtsi32_si128(shift >= 0 ? 0 : -shift);
    const SR scale = S::set1(scale_q28);
    const SR sign = S::set1(in_phase ? 1 : -1);
    int i = 0;
    for (; i + S::LANES <= n; i += S::LANES) {
        const SR x = S::sll(S::sra(S::load(source + i), right), left);
        S::store(dest + i, S::sign(S::mul_q28(x, scale), sign));
    }
    reference.intensity(dest + i, source + i, n - i, shift, scale_q28, in_phase);
}

}  // namespace
