// SPDX-License-Identifier: BSD-2-Clause
// SSE4.1 kernels of the SBR filterbanks; this file alone is compiled with -msse4.1. The
// windows: the 64-bit sums of 32 x 32-bit products of the portable kernels, 2 products to an
// instruction; sums wrap at 64 bits, so their order does not change a bit, and the finished
// sums are rounded and saturated in registers as the portable helpers do. The modulations: the portable
// algorithm (sbr/sbr_qmf_fft.h) with one slot to each 32-bit lane, 4 at once.
#if defined(__x86_64__)

#include <immintrin.h>

#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "sbr/sbr_kernels_x86.h"
#include "sbr/sbr_qmf_fft.h"
#include "tables/sbr_qmf_tables.h"

namespace vedover {

namespace {

// even: 64-bit sums of lanes 0 and 2, odd: of lanes 1 and 3; each divided by 2^S, rounded,
// its low 32 bits back in its lane
template <int S>
inline __m128i round_lanes(__m128i even, __m128i odd) {
    const __m128i half = _mm_set1_epi64x(int64_t{1} << (S - 1));
    even = _mm_srli_epi64(_mm_add_epi64(even, half), S);
    odd = _mm_slli_epi64(_mm_add_epi64(odd, half), 32 - S);
    return _mm_blend_epi16(even, odd, 0xCC);
}

struct Sse41Lanes {
    using T = __m128i;
    __m128i clip = _mm_setzero_si128();
    static constexpr int LANES = 4;
    static void load4(const int32_t *const *rows, int at, T out[4]) {
        transpose4(vedover::load4(rows[0] + at), vedover::load4(rows[1] + at), vedover::load4(rows[2] + at),
                   vedover::load4(rows[3] + at), out);
    }
    static void store4(int32_t *const *rows, int at, const T in[4]) {
        T out[4];
        transpose4(in[0], in[1], in[2], in[3], out);
        for (int i = 0; i < 4; ++i) vedover::store4(rows[i] + at, out[i]);
    }
    static void load8(const int32_t *const *rows, int at, T out[8]) {
        load4(rows, at, out);
        load4(rows, at + 4, out + 4);
    }
    static void store8(int32_t *const *rows, int at, const T in[8]) {
        store4(rows, at, in);
        store4(rows, at + 4, in + 4);
    }
    static T zero() { return _mm_setzero_si128(); }
    static T add(T a, T b) { return _mm_add_epi32(a, b); }
    static T sub(T a, T b) { return _mm_sub_epi32(a, b); }
    static T neg(T a) { return _mm_sub_epi32(_mm_setzero_si128(), a); }
    T limit(T a) {
        const T bound = _mm_set1_epi32(qmf_fft::SBR_QMF_WORK_LIMIT);
        const T r = _mm_min_epi32(_mm_max_epi32(a, _mm_sub_epi32(_mm_setzero_si128(), bound)), bound);
        clip = _mm_or_si128(clip, _mm_xor_si128(r, a));
        return r;
    }
    T limit_input(T a) {
        const T bound = _mm_set1_epi32(qmf_fft::SBR_QMF_INPUT_LIMIT);
        const T r = _mm_min_epi32(_mm_max_epi32(a, _mm_sub_epi32(_mm_setzero_si128(), bound)), bound);
        clip = _mm_or_si128(clip, _mm_xor_si128(r, a));
        return r;
    }
    bool clipped() const { return _mm_testz_si128(clip, clip) == 0; }
    static T widest(T acc, T x) { return _mm_max_epu32(acc, _mm_abs_epi32(x)); }
    static bool within(T acc, uint32_t bound) {
        const T b = _mm_set1_epi32(static_cast<int32_t>(bound));
        const T over = _mm_xor_si128(_mm_max_epu32(acc, b), b);
        return _mm_testz_si128(over, over) != 0;
    }
    template <int S>
    static T dot2(T a, int32_t x, T b, int32_t y) {
        const T vx = _mm_set1_epi32(x), vy = _mm_set1_epi32(y);
        const T even = _mm_add_epi64(_mm_mul_epi32(a, vx), _mm_mul_epi32(b, vy));
        const T odd = _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), vx), _mm_mul_epi32(_mm_srli_epi64(b, 32), vy));
        return round_lanes<S>(even, odd);
    }
    template <int S>
    static T dot4(T a, int32_t x, T b, int32_t y, T c, int32_t z, T d, int32_t w) {
        const T vx = _mm_set1_epi32(x), vy = _mm_set1_epi32(y), vz = _mm_set1_epi32(z), vw = _mm_set1_epi32(w);
        const T even = _mm_add_epi64(_mm_add_epi64(_mm_mul_epi32(a, vx), _mm_mul_epi32(b, vy)),
                                     _mm_add_epi64(_mm_mul_epi32(c, vz), _mm_mul_epi32(d, vw)));
        const T odd = _mm_add_epi64(
            _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), vx), _mm_mul_epi32(_mm_srli_epi64(b, 32), vy)),
            _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(c, 32), vz), _mm_mul_epi32(_mm_srli_epi64(d, 32), vw)));
        return round_lanes<S>(even, odd);
    }
    template <int S>
    static T dot2_sub(T a, int32_t x, T b, int32_t y) {
        const T vx = _mm_set1_epi32(x), vy = _mm_set1_epi32(y);
        const T even = _mm_sub_epi64(_mm_mul_epi32(a, vx), _mm_mul_epi32(b, vy));
        const T odd = _mm_sub_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), vx), _mm_mul_epi32(_mm_srli_epi64(b, 32), vy));
        return round_lanes<S>(even, odd);
    }
    template <int S>
    static T dot4_sub(T a, int32_t x, T b, int32_t y, T c, int32_t z, T d, int32_t w) {
        const T vx = _mm_set1_epi32(x), vy = _mm_set1_epi32(y), vz = _mm_set1_epi32(z), vw = _mm_set1_epi32(w);
        const T even = _mm_add_epi64(_mm_sub_epi64(_mm_mul_epi32(a, vx), _mm_mul_epi32(b, vy)),
                                     _mm_sub_epi64(_mm_mul_epi32(c, vz), _mm_mul_epi32(d, vw)));
        const T odd = _mm_add_epi64(
            _mm_sub_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), vx), _mm_mul_epi32(_mm_srli_epi64(b, 32), vy)),
            _mm_sub_epi64(_mm_mul_epi32(_mm_srli_epi64(c, 32), vz), _mm_mul_epi32(_mm_srli_epi64(d, 32), vw)));
        return round_lanes<S>(even, odd);
    }
};

