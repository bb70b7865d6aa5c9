// SPDX-License-Identifier: BSD-2-Clause
// The x86-64 HF generation and adjustment kernels. AVX2: four bands to a vector, the 64-bit products
// of the portable kernels four at a time (their sums wrapping alike), rounded and saturated
// as the portable helpers do; the bands past the last four take the portable code.
#if defined(__x86_64__)

#include <immintrin.h>

#include "common/arith.h"
#include "sbr/sbr_adjust_kernels.h"
#include "tables/sbr_adjust_tables.h"

#define VD_ADJ_AVX2 __attribute__((target("avx2")))

namespace vedover {

namespace {

VD_ADJ_AVX2 inline __m256i widen4(const int32_t *p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// x (4 x int64, below 2^62 in magnitude) / 2^s, rounded halves up; s within 1..62. The
// arithmetic shift from the logical one: (x + 2^63) / 2^s - 2^(63 - s).
VD_ADJ_AVX2 inline __m256i round_shift(__m256i x, __m256i s) {
    const __m256i one = _mm256_set1_epi64x(1), sign = _mm256_set1_epi64x(INT64_MIN);
    x = _mm256_add_epi64(x, _mm256_sllv_epi64(one, _mm256_sub_epi64(s, one)));
    return _mm256_sub_epi64(_mm256_srlv_epi64(_mm256_xor_si256(x, sign), s), _mm256_srlv_epi64(sign, s));
}

// 4 x int64 held to the 32-bit range
VD_ADJ_AVX2 inline __m256i saturate(__m256i x) {
    const __m256i hi = _mm256_set1_epi64x(INT32_MAX), lo = _mm256_set1_epi64x(INT32_MIN);
    x = _mm256_blendv_epi8(x, hi, _mm256_cmpgt_epi64(x, hi));
    return _mm256_blendv_epi8(x, lo, _mm256_cmpgt_epi64(lo, x));
}

// the samples in the low halves of x's lanes times mant, rounded by shift, saturated
VD_ADJ_AVX2 inline __m256i scale(__m256i x, __m256i mant, __m256i shift) {
    return saturate(round_shift(_mm256_mul_epi32(x, mant), shift));
}

// v (4 x int64, any value) / 2^29, rounded halves up as round_shift64 rounds: the arithmetic
// shift from the logical one, plus the bit below the result
VD_ADJ_AVX2 inline __m256i round_shift29(__m256i v) {
    const __m256i sign = _mm256_set1_epi64x(INT64_MIN), one = _mm256_set1_epi64x(1);
    const __m256i q = _mm256_sub_epi64(_mm256_srli_epi64(_mm256_xor_si256(v, sign), 29), _mm256_srli_epi64(sign, 29));
    return _mm256_add_epi64(q, _mm256_and_si256(_mm256_srli_epi64(v, 28), one));
}

// the complex products c x of four bands added to (re, im), x's imaginary parts (xi) moved down
// to the lanes' low halves already
VD_ADJ_AVX2 inline void cmac4_split(__m256i &re, __m256i &im, __m256i x, __m256i xi, __m256i cr, __m256i ci) {
    re = _mm256_sub_epi64(_mm256_add_epi64(re, _mm256_mul_epi32(cr, x)), _mm256_mul_epi32(ci, xi));
    im = _mm256_add_epi64(_mm256_add_epi64(im, _mm256_mul_epi32(cr, xi)), _mm256_mul_epi32(ci, x));
}

// Four bands from band b on over all slots. The sums start at 2^28 + 2^60: the rounding bias,
// and an offset that brings every sum whose rounded quotient fits 32 bits (w = v + 2^28 within
// [-2^60, 2^60)) into [0, 2^61), so one test of the top three bits of all sums finds the slots
// that need no saturation; their results are bits 29..60 of the sums, bit 31 flipped back (the
// offset's bit). A sum that wrapped in the bias (v near 2^63) lands outside [0, 2^61) too.
VD_ADJ_AVX2 inline void generate_four(const int32_t *x, int32_t *y, int slots, const int32_t (*coef)[4]) {
    const __m256i unit = _mm256_set1_epi64x(int64_t{1} << 29);
    const __m256i bias = _mm256_set1_epi64x((int64_t{1} << 28) + (int64_t{1} << 60));
    const __m256i top3 = _mm256_set1_epi64x(static_cast<int64_t>(0xE000000000000000ull));
    const __m256i flip = _mm256_set1_epi32(INT32_MIN);
    // the coefficients of four bands: (c0r, c0i, c1r, c1i) each, transposed to one per lane
    alignas(32) int32_t c[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) c[j][i] = coef[i][j];
    const __m256i c0r = widen4(c[0]), c0i = widen4(c[1]), c1r = widen4(c[2]), c1i = widen4(c[3]);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(c0r, c0i), _mm256_or_si256(c1r, c1i));
    if (_mm256_testz_si256(any, any)) {
        // no prediction (bands without chirp): x 2^29 / 2^29 is x itself
        for (int s = 0; s < slots; ++s)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + s * SBR_HIGH_ROW),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + s * SBR_LOW_ROW)));
        return;
    }
    __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x - 2 * SBR_LOW_ROW));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x - SBR_LOW_ROW));
    __m256i v2i = _mm256_srli_epi64(v2, 32), v1i = _mm256_srli_epi64(v1, 32);
    for (int s = 0; s < slots; ++s) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + s * SBR_LOW_ROW));
        const __m256i v0i = _mm256_srli_epi64(v0, 32);
        __m256i re = _mm256_add_epi64(_mm256_mul_epi32(v0, unit), bias);
        __m256i im = _mm256_add_epi64(_mm256_mul_epi32(v0i, unit), bias);
        cmac4_split(re, im, v1, v1i, c0r, c0i);
        cmac4_split(re, im, v2, v2i, c1r, c1i);
        __m256i out;
        if (_mm256_testz_si256(_mm256_or_si256(re, im), top3)) {
            out = _mm256_xor_si256(_mm256_blend_epi32(_mm256_srli_epi64(re, 29), _mm256_slli_epi64(im, 3), 0xAA), flip);
        } else {
            re = saturate(round_shift29(_mm256_sub_epi64(re, bias)));
            im = saturate(round_shift29(_mm256_sub_epi64(im, bias)));
            out = _mm256_blend_epi32(re, _mm256_slli_epi64(im, 32), 0xAA);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + s * SBR_HIGH_ROW), out);
        v2 = v1, v2i = v1i;
        v1 = v0, v1i = v0i;
    }
}

