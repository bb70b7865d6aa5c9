// SPDX-License-Identifier: BSD-2-Clause
// The parametric stereo kernels for SSE4.1 and AVX2: the portable loops compiled for each,
// the 32 x 32-bit products 2 (SSE4.1) or 4 (AVX2) to an instruction. Integer arithmetic, so
// every lane computes what the portable loop does. The all-pass link is written out on both:
// four bands in the four 64-bit lanes of AVX2, in two pairs on SSE4.1 (which has no 64-bit
// compare, so its rounding finds saturation from the bits of the sum).
#if defined(__x86_64__)

#include <immintrin.h>

#include "common/arith.h"
#include "sbr/ps_kernels.h"
#include "tables/ps_dsp_tables.h"

namespace vedover {

namespace {

namespace sse41 {
#define PS_KERNEL_TARGET __attribute__((target("sse4.1")))
#include "sbr/ps_kernels_loops.h"
#undef PS_KERNEL_TARGET
#define VD_PS_SSE41 __attribute__((target("sse4.1")))

// Per 64-bit lane, round_shift64(v, 31) in the lane's low half, without a 64-bit compare:
// with u = v + 2^30, the result is the high half of 2u where bits 63 and 62 of u agree, else
// it saturates to the side u's sign gives. u wraps only past 2^63 - 2^30, which no sum of
// two 32 x 32-bit products reaches (at most 2^63 - 2^31; 2^63 itself has wrapped to -2^63
// and saturates low, as the reference does).
VD_PS_SSE41 inline __m128i round31(__m128i v) {
    const __m128i u = _mm_add_epi64(v, _mm_set1_epi64x(int64_t{1} << 30));
    const __m128i r = _mm_srli_epi64(_mm_slli_epi64(u, 1), 32);
    // High halves to the low ones: the sign of u, and whether bits 63 and 62 differ.
    const __m128i sign = _mm_shuffle_epi32(_mm_srai_epi32(u, 31), _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i out = _mm_shuffle_epi32(_mm_srai_epi32(_mm_xor_si128(u, _mm_slli_epi64(u, 1)), 31),
                                          _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i saturated = _mm_xor_si128(_mm_set1_epi32(INT32_MAX), sign);
    return _mm_blendv_epi8(r, saturated, out);
}

// Two 32-bit values into the low halves of two 64-bit lanes; two such pairs back as four.
VD_PS_SSE41 inline __m128i load_lanes(const int32_t *p) {
    return _mm_cvtepi32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
VD_PS_SSE41 inline void store_lanes(int32_t *p, __m128i low, __m128i high) {
    const __m128 packed = _mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(2, 0, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_castps_si128(packed));
}

// One slot's link for two bands (at lanes k, k + 1): t = w g, o = v + a t, v' = t - a o.
struct LinkPair {
    __m128i o_re, o_im, v_re, v_im;
};
VD_PS_SSE41 inline LinkPair link_pair(const int32_t (*in)[PS_LANES], const int32_t (*v)[PS_LANES], __m128i g_re,
                                      __m128i g_im, __m128i coef, int32_t k) {
    const __m128i in_re = load_lanes(in[0] + k), in_im = load_lanes(in[1] + k);
    const __m128i t_re = round31(_mm_sub_epi64(_mm_mul_epi32(in_re, g_re), _mm_mul_epi32(in_im, g_im)));
    const __m128i t_im = round31(_mm_add_epi64(_mm_mul_epi32(in_re, g_im), _mm_mul_epi32(in_im, g_re)));
    LinkPair p;
    p.o_re = _mm_add_epi32(load_lanes(v[0] + k), round31(_mm_mul_epi32(coef, t_re)));
    p.o_im = _mm_add_epi32(load_lanes(v[1] + k), round31(_mm_mul_epi32(coef, t_im)));
    p.v_re = _mm_sub_epi32(t_re, round31(_mm_mul_epi32(coef, p.o_re)));
    p.v_im = _mm_sub_epi32(t_im, round31(_mm_mul_epi32(coef, p.o_im)));
    return p;
}

VD_PS_SSE41 void allpass_link_sse41(int32_t (*v)[2][PS_LANES], int32_t (*w)[2][PS_LANES], int32_t length,
                                    const int32_t (*g)[PS_LANES], const int32_t *a) {
    const __m128i g_re0 = load_lanes(g[0]), g_im0 = load_lanes(g[1]), coef0 = load_lanes(a);
    const __m128i g_re1 = load_lanes(g[0] + 2), g_im1 = load_lanes(g[1] + 2), coef1 = load_lanes(a + 2);
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        const LinkPair lo = link_pair(w[n], v[n], g_re0, g_im0, coef0, 0);
        const LinkPair hi = link_pair(w[n], v[n], g_re1, g_im1, coef1, 2);
        store_lanes(w[n + length][0], lo.o_re, hi.o_re);
        store_lanes(w[n + length][1], lo.o_im, hi.o_im);
        store_lanes(v[n][0], lo.v_re, hi.v_re);
        store_lanes(v[n][1], lo.v_im, hi.v_im);
    }
}
}  // namespace sse41

namespace avx2 {
#define PS_KERNEL_TARGET __attribute__((target("avx2")))
#include "sbr/ps_kernels_loops.h"
#undef PS_KERNEL_TARGET
#define VD_PS_AVX2 __attribute__((target("avx2")))

// Per 64-bit lane, the value v / 2^31 rounded to nearest (halves up) and saturated to 32
// bits, in the lane's low half: round_shift64(v, 31). Within the range that does not
// saturate, (v + 2^30) * 2 does not overflow and its high half is the result.
VD_PS_AVX2 inline __m256i round31(__m256i v) {
    const __m256i above = _mm256_cmpgt_epi64(v, _mm256_set1_epi64x((int64_t{1} << 62) - (int64_t{1} << 30) - 1));
    const __m256i below = _mm256_cmpgt_epi64(_mm256_set1_epi64x(-(int64_t{1} << 62) - (int64_t{1} << 30)), v);
    __m256i r = _mm256_srli_epi64(_mm256_slli_epi64(_mm256_add_epi64(v, _mm256_set1_epi64x(int64_t{1} << 30)), 1), 32);
    r = _mm256_blendv_epi8(r, _mm256_set1_epi64x(INT32_MAX), above);
    return _mm256_blendv_epi8(r, _mm256_set1_epi64x(static_cast<uint32_t>(INT32_MIN)), below);
}

// Four 32-bit values into the low halves of four 64-bit lanes, and back.
VD_PS_AVX2 inline __m256i load_lanes(const int32_t *p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
VD_PS_AVX2 inline void store_lanes(int32_t *p, __m256i v) {
    const __m256i low = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(low));
}

VD_PS_AVX2 void allpass_link_avx2(int32_t (*v)[2][PS_LANES], int32_t (*w)[2][PS_LANES], int32_t length,
                                  const int32_t (*g)[PS_LANES], const int32_t *a) {
    const __m256i g_re = load_lanes(g[0]), g_im = load_lanes(g[1]), coef = load_lanes(a);
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        const __m256i in_re = load_lanes(w[n][0]), in_im = load_lanes(w[n][1]);
        const __m256i t_re = round31(_mm256_sub_epi64(_mm256_mul_epi32(in_re, g_re), _mm256_mul_epi32(in_im, g_im)));
        const __m256i t_im = round31(_mm256_add_epi64(_mm256_mul_epi32(in_re, g_im), _mm256_mul_epi32(in_im, g_re)));
        const __m256i o_re = _mm256_add_epi32(load_lanes(v[n][0]), round31(_mm256_mul_epi32(coef, t_re)));
        const __m256i o_im = _mm256_add_epi32(load_lanes(v[n][1]), round31(_mm256_mul_epi32(coef, t_im)));
        store_lanes(w[n + length][0], o_re);
        store_lanes(w[n + length][1], o_im);
        store_lanes(v[n][0], _mm256_sub_epi32(t_re, round31(_mm256_mul_epi32(coef, o_re))));
        store_lanes(v[n][1], _mm256_sub_epi32(t_im, round31(_mm256_mul_epi32(coef, o_im))));
    }
}

}  // namespace avx2

}  // namespace

const PsKernels PS_KERNELS_SSE41 = {"sse4.1",          sse41::hybrid_filter, sse41::hybrid_halves, sse41::rotate,
                                    sse41::scale,      sse41::allpass_link_sse41, sse41::mix_real};
const PsKernels PS_KERNELS_AVX2 = {"avx2",           avx2::hybrid_filter, avx2::hybrid_halves, avx2::rotate,
                                   avx2::scale,      avx2::allpass_link_avx2, avx2::mix_real};

}  // namespace vedover

#endif