// acc_even, acc_odd (lanes n, n + 2 and n + 1, n + 3) += a[n..n+3] b[n..n+3]
inline void mac4_lanes(__m128i &even, __m128i &odd, __m128i a, __m128i b) {
    even = _mm_add_epi64(even, _mm_mul_epi32(a, b));
    odd = _mm_add_epi64(odd, _mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)));
}

// The same from the 4 words at a and b, the odd words loaded one word on, where they are the
// low words of the lanes and need no shift: a[4] and b[4] must be readable.
inline void mac4_lanes_from(__m128i &even, __m128i &odd, const int32_t *a, const int32_t *b) {
    even = _mm_add_epi64(even, _mm_mul_epi32(load4(a), load4(b)));
    odd = _mm_add_epi64(odd, _mm_mul_epi32(load4(a + 1), load4(b + 1)));
}

// The windows' runs of 64 are read 4 words at a time; all but the last 4 of a run take their
// odd words one word on, the last from the words it loaded.
template <bool LAST>
inline void mac4_run(__m128i &even, __m128i &odd, const int32_t *a, const int32_t *b) {
    if (LAST)
        mac4_lanes(even, odd, load4(a), load4(b));
    else
        mac4_lanes_from(even, odd, a, b);
}

// the words of lanes 0, 2 from even and 1, 3 from odd
inline __m128i interleave_words(__m128i even, __m128i odd) { return _mm_blend_epi16(even, odd, 0xCC); }

