// SPDX-License-Identifier: BSD-2-Clause
// AVX-512 kernels of the SBR filterbanks; this file alone is compiled with AVX-512 F, BW, DQ
// and VL. The windows as the AVX2 ones (sbr/sbr_kernels_avx2.cpp) with 8 products to an
// instruction, their sums held to the range whose rounded quotient fits 32 bits with the
// 64-bit minimum and maximum. The synthesis modulation runs its two transforms (of the real
// parts and of the imaginary parts reversed, whose twiddles are the same) in the two halves of
// each vector, 8 slots a half, without limits where the bounds of sbr/sbr_qmf_fft.h hold; where
// they do not, and for the analysis, the AVX2 kernels run.
#if defined(__x86_64__)

// gcc 12 starts the vectors of its AVX-512 intrinsics as undefined values and then reports
// them as used uninitialised; no value of this file is.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "sbr/sbr_kernels_x86.h"
#include "sbr/sbr_qmf_fft.h"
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

// 16 lanes: the lanes' values of sbr/sbr_qmf_fft.h for its unlimited forms
struct Avx512Lanes {
    using T = __m512i;
    static constexpr int LANES = 16;
    static T zero() { return _mm512_setzero_si512(); }
    static T add(T a, T b) { return _mm512_add_epi32(a, b); }
    static T sub(T a, T b) { return _mm512_sub_epi32(a, b); }
    static T neg(T a) { return _mm512_sub_epi32(_mm512_setzero_si512(), a); }
    static T widest(T acc, T x) { return _mm512_max_epu32(acc, _mm512_abs_epi32(x)); }
    static bool within(T acc, uint32_t bound) {
        return _mm512_cmpgt_epu32_mask(acc, _mm512_set1_epi32(static_cast<int32_t>(bound))) == 0;
    }
    // the 64-bit sums of the even and the odd words divided by 2^S, rounded, their low words
    template <int S>
    static T round(T even, T odd) {
        const T half = _mm512_set1_epi64(int64_t{1} << (S - 1));
        return _mm512_mask_blend_epi32(ODD_WORDS, _mm512_srli_epi64(_mm512_add_epi64(even, half), S),
                                       _mm512_slli_epi64(_mm512_add_epi64(odd, half), 32 - S));
    }
    template <int S>
    static T dot2(T a, int32_t x, T b, int32_t y) {
        const T vx = _mm512_set1_epi32(x), vy = _mm512_set1_epi32(y);
        const T even = _mm512_add_epi64(_mm512_mul_epi32(a, vx), _mm512_mul_epi32(b, vy));
        const T odd = _mm512_add_epi64(_mm512_mul_epi32(_mm512_srli_epi64(a, 32), vx),
                                       _mm512_mul_epi32(_mm512_srli_epi64(b, 32), vy));
        return round<S>(even, odd);
    }
    template <int S>
    static T dot2_sub(T a, int32_t x, T b, int32_t y) {
        const T vx = _mm512_set1_epi32(x), vy = _mm512_set1_epi32(y);
        const T even = _mm512_sub_epi64(_mm512_mul_epi32(a, vx), _mm512_mul_epi32(b, vy));
        const T odd = _mm512_sub_epi64(_mm512_mul_epi32(_mm512_srli_epi64(a, 32), vx),
                                       _mm512_mul_epi32(_mm512_srli_epi64(b, 32), vy));
        return round<S>(even, odd);
    }
};

// lanes 0..7 from a, 8..15 from b
inline __m512i halves(__m256i a, __m256i b) { return _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1); }
inline __m256i low_half(__m512i v) { return _mm512_castsi512_si256(v); }
inline __m256i high_half(__m512i v) { return _mm512_extracti64x4_epi64(v, 1); }

// qmf_fft::synthesis_modulate_unlimited of 8 slots with the transform of the real parts (a)
// in the low half of each vector and that of the imaginary parts reversed (b) in the high
// half: the same operations on each lane, and the same bounds, checked on both at once
bool synthesis_modulate_halves(const int32_t *const *in, int32_t *const *v) {
    using W = Avx512Lanes;
    using T = __m512i;
    using qmf_fft::bit_reverse5;
    T xr[32], xi[32];
    T widest = W::zero(), rotated = W::zero();
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) {
        __m256i front[8], back[8];
        load8_rows(in, 8 * m, front);
        load8_rows(in, 120 - 8 * m, back);
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            const int n = 2 * m + h;
            const __m256i *lo = front + 4 * h, *hi = back + 4 - 4 * h;
            const int p = bit_reverse5(n), q = bit_reverse5(31 - n);
            xr[p] = halves(lo[0], hi[3]), xi[p] = halves(hi[2], lo[1]);
            xr[q] = halves(hi[0], lo[3]), xi[q] = halves(lo[2], hi[1]);
            qmf_fft::note_widest<W>(widest, xr[p], xi[p], xr[q], xi[q]);
            qmf_fft::rotate_unlimited<W, 30>(xr[p], xi[p], SBR_DCT4_TWIDDLES[n], rotated);
            qmf_fft::rotate_unlimited<W, 30>(xr[q], xi[q], SBR_DCT4_TWIDDLES[31 - n], rotated);
        }
    }
    if (!W::within(widest, static_cast<uint32_t>(qmf_fft::SBR_QMF_INPUT_LIMIT))) return false;
    if (!qmf_fft::fft32_unlimited<W>(xr, xi, rotated, qmf_fft::FFT_LATE_BOUND)) return false;
#pragma GCC unroll 32
    for (int k = 0; k < 32; ++k) qmf_fft::rotate_unlimited<W>(xr[k], xi[k], SBR_DCT4_TWIDDLES[k]);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        __m256i lo[8], hi[8];
        for (int h = 0; h < 2; ++h) {
            const int j = 2 * i + h, k0 = 2 * j, k1 = 31 - 2 * j, k2 = 2 * j + 1, k3 = 30 - 2 * j;
            __m256i *l = lo + 4 * h, *u = hi + 4 * h;
            l[0] = _mm256_sub_epi32(high_half(xr[k0]), low_half(xr[k0]));
            l[1] = _mm256_add_epi32(low_half(xi[k1]), high_half(xi[k1]));
            l[2] = _mm256_sub_epi32(high_half(xr[k2]), low_half(xr[k2]));
            l[3] = _mm256_add_epi32(low_half(xi[k3]), high_half(xi[k3]));
            u[0] = _mm256_sub_epi32(high_half(xi[k0]), low_half(xi[k0]));
            u[1] = _mm256_add_epi32(low_half(xr[k1]), high_half(xr[k1]));
            u[2] = _mm256_sub_epi32(high_half(xi[k2]), low_half(xi[k2]));
            u[3] = _mm256_add_epi32(low_half(xr[k3]), high_half(xr[k3]));
        }
        store8_rows(v, 8 * i, lo);
        store8_rows(v, 64 + 8 * i, hi);
    }
    return true;
}

void synthesis_transform_avx512(const int32_t *const *in, int32_t *const *v) {
    static_assert(SBR_SYNTHESIS_BATCH == 8, "a half of each vector for each transform of the batch");
    if (!synthesis_modulate_halves(in, v)) SBR_KERNELS_AVX2.synthesis_transform(in, v);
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