// Four bands at a time; a count that is no multiple of four ends with the last four bands,
// overlapping the four before (x and y are apart: the bands done twice come out the same).
VD_ADJ_AVX2 void generate_patch_avx2(const int32_t *x, int32_t *y, int slots, int bands, const int32_t (*coef)[4]) {
    if (bands < 4) {
        SBR_ADJUST_KERNELS_C.generate_patch(x, y, slots, bands, coef);
        return;
    }
    for (int b = 0;; b += 4) {
        if (b + 4 > bands) b = bands - 4;
        generate_four(x + 2 * b, y + 2 * b, slots, coef + b);
        if (b + 4 == bands) break;
    }
}

// acc += re(a conj(b)), acc_im += im(a conj(b)) for four bands: (re, im) in each lane's halves,
// the imaginary parts moved down to the low halves in ai, bi
VD_ADJ_AVX2 inline void conj_mac4(__m256i &acc_re, __m256i &acc_im, __m256i a, __m256i ai, __m256i b, __m256i bi) {
    acc_re = _mm256_add_epi64(acc_re, _mm256_add_epi64(_mm256_mul_epi32(a, b), _mm256_mul_epi32(ai, bi)));
    acc_im = _mm256_add_epi64(acc_im, _mm256_sub_epi64(_mm256_mul_epi32(ai, b), _mm256_mul_epi32(a, bi)));
}

// slot s of four bands from band b on, each shifted by its band's shift
VD_ADJ_AVX2 inline __m256i low_row(const int32_t *x, int s, int b, __m256i shift) {
    return _mm256_srav_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + s * SBR_LOW_ROW + 2 * b)), shift);
}

// slot s of four bands from band b on: shifted, or (Peaks) as they are, their magnitudes kept in top
template <bool Peaks>
VD_ADJ_AVX2 inline __m256i lag_row(const int32_t *x, int s, int b, __m256i shift, __m256i &top) {
    if constexpr (Peaks) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + s * SBR_LOW_ROW + 2 * b));
        top = _mm256_max_epu32(top, _mm256_abs_epi32(v));
        return v;
    } else {
        return low_row(x, s, b, shift);
    }
}