// round_shift64(v, 34) of the sums of lanes 0, 2 (even) and 1, 3 (odd), whose quotient fits
// 32 bits: the quotient (bits 34..63, sign-extended) plus bit 33, from the words of bits 33..63
inline __m128i round_shift34_4(__m128i even, __m128i odd) {
    const __m128i w = interleave_words(_mm_srli_epi64(even, 33), _mm_srli_epi64(odd, 1));
    const __m128i quotient = _mm_srai_epi32(_mm_slli_epi32(w, 1), 2);
    return _mm_add_epi32(quotient, _mm_and_si128(w, _mm_set1_epi32(1)));
}

// round_shift64(v, 30) of the sums of lanes 0, 2 (even) and 1, 3 (odd), saturated, without
// 64-bit compares: with t = v + 2^29 (wrapping), the result is the low word of t / 2^30 where
// -2^61 <= t < 2^61; it is INT32_MAX where t >= 2^61 or v >= 2^61 (the sums whose t wrapped),
// and INT32_MIN where t < -2^61 otherwise. Their high words (t / 2^32, v / 2^32) decide.
inline __m128i round_saturate30_4(__m128i even, __m128i odd) {
    const __m128i half = _mm_set1_epi64x(int64_t{1} << 29);
    const __m128i te = _mm_add_epi64(even, half), to = _mm_add_epi64(odd, half);
    const __m128i r = interleave_words(_mm_srli_epi64(te, 30), _mm_slli_epi64(to, 2));
    const __m128i high_t = interleave_words(_mm_srli_epi64(te, 32), to);
    const __m128i high_v = interleave_words(_mm_srli_epi64(even, 32), odd);
    const __m128i below = _mm_set1_epi32((1 << 29) - 1), above = _mm_set1_epi32(-(1 << 29));
    const __m128i over = _mm_or_si128(_mm_cmpgt_epi32(high_t, below), _mm_cmpgt_epi32(high_v, below));
    const __m128i under = _mm_cmpgt_epi32(above, high_t);
    const __m128i low = _mm_blendv_epi8(r, _mm_set1_epi32(INT32_MIN), under);
    return _mm_blendv_epi8(low, _mm_set1_epi32(INT32_MAX), over);
}

template <bool LAST>
inline void analysis_window4(const int32_t *x, int32_t *u, int n) {
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    for (int j = 0; j < 5; ++j) mac4_run<LAST>(even, odd, x + n + 64 * j, SBR_ANALYSIS_WINDOW + n + 64 * j);
    store4(u + n, round_shift34_4(even, odd));
}

void analysis_window_sse41(const int32_t *x, int32_t *u) {
    for (int n = 0; n < 60; n += 4) analysis_window4<false>(x, u, n);
    analysis_window4<true>(x, u, 60);
}

void analysis_transform_sse41(const int32_t *const *u, int32_t *const *out, int bands) {
    qmf_fft::analysis_batch<Sse41Lanes>(u, out, bands, SBR_ANALYSIS_BATCH);
}

void synthesis_transform_sse41(const int32_t *const *in, int32_t *const *v) {
    qmf_fft::synthesis_batch<Sse41Lanes>(in, v, SBR_SYNTHESIS_BATCH);
}

template <bool LAST>
inline void synthesis_window4(const int32_t *const *taps, int32_t *out, int n) {
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    for (int i = 0; i < 5; ++i) {
        mac4_run<LAST>(even, odd, taps[2 * i] + n, SBR_QMF_WINDOW + 128 * i + n);
        mac4_run<LAST>(even, odd, taps[2 * i + 1] + n, SBR_QMF_WINDOW + 128 * i + 64 + n);
    }
    store4(out + n, round_saturate30_4(even, odd));
}

void synthesis_window_sse41(const int32_t *ring, int32_t newest, int32_t *out) {
    const int32_t *taps[10];
    synthesis_window_taps(ring, newest, taps);
    for (int n = 0; n < 60; n += 4) synthesis_window4<false>(taps, out, n);
    synthesis_window4<true>(taps, out, 60);
}

}  // namespace

const SbrKernels SBR_KERNELS_SSE41 = {"sse4.1", analysis_window_sse41, analysis_transform_sse41,
                                      synthesis_transform_sse41, synthesis_window_sse41};

}  // namespace vedover

#endif
