// SPDX-License-Identifier: BSD-2-Clause
// AVX-512 kernels of the SBR filterbanks; this file alone is compiled with AVX-512 F, BW, DQ
// and VL. The windows as the AVX2 ones (sbr/sbr_kernels_avx2.cpp) with 8 products to an
// instruction, their sums held to the range whose rounded quotient fits 32 bits with the
// 64-bit minimum and maximum; the modulations are the AVX2 kernels.
#if defined(__x86_64__)

// gcc 12 starts the vectors of its AVX-512 intrinsics as undefined values and then reports
// them as used uninitialised; no value of this file is.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "tables/sbr_qmf_tables.h"

namespace vedover {

namespace {

constexpr __mmask16 ODD_WORDS = 0xAAAA;

inline __m512i load16(const int32_t *p) { return _mm512_loadu_si512(p); }

// even (words 0, 2, ..) and odd (1, 3, ..) 64-bit sums += a[0..15] b[0..15]
inline void mac16(__m512i &even, __m512i &odd, __m512i a, __m512i b) {
    even = _mm512_add_epi64(even, _mm512_mul_epi32(a, b));
    odd = _mm512_add_epi64(odd, _mm512_mul_epi32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(b, 32)));
}

// The windows' runs of 64 are read 16 words at a time; all but the last 16 of a run take their
// odd words loaded one word on, where they are the low words of the lanes (a[16] and b[16]
// must be readable), the last from the words it loaded.
template <bool LAST>
inline void mac16_run(__m512i &even, __m512i &odd, const int32_t *a, const int32_t *b) {
    if (LAST) {
        mac16(even, odd, load16(a), load16(b));
    } else {
        even = _mm512_add_epi64(even, _mm512_mul_epi32(load16(a), load16(b)));
        odd = _mm512_add_epi64(odd, _mm512_mul_epi32(load16(a + 1), load16(b + 1)));
    }
}

// round_shift64(v, 34) of the even and odd sums: the quotient (bits 34..63, sign-extended) plus
// bit 33, from the words of bits 33..63 of each sum
inline __m512i round_shift34_16(__m512i even, __m512i odd) {
    const __m512i w = _mm512_mask_blend_epi32(ODD_WORDS, _mm512_srli_epi64(even, 33), _mm512_srli_epi64(odd, 1));
    const __m512i quotient = _mm512_srai_epi32(_mm512_slli_epi32(w, 1), 2);
    return _mm512_add_epi32(quotient, _mm512_and_si512(w, _mm512_set1_epi32(1)));
}

// round_shift64(v, 30) of the even and odd sums, saturated: v held within
// [-2^61 - 2^29, 2^61 - 2^29 - 1] first, whose rounded quotients are INT32_MIN and INT32_MAX
// (rounding does not decrease, so every sum beyond gives the same), and v + 2^29 then stays
// within +-2^61, where the low word of its shift by 30 is the quotient
inline __m512i round_saturate30_16(__m512i even, __m512i odd) {
    const __m512i lo = _mm512_set1_epi64(-(int64_t{1} << 61) - (int64_t{1} << 29));
    const __m512i hi = _mm512_set1_epi64((int64_t{1} << 61) - (int64_t{1} << 29) - 1);
    const __m512i half = _mm512_set1_epi64(int64_t{1} << 29);
    even = _mm512_add_epi64(_mm512_min_epi64(_mm512_max_epi64(even, lo), hi), half);
    odd = _mm512_add_epi64(_mm512_min_epi64(_mm512_max_epi64(odd, lo), hi), half);
    return _mm512_mask_blend_epi32(ODD_WORDS, _mm512_srli_epi64(even, 30), _mm512_slli_epi64(odd, 2));
}

template <bool LAST>
inline void analysis_window16(const int32_t *x, int32_t *u, int n) {
    __m512i even = _mm512_setzero_si512(), odd = _mm512_setzero_si512();
    for (int j = 0; j < 5; ++j) mac16_run<LAST>(even, odd, x + n + 64 * j, SBR_ANALYSIS_WINDOW + n + 64 * j);
    _mm512_storeu_si512(u + n, round_shift34_16(even, odd));
}

void analysis_window_avx512(const int32_t *x, int32_t *u) {
    for (int n = 0; n < 48; n += 16) analysis_window16<false>(x, u, n);
    analysis_window16<true>(x, u, 48);
}

void analysis_transform_avx512(const int32_t *const *u, int32_t *const *out, int bands) {
    SBR_KERNELS_AVX2.analysis_transform(u, out, bands);
}

void synthesis_transform_avx512(const int32_t *const *in, int32_t *const *v) {
    SBR_KERNELS_AVX2.synthesis_transform(in, v);
}

template <bool LAST>
inline void synthesis_window16(const int32_t *const *taps, int32_t *out, int n) {
    __m512i even = _mm512_setzero_si512(), odd = _mm512_setzero_si512();
    for (int i = 0; i < 5; ++i) {
        mac16_run<LAST>(even, odd, taps[2 * i] + n, SBR_QMF_WINDOW + 128 * i + n);
        mac16_run<LAST>(even, odd, taps[2 * i + 1] + n, SBR_QMF_WINDOW + 128 * i + 64 + n);
    }
    _mm512_storeu_si512(out + n, round_saturate30_16(even, odd));
}

void synthesis_window_avx512(const int32_t *ring, int32_t newest, int32_t *out) {
    const int32_t *taps[10];
    synthesis_window_taps(ring, newest, taps);
    for (int n = 0; n < 48; n += 16) synthesis_window16<false>(taps, out, n);
    synthesis_window16<true>(taps, out, 48);
}

}  // namespace

const SbrKernels SBR_KERNELS_AVX512 = {"avx512", analysis_window_avx512, analysis_transform_avx512,
                                       synthesis_transform_avx512, synthesis_window_avx512};

}  // namespace vedover

#endif