// The lag sums of four bands from band b on: the samples shifted by their bands' shifts, or
// (Peaks) unshifted, with the largest magnitude of each band's parts kept in peak
template <bool Peaks>
VD_ADJ_AVX2 inline void lag_four(const int32_t *x, int b, const int32_t *shift, int64_t (*lag)[5], uint32_t *peak) {
    __m256i sh = _mm256_setzero_si256(), top = sh;
    if constexpr (!Peaks)
        sh = _mm256_setr_epi32(shift[b], shift[b], shift[b + 1], shift[b + 1], shift[b + 2], shift[b + 2], shift[b + 3],
                               shift[b + 3]);
    __m256i r02 = _mm256_setzero_si256(), i02 = r02, r12 = r02, i12 = r02, r22 = r02;
    // each row's imaginary parts moved down once, for the three sums it takes part in
    __m256i x2 = lag_row<Peaks>(x, 0, b, sh, top), x1 = lag_row<Peaks>(x, 1, b, sh, top);
    __m256i x2i = _mm256_srli_epi64(x2, 32), x1i = _mm256_srli_epi64(x1, 32);
    for (int n = 0; n < SBR_LOW_SLOTS - 2; ++n) {
        const __m256i x0 = lag_row<Peaks>(x, n + 2, b, sh, top), x0i = _mm256_srli_epi64(x0, 32);
        conj_mac4(r02, i02, x0, x0i, x2, x2i);
        conj_mac4(r12, i12, x1, x1i, x2, x2i);
        r22 = _mm256_add_epi64(r22, _mm256_add_epi64(_mm256_mul_epi32(x2, x2), _mm256_mul_epi32(x2i, x2i)));
        x2 = x1, x2i = x1i;
        x1 = x0, x1i = x0i;
    }
    alignas(32) int64_t out[5][4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(out[0]), r02);
    _mm256_store_si256(reinterpret_cast<__m256i *>(out[1]), i02);
    _mm256_store_si256(reinterpret_cast<__m256i *>(out[2]), r12);
    _mm256_store_si256(reinterpret_cast<__m256i *>(out[3]), i12);
    _mm256_store_si256(reinterpret_cast<__m256i *>(out[4]), r22);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j) lag[b + i][j] = out[j][i];
    if constexpr (Peaks) {
        top = _mm256_max_epu32(top, _mm256_srli_epi64(top, 32));  // the larger of each band's re and im
        alignas(32) uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), top);
        for (int i = 0; i < 4; ++i) peak[b + i] = lanes[2 * i];
    }
}

VD_ADJ_AVX2 void lag_sums_avx2(const int32_t *x, int bands, const int32_t *shift, int64_t (*lag)[5]) {
    int b = 0;
    for (; b + 4 <= bands; b += 4) lag_four<false>(x, b, shift, lag, nullptr);
    if (b < bands) SBR_ADJUST_KERNELS_C.lag_sums(x + 2 * b, bands - b, shift + b, lag + b);
}

VD_ADJ_AVX2 void lag_sums_peaks_avx2(const int32_t *x, int bands, int64_t (*lag)[5], uint32_t *peak) {
    int b = 0;
    for (; b + 4 <= bands; b += 4) lag_four<true>(x, b, nullptr, lag, peak);
    if (b < bands) SBR_ADJUST_KERNELS_C.lag_sums_peaks(x + 2 * b, bands - b, lag + b, peak + b);
}

VD_ADJ_AVX2 void band_peaks_avx2(const int32_t *y, int row, int slots, int bands, uint32_t *peak) {
    int b = 0;
    for (; b + 4 <= bands; b += 4) {
        __m256i top = _mm256_setzero_si256();
        for (int s = 0; s < slots; ++s)
            top = _mm256_max_epu32(top, _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + s * row + 2 * b))));
        // re and im of each band side by side: the larger of the pair
        top = _mm256_max_epu32(top, _mm256_srli_epi64(top, 32));
        alignas(32) uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), top);
        for (int i = 0; i < 4; ++i) peak[b + i] = lanes[2 * i];
    }
    for (; b < bands; ++b) {
        uint32_t top = 0;
        for (int s = 0; s < slots; ++s)
            for (int c = 0; c < 2; ++c) {
                const int32_t v = y[s * row + 2 * b + c];
                const uint32_t a = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                top = a > top ? a : top;
            }
        peak[b] = top;
    }
}

VD_ADJ_AVX2 void band_sums_avx2(const int32_t *y, int slots, int bands, const int32_t *shift, int64_t *sum) {
    int b = 0;
    for (; b + 4 <= bands; b += 4) {
        // each band's shift for both its parts
        const __m256i sh = _mm256_setr_epi32(shift[b], shift[b], shift[b + 1], shift[b + 1], shift[b + 2], shift[b + 2],
                                             shift[b + 3], shift[b + 3]);
        __m256i acc = _mm256_setzero_si256();
        for (int s = 0; s < slots; ++s) {
            const __m256i v = _mm256_srav_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + s * SBR_HIGH_ROW + 2 * b)), sh);
            const __m256i im = _mm256_srli_epi64(v, 32);
            acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_mul_epi32(v, v), _mm256_mul_epi32(im, im)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sum + b), acc);
    }
    for (; b < bands; ++b) {
        int64_t acc = 0;
        for (int s = 0; s < slots; ++s) {
            const int32_t re = y[s * SBR_HIGH_ROW + 2 * b] >> shift[b], im = y[s * SBR_HIGH_ROW + 2 * b + 1] >> shift[b];
            acc = mac64(mac64(acc, re, re), im, im);
        }
        sum[b] = acc;
    }
}

VD_ADJ_AVX2 void band_peaks_sums_avx2(const int32_t *y, int slots, int bands, uint32_t *peak, int64_t *sum) {
    int b = 0;
    for (; b + 4 <= bands; b += 4) {
        __m256i top = _mm256_setzero_si256(), acc = top;
        for (int s = 0; s < slots; ++s) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + s * SBR_HIGH_ROW + 2 * b));
            const __m256i im = _mm256_srli_epi64(v, 32);
            top = _mm256_max_epu32(top, _mm256_abs_epi32(v));
            acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_mul_epi32(v, v), _mm256_mul_epi32(im, im)));
        }
        top = _mm256_max_epu32(top, _mm256_srli_epi64(top, 32));  // the larger of each band's re and im
        alignas(32) uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), top);
        for (int i = 0; i < 4; ++i) peak[b + i] = lanes[2 * i];
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sum + b), acc);
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.band_peaks_sums(y + 2 * b, slots, bands - b, peak + b, sum + b);
}

VD_ADJ_AVX2 void adjust_slot_avx2(int32_t *y, const SbrSlotLevels &lv, int bands, int32_t noise_index,
                                  int32_t phase_re, int32_t im_phase) {
    // the sinusoid's phase per lane: bands m and m + 2 (m a multiple of 4) take im_phase,
    // m + 1 and m + 3 its opposite
    const __m256i sine_phase_re = _mm256_set1_epi64x(phase_re);
    const __m256i sine_phase_im = _mm256_setr_epi64x(im_phase, -im_phase, im_phase, -im_phase);
    alignas(32) int32_t wrapped[8];
    int m = 0;
    for (; m + 4 <= bands; m += 4) {
        const int32_t n = (noise_index + m) & (SBR_NOISE_TABLE_SIZE - 1);
        const int32_t *w = SBR_NOISE_TABLE[n];
        if (n + 4 > SBR_NOISE_TABLE_SIZE) {  // the four entries wrap round the table's end
            for (int i = 0; i < 4; ++i) {
                wrapped[2 * i] = SBR_NOISE_TABLE[(n + i) & (SBR_NOISE_TABLE_SIZE - 1)][0];
                wrapped[2 * i + 1] = SBR_NOISE_TABLE[(n + i) & (SBR_NOISE_TABLE_SIZE - 1)][1];
            }
            w = wrapped;
        }
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + 2 * m));
        const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w));
        const __m256i gain = widen4(lv.gain + m), gain_shift = widen4(lv.gain_shift + m);
        const __m256i level = widen4(lv.noise + m), level_shift = widen4(lv.noise_shift + m);
        const __m256i sine = widen4(lv.sine + m);
        const __m256i re = _mm256_add_epi64(scale(x, gain, gain_shift), scale(wv, level, level_shift));
        const __m256i im = _mm256_add_epi64(scale(_mm256_srli_epi64(x, 32), gain, gain_shift),
                                            scale(_mm256_srli_epi64(wv, 32), level, level_shift));
        const __m256i out_re = saturate(_mm256_add_epi64(saturate(re), _mm256_mul_epi32(sine, sine_phase_re)));
        const __m256i out_im = saturate(_mm256_add_epi64(saturate(im), _mm256_mul_epi32(sine, sine_phase_im)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + 2 * m),
                            _mm256_blend_epi32(out_re, _mm256_slli_epi64(out_im, 32), 0xAA));
    }
    for (; m < bands; ++m) sbr_adjust_band(y, lv, m, noise_index, phase_re, im_phase);
}

// SSE4.1: two bands to a vector. It has no 64-bit compare nor shifts by lane: saturation
// compares halves, and a band's own shift is a shift of the whole vector, blended.
#define VD_ADJ_SSE41 __attribute__((target("sse4.1")))

// 2 x int64 held to the 32-bit range, the result in each lane's low half: a value fits when
// its high half is the sign of its low half; else it becomes INT32_MAX or, negative, INT32_MIN
VD_ADJ_SSE41 inline __m128i saturate2(__m128i x) {
    const __m128i low_sign = _mm_srai_epi32(_mm_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 0, 0)), 31);
    const __m128i high = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i fits = _mm_shuffle_epi32(_mm_cmpeq_epi32(low_sign, x), _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i limit = _mm_xor_si128(_mm_set1_epi32(INT32_MAX), _mm_srai_epi32(high, 31));
    return _mm_blendv_epi8(limit, x, fits);
}

// v (2 x int64, any value) / 2^29 rounded halves up, as round_shift29 above
VD_ADJ_SSE41 inline __m128i round_shift29_2(__m128i v) {
    const __m128i sign = _mm_set1_epi64x(INT64_MIN), one = _mm_set1_epi64x(1);
    const __m128i q = _mm_sub_epi64(_mm_srli_epi64(_mm_xor_si128(v, sign), 29), _mm_srli_epi64(sign, 29));
    return _mm_add_epi64(q, _mm_and_si128(_mm_srli_epi64(v, 28), one));
}

// the complex products c x of two bands added to (re, im), x's imaginary parts (xi) moved
// down to the lanes' low halves already
VD_ADJ_SSE41 inline void cmac2(__m128i &re, __m128i &im, __m128i x, __m128i xi, __m128i cr, __m128i ci) {
    re = _mm_sub_epi64(_mm_add_epi64(re, _mm_mul_epi32(cr, x)), _mm_mul_epi32(ci, xi));
    im = _mm_add_epi64(_mm_add_epi64(im, _mm_mul_epi32(cr, xi)), _mm_mul_epi32(ci, x));
}

// Two bands over all slots, the sums tested for saturation as generate_four does.
VD_ADJ_SSE41 inline void generate_two(const int32_t *x, int32_t *y, int slots, const int32_t (*coef)[4]) {
    const __m128i unit = _mm_set1_epi64x(int64_t{1} << 29);
    const __m128i bias = _mm_set1_epi64x((int64_t{1} << 28) + (int64_t{1} << 60));
    const __m128i top3 = _mm_set1_epi64x(static_cast<int64_t>(0xE000000000000000ull));
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    // one coefficient part of the two bands to a vector, in the lanes' low halves
    const __m128i c0r = _mm_set_epi64x(coef[1][0], coef[0][0]), c0i = _mm_set_epi64x(coef[1][1], coef[0][1]);
    const __m128i c1r = _mm_set_epi64x(coef[1][2], coef[0][2]), c1i = _mm_set_epi64x(coef[1][3], coef[0][3]);
    const __m128i any = _mm_or_si128(_mm_or_si128(c0r, c0i), _mm_or_si128(c1r, c1i));
    if (_mm_testz_si128(any, any)) {
        // no prediction (bands without chirp): x 2^29 / 2^29 is x itself
        for (int s = 0; s < slots; ++s)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(y + s * SBR_HIGH_ROW),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + s * SBR_LOW_ROW)));
        return;
    }
    __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x - 2 * SBR_LOW_ROW));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x - SBR_LOW_ROW));
    __m128i v2i = _mm_srli_epi64(v2, 32), v1i = _mm_srli_epi64(v1, 32);
    for (int s = 0; s < slots; ++s) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + s * SBR_LOW_ROW));
        const __m128i v0i = _mm_srli_epi64(v0, 32);
        __m128i re = _mm_add_epi64(_mm_mul_epi32(v0, unit), bias);
        __m128i im = _mm_add_epi64(_mm_mul_epi32(v0i, unit), bias);
        cmac2(re, im, v1, v1i, c0r, c0i);
        cmac2(re, im, v2, v2i, c1r, c1i);
        __m128i out;
        if (_mm_testz_si128(_mm_or_si128(re, im), top3)) {
            out = _mm_xor_si128(_mm_blend_epi16(_mm_srli_epi64(re, 29), _mm_slli_epi64(im, 3), 0xCC), flip);
        } else {
            re = saturate2(round_shift29_2(_mm_sub_epi64(re, bias)));
            im = saturate2(round_shift29_2(_mm_sub_epi64(im, bias)));
            out = _mm_blend_epi16(re, _mm_slli_epi64(im, 32), 0xCC);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(y + s * SBR_HIGH_ROW), out);
        v2 = v1, v2i = v1i;
        v1 = v0, v1i = v0i;
    }
}

// Two bands at a time; an odd count ends with the last two bands, overlapping the two before
// (x and y are apart: the band done twice comes out the same).
VD_ADJ_SSE41 void generate_patch_sse41(const int32_t *x, int32_t *y, int slots, int bands, const int32_t (*coef)[4]) {
    if (bands < 2) {
        SBR_ADJUST_KERNELS_C.generate_patch(x, y, slots, bands, coef);
        return;
    }
    for (int b = 0;; b += 2) {
        if (b + 2 > bands) b = bands - 2;
        generate_two(x + 2 * b, y + 2 * b, slots, coef + b);
        if (b + 2 == bands) break;
    }
}

// slot row of two bands from (re, im) at p, each band's parts shifted down by its own shift
VD_ADJ_SSE41 inline __m128i shifted2(const int32_t *p, __m128i shift0, __m128i shift1) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return _mm_blend_epi16(_mm_sra_epi32(v, shift0), _mm_sra_epi32(v, shift1), 0xF0);
}

// re(a conj(b)) and im(a conj(b)) of two bands added to acc_re, acc_im
VD_ADJ_SSE41 inline void conj_mac2(__m128i &acc_re, __m128i &acc_im, __m128i a, __m128i b) {
    const __m128i ai = _mm_srli_epi64(a, 32), bi = _mm_srli_epi64(b, 32);
    acc_re = _mm_add_epi64(acc_re, _mm_add_epi64(_mm_mul_epi32(a, b), _mm_mul_epi32(ai, bi)));
    acc_im = _mm_add_epi64(acc_im, _mm_sub_epi64(_mm_mul_epi32(ai, b), _mm_mul_epi32(a, bi)));
}

VD_ADJ_SSE41 void lag_sums_sse41(const int32_t *x, int bands, const int32_t *shift, int64_t (*lag)[5]) {
    int b = 0;
    for (; b + 2 <= bands; b += 2) {
        const __m128i sh0 = _mm_cvtsi32_si128(shift[b]), sh1 = _mm_cvtsi32_si128(shift[b + 1]);
        const auto row = [&](int s) { return shifted2(x + s * SBR_LOW_ROW + 2 * b, sh0, sh1); };
        __m128i r02 = _mm_setzero_si128(), i02 = r02, r12 = r02, i12 = r02, r22 = r02, unused = r02;
        __m128i x2 = row(0), x1 = row(1);
        for (int n = 0; n < SBR_LOW_SLOTS - 2; ++n) {
            const __m128i x0 = row(n + 2);
            conj_mac2(r02, i02, x0, x2);
            conj_mac2(r12, i12, x1, x2);
            conj_mac2(r22, unused, x2, x2);
            x2 = x1;
            x1 = x0;
        }
        const __m128i out[5] = {r02, i02, r12, i12, r22};
        for (int j = 0; j < 5; ++j) {
            lag[b][j] = _mm_extract_epi64(out[j], 0);
            lag[b + 1][j] = _mm_extract_epi64(out[j], 1);
        }
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.lag_sums(x + 2 * b, bands - b, shift + b, lag + b);
}

// two bands' samples at p, their magnitudes kept in top
VD_ADJ_SSE41 inline __m128i peak_row2(const int32_t *p, __m128i &top) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    top = _mm_max_epu32(top, _mm_abs_epi32(v));
    return v;
}

VD_ADJ_SSE41 void lag_sums_peaks_sse41(const int32_t *x, int bands, int64_t (*lag)[5], uint32_t *peak) {
    int b = 0;
    for (; b + 2 <= bands; b += 2) {
        __m128i top = _mm_setzero_si128();
        const int32_t *at = x + 2 * b;
        __m128i r02 = _mm_setzero_si128(), i02 = r02, r12 = r02, i12 = r02, r22 = r02, unused = r02;
        __m128i x2 = peak_row2(at, top), x1 = peak_row2(at + SBR_LOW_ROW, top);
        for (int n = 0; n < SBR_LOW_SLOTS - 2; ++n) {
            const __m128i x0 = peak_row2(at + (n + 2) * SBR_LOW_ROW, top);
            conj_mac2(r02, i02, x0, x2);
            conj_mac2(r12, i12, x1, x2);
            conj_mac2(r22, unused, x2, x2);
            x2 = x1;
            x1 = x0;
        }
        const __m128i out[5] = {r02, i02, r12, i12, r22};
        for (int j = 0; j < 5; ++j) {
            lag[b][j] = _mm_extract_epi64(out[j], 0);
            lag[b + 1][j] = _mm_extract_epi64(out[j], 1);
        }
        top = _mm_max_epu32(top, _mm_srli_epi64(top, 32));
        peak[b] = static_cast<uint32_t>(_mm_extract_epi32(top, 0));
        peak[b + 1] = static_cast<uint32_t>(_mm_extract_epi32(top, 2));
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.lag_sums_peaks(x + 2 * b, bands - b, lag + b, peak + b);
}

VD_ADJ_SSE41 void band_peaks_sse41(const int32_t *y, int row, int slots, int bands, uint32_t *peak) {
    int b = 0;
    for (; b + 2 <= bands; b += 2) {
        __m128i top = _mm_setzero_si128();
        for (int s = 0; s < slots; ++s)
            top = _mm_max_epu32(top, _mm_abs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y + s * row + 2 * b))));
        top = _mm_max_epu32(top, _mm_srli_epi64(top, 32));  // the larger of each band's re and im
        peak[b] = static_cast<uint32_t>(_mm_extract_epi32(top, 0));
        peak[b + 1] = static_cast<uint32_t>(_mm_extract_epi32(top, 2));
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.band_peaks(y + 2 * b, row, slots, bands - b, peak + b);
}

VD_ADJ_SSE41 void band_sums_sse41(const int32_t *y, int slots, int bands, const int32_t *shift, int64_t *sum) {
    int b = 0;
    for (; b + 2 <= bands; b += 2) {
        const __m128i sh0 = _mm_cvtsi32_si128(shift[b]), sh1 = _mm_cvtsi32_si128(shift[b + 1]);
        __m128i acc = _mm_setzero_si128();
        for (int s = 0; s < slots; ++s) {
            const __m128i v = shifted2(y + s * SBR_HIGH_ROW + 2 * b, sh0, sh1), im = _mm_srli_epi64(v, 32);
            acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_mul_epi32(v, v), _mm_mul_epi32(im, im)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sum + b), acc);
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.band_sums(y + 2 * b, slots, bands - b, shift + b, sum + b);
}

VD_ADJ_SSE41 void band_peaks_sums_sse41(const int32_t *y, int slots, int bands, uint32_t *peak, int64_t *sum) {
    int b = 0;
    for (; b + 2 <= bands; b += 2) {
        __m128i top = _mm_setzero_si128(), acc = top;
        for (int s = 0; s < slots; ++s) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + s * SBR_HIGH_ROW + 2 * b));
            const __m128i im = _mm_srli_epi64(v, 32);
            top = _mm_max_epu32(top, _mm_abs_epi32(v));
            acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_mul_epi32(v, v), _mm_mul_epi32(im, im)));
        }
        top = _mm_max_epu32(top, _mm_srli_epi64(top, 32));
        peak[b] = static_cast<uint32_t>(_mm_extract_epi32(top, 0));
        peak[b + 1] = static_cast<uint32_t>(_mm_extract_epi32(top, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sum + b), acc);
    }
    if (b < bands) SBR_ADJUST_KERNELS_C.band_peaks_sums(y + 2 * b, slots, bands - b, peak + b, sum + b);
}

// A rounding right shift of 1..62 bits for each of two bands (lanes), made once for the
// samples it scales: x (below 2^62 in magnitude) / 2^s rounded halves up, the arithmetic shift
// from the logical one as in round_shift above.
struct Shift2 {
    __m128i bias, count0, count1, offset;
};

VD_ADJ_SSE41 inline Shift2 shift2_of(int32_t s0, int32_t s1) {
    const auto offset = [](int32_t s) { return static_cast<int64_t>(static_cast<uint64_t>(INT64_MIN) >> s); };
    return Shift2{_mm_set_epi64x(int64_t{1} << (s1 - 1), int64_t{1} << (s0 - 1)), _mm_cvtsi32_si128(s0),
                  _mm_cvtsi32_si128(s1), _mm_set_epi64x(offset(s1), offset(s0))};
}

VD_ADJ_SSE41 inline __m128i round_shift2(__m128i x, const Shift2 &s) {
    x = _mm_xor_si128(_mm_add_epi64(x, s.bias), _mm_set1_epi64x(INT64_MIN));
    return _mm_sub_epi64(_mm_blend_epi16(_mm_srl_epi64(x, s.count0), _mm_srl_epi64(x, s.count1), 0xF0), s.offset);
}

// the samples in the low halves of x's lanes times mant, rounded by the shift, saturated
VD_ADJ_SSE41 inline __m128i scale2(__m128i x, __m128i mant, const Shift2 &s) {
    return saturate2(round_shift2(_mm_mul_epi32(x, mant), s));
}

// the low halves of a's lanes, sign-extended
VD_ADJ_SSE41 inline __m128i low2(__m128i a) { return _mm_cvtepi32_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(2, 0, 2, 0))); }

VD_ADJ_SSE41 void adjust_slot_sse41(int32_t *y, const SbrSlotLevels &lv, int bands, int32_t noise_index,
                                    int32_t phase_re, int32_t im_phase) {
    // the sinusoid's phase per lane: band m (even) takes im_phase, m + 1 its opposite
    const __m128i sine_phase_re = _mm_set1_epi64x(phase_re), sine_phase_im = _mm_set_epi64x(-im_phase, im_phase);
    int m = 0;
    for (; m + 2 <= bands; m += 2) {
        const int32_t n0 = (noise_index + m) & (SBR_NOISE_TABLE_SIZE - 1), n1 = (n0 + 1) & (SBR_NOISE_TABLE_SIZE - 1);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + 2 * m));
        const __m128i wv = _mm_set_epi32(SBR_NOISE_TABLE[n1][1], SBR_NOISE_TABLE[n1][0], SBR_NOISE_TABLE[n0][1], SBR_NOISE_TABLE[n0][0]);
        const __m128i gain = _mm_set_epi64x(lv.gain[m + 1], lv.gain[m]), level = _mm_set_epi64x(lv.noise[m + 1], lv.noise[m]);
        const __m128i sine = _mm_set_epi64x(lv.sine[m + 1], lv.sine[m]);
        const Shift2 gain_shift = shift2_of(lv.gain_shift[m], lv.gain_shift[m + 1]);
        const Shift2 level_shift = shift2_of(lv.noise_shift[m], lv.noise_shift[m + 1]);
        const __m128i re = _mm_add_epi64(low2(scale2(x, gain, gain_shift)), low2(scale2(wv, level, level_shift)));
        const __m128i im = _mm_add_epi64(low2(scale2(_mm_srli_epi64(x, 32), gain, gain_shift)),
                                         low2(scale2(_mm_srli_epi64(wv, 32), level, level_shift)));
        const __m128i out_re = saturate2(_mm_add_epi64(low2(saturate2(re)), _mm_mul_epi32(sine, sine_phase_re)));
        const __m128i out_im = saturate2(_mm_add_epi64(low2(saturate2(im)), _mm_mul_epi32(sine, sine_phase_im)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(y + 2 * m), _mm_blend_epi16(out_re, _mm_slli_epi64(out_im, 32), 0xCC));
    }
    for (; m < bands; ++m) sbr_adjust_band(y, lv, m, noise_index, phase_re, im_phase);
}

}  // namespace

const SbrAdjustKernels SBR_ADJUST_KERNELS_SSE41{"sse4.1", generate_patch_sse41, lag_sums_sse41,
                                                lag_sums_peaks_sse41, band_peaks_sse41, band_sums_sse41,
                                                band_peaks_sums_sse41, adjust_slot_sse41};

const SbrAdjustKernels SBR_ADJUST_KERNELS_AVX2{"avx2", generate_patch_avx2, lag_sums_avx2,
                                               lag_sums_peaks_avx2, band_peaks_avx2, band_sums_avx2,
                                               band_peaks_sums_avx2, adjust_slot_avx2};

}  // namespace vedover

#endif
