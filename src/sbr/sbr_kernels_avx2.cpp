// SPDX-License-Identifier: BSD-2-Clause
// AVX2 kernels of the SBR filterbanks; this file alone is compiled with -mavx2. As the SSE4.1
// ones (sbr/sbr_kernels_x86.cpp), 4 products to an instruction in the windows and 8 slots at
// once in the modulations.
#if defined(__x86_64__)

#include <immintrin.h>

#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "sbr/sbr_kernels_x86.h"
#include "sbr/sbr_qmf_fft.h"
#include "tables/sbr_qmf_tables.h"

namespace vedover {

namespace {

// Computes the two windows as sums of 32 x 32-bit products held in 64-bit lanes, words 0, 2, .. of
// a vector in one accumulator and words 1, 3, .. in another, which a rounding step interleaves
// back into eight 32-bit results. The modulations take their algorithm from the qmf_fft templates;
// Avx2Lanes supplies the arithmetic, one slot to a lane. The window functions keep no state
// between calls, while an Avx2Lanes object gathers a record of clamped values. Callers reach all
// of this through the function pointers of the record at the end.
inline __m256i load8(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// Rounds 64-bit sums to 32 bits by adding half and shifting, so halves go up: with S = 30, 3 *
// 2^29 (1.5) gives 2 and -3 * 2^29 gives -1. Only bits S..S+31 are kept, so a quotient beyond 32
// bits wraps; round_saturate8 is the form for sums that may get there. S must be 1 to 32, as the
// odd sums shift left by 32 - S to land in the upper words.
template <int S>
inline __m256i round_lanes8(__m256i even, __m256i odd) {
    const __m256i half = _mm256_set1_epi64x(int64_t{1} << (S - 1));
    even = _mm256_srli_epi64(_mm256_add_epi64(even, half), S);
    odd = _mm256_slli_epi64(_mm256_add_epi64(odd, half), 32 - S);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// _mm256_mul_epi32 reads just the low word of each 64-bit lane and sign-extends it itself, so a
// logical shift is enough here.
inline __m256i odd_words(__m256i a) { return _mm256_srli_epi64(a, 32); }


// The lane type for the qmf_fft templates: lane s of every vector belongs to slot s, so slots
// never mix in the arithmetic. The static operations are stateless; limit and limit_input write to
// clip.
struct Avx2Lanes {
    using T = __m256i;
    // Gathers the bits that clamping changed, in any lane. Nothing here clears it after
    // construction, so one object answers for all the values limited through it.
    __m256i clip = _mm256_setzero_si256();
    static constexpr int LANES = 8;
    // lanes 0..3 from rows 0..3, lanes 4..7 from rows 4..7, each half a 4 x 4 transpose
    static void load4(const int32_t *const *rows, int at, T out[4]) {
        __m128i lo[4], hi[4];
        // The qualified name is needed: inside the struct, the member load4 hides the four-word
        // load of the namespace.
        transpose4(vedover::load4(rows[0] + at), vedover::load4(rows[1] + at), vedover::load4(rows[2] + at),
                   vedover::load4(rows[3] + at), lo);
        transpose4(vedover::load4(rows[4] + at), vedover::load4(rows[5] + at), vedover::load4(rows[6] + at),
                   vedover::load4(rows[7] + at), hi);
        for (int i = 0; i < 4; ++i) out[i] = _mm256_set_m128i(hi[i], lo[i]);
    }
    // The inverse of load4: in[i] lane s goes to rows[s][at + i], the low halves serving rows 0..3
    // and the high halves rows 4..7.
    static void store4(int32_t *const *rows, int at, const T in[4]) {
        __m128i lo[4], hi[4];
        transpose4(_mm256_castsi256_si128(in[0]), _mm256_castsi256_si128(in[1]), _mm256_castsi256_si128(in[2]),
                   _mm256_castsi256_si128(in[3]), lo);
        transpose4(_mm256_extracti128_si256(in[0], 1), _mm256_extracti128_si256(in[1], 1),
                   _mm256_extracti128_si256(in[2], 1), _mm256_extracti128_si256(in[3], 1), hi);
        for (int i = 0; i < 4; ++i) {
            vedover::store4(rows[i] + at, lo[i]);
            vedover::store4(rows[4 + i] + at, hi[i]);
        }
    }
    static void load8(const int32_t *const *rows, int at, T out[8]) { load8_rows(rows, at, out); }
    static void store8(int32_t *const *rows, int at, const T in[8]) { store8_rows(rows, at, in); }
    static T zero() { return _mm256_setzero_si256(); }
    static T add(T a, T b) { return _mm256_add_epi32(a, b); }
    static T sub(T a, T b) { return _mm256_sub_epi32(a, b); }
    static T neg(T a) { return _mm256_sub_epi32(_mm256_setzero_si256(), a); }
    // Clamps to +-SBR_QMF_WORK_LIMIT. The XOR is nonzero exactly where the clamp changed a value,
    // so one equal to the bound does not count as clipped.
    T limit(T a) {
        const T bound = _mm256_set1_epi32(qmf_fft::SBR_QMF_WORK_LIMIT);
        const T r = _mm256_min_epi32(_mm256_max_epi32(a, _mm256_sub_epi32(_mm256_setzero_si256(), bound)), bound);
        clip = _mm256_or_si256(clip, _mm256_xor_si256(r, a));
        return r;
    }
    T limit_input(T a) {
        const T bound = _mm256_set1_epi32(qmf_fft::SBR_QMF_INPUT_LIMIT);
        const T r = _mm256_min_epi32(_mm256_max_epi32(a, _mm256_sub_epi32(_mm256_setzero_si256(), bound)), bound);
        clip = _mm256_or_si256(clip, _mm256_xor_si256(r, a));
        return r;
    }
    bool clipped() const { return _mm256_testz_si256(clip, clip) == 0; }
    // Running unsigned maximum of magnitudes. The absolute value of INT32_MIN stays 0x80000000,
    // which the unsigned maximum reads as 2^31, so it still counts as the largest.
    static T widest(T acc, T x) { return _mm256_max_epu32(acc, _mm256_abs_epi32(x)); }
    // AVX2 has no unsigned greater-than: max(acc, b) differs from b only where acc exceeds it, so
    // a magnitude equal to the bound passes.
    static bool within(T acc, uint32_t bound) {
        const T b = _mm256_set1_epi32(static_cast<int32_t>(bound));
        const T over = _mm256_xor_si256(_mm256_max_epu32(acc, b), b);
        return _mm256_testz_si256(over, over) != 0;
    }
    // Both products are added at 64 bits and rounded once, which keeps the result equal to the
    // portable path's; rounding each product first could differ by one.
    template <int S>
    static T dot2(T a, int32_t x, T b, int32_t y) {
        const T vx = _mm256_set1_epi32(x), vy = _mm256_set1_epi32(y);
        const T even = _mm256_add_epi64(_mm256_mul_epi32(a, vx), _mm256_mul_epi32(b, vy));
        const T odd = _mm256_add_epi64(_mm256_mul_epi32(odd_words(a), vx), _mm256_mul_epi32(odd_words(b), vy));
        return round_lanes8<S>(even, odd);
    }
    template <int S>
    static T dot4(T a, int32_t x, T b, int32_t y, T c, int32_t z, T d, int32_t w) {
        const T vx = _mm256_set1_epi32(x), vy = _mm256_set1_epi32(y), vz = _mm256_set1_epi32(z), vw = _mm256_set1_epi32(w);
        const T even = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, vx), _mm256_mul_epi32(b, vy)),
                                        _mm256_add_epi64(_mm256_mul_epi32(c, vz), _mm256_mul_epi32(d, vw)));
        const T odd = _mm256_add_epi64(
            _mm256_add_epi64(_mm256_mul_epi32(odd_words(a), vx), _mm256_mul_epi32(odd_words(b), vy)),
            _mm256_add_epi64(_mm256_mul_epi32(odd_words(c), vz), _mm256_mul_epi32(odd_words(d), vw)));
        return round_lanes8<S>(even, odd);
    }
    // Subtracts the second product instead of negating y, which would wrap for INT32_MIN.
    template <int S>
    static T dot2_sub(T a, int32_t x, T b, int32_t y) {
        const T vx = _mm256_set1_epi32(x), vy = _mm256_set1_epi32(y);
        const T even = _mm256_sub_epi64(_mm256_mul_epi32(a, vx), _mm256_mul_epi32(b, vy));
        const T odd = _mm256_sub_epi64(_mm256_mul_epi32(odd_words(a), vx), _mm256_mul_epi32(odd_words(b), vy));
        return round_lanes8<S>(even, odd);
    }
    // The signs alternate: a x - b y + c z - d w, with one rounding at the end.
    template <int S>
    static T dot4_sub(T a, int32_t x, T b, int32_t y, T c, int32_t z, T d, int32_t w) {
        const T vx = _mm256_set1_epi32(x), vy = _mm256_set1_epi32(y), vz = _mm256_set1_epi32(z), vw = _mm256_set1_epi32(w);
        const T even = _mm256_add_epi64(_mm256_sub_epi64(_mm256_mul_epi32(a, vx), _mm256_mul_epi32(b, vy)),
                                        _mm256_sub_epi64(_mm256_mul_epi32(c, vz), _mm256_mul_epi32(d, vw)));
        const T odd = _mm256_add_epi64(
            _mm256_sub_epi64(_mm256_mul_epi32(odd_words(a), vx), _mm256_mul_epi32(odd_words(b), vy)),
            _mm256_sub_epi64(_mm256_mul_epi32(odd_words(c), vz), _mm256_mul_epi32(odd_words(d), vw)));
        return round_lanes8<S>(even, odd);
    }
};

inline void mac8_lanes(__m256i &even, __m256i &odd, __m256i a, __m256i b) {
    even = _mm256_add_epi64(even, _mm256_mul_epi32(a, b));
    odd = _mm256_add_epi64(odd, _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)));
}

// The same from the 8 words at a and b, the odd words loaded one word on, where they are the
// low words of the lanes and need no shift: a[8] and b[8] must be readable.
inline void mac8_lanes_from(__m256i &even, __m256i &odd, const int32_t *a, const int32_t *b) {
    even = _mm256_add_epi64(even, _mm256_mul_epi32(load8(a), load8(b)));
    odd = _mm256_add_epi64(odd, _mm256_mul_epi32(load8(a + 1), load8(b + 1)));
}

// round_shift64 of the sums of lanes 0, 2, .. (even) and 1, 3, .. (odd), S <= 32: from
// L = -2^(31+S) - 2^(S-1) up to H = 2^(31+S) - 2^(S-1) the quotient fits 32 bits and is the low
// word of the rounded logical shift; below L it saturates to INT32_MIN, from H on to INT32_MAX.
template <int S>
inline __m256i round_saturate8(__m256i even, __m256i odd) {
    // The compare is strict, so H - 1 stands for "from H on". With S = 30, H - 1 plus half is 2^61
    // - 1, whose quotient is INT32_MAX, while H would give 2^31 and wrap.
    const __m256i below_h = _mm256_set1_epi64x((int64_t{1} << (31 + S)) - (int64_t{1} << (S - 1)) - 1);
    const __m256i l = _mm256_set1_epi64x(-(int64_t{1} << (31 + S)) - (int64_t{1} << (S - 1)));
    const __m256i over = _mm256_blend_epi32(_mm256_cmpgt_epi64(even, below_h), _mm256_cmpgt_epi64(odd, below_h), 0xAA);
    const __m256i under = _mm256_blend_epi32(_mm256_cmpgt_epi64(l, even), _mm256_cmpgt_epi64(l, odd), 0xAA);
    const __m256i r = _mm256_blendv_epi8(round_lanes8<S>(even, odd), _mm256_set1_epi32(INT32_MAX), over);
    return _mm256_blendv_epi8(r, _mm256_set1_epi32(INT32_MIN), under);
}

// round_shift64(v, 34) of the sums of lanes 0, 2, .. (even) and 1, 3, .. (odd): the quotient
// (bits 34..63, sign-extended) plus bit 33, from the words of bits 33..63 of each sum
inline __m256i round_shift34_8(__m256i even, __m256i odd) {
    const __m256i w = _mm256_blend_epi32(_mm256_srli_epi64(even, 33), _mm256_srli_epi64(odd, 1), 0xAA);
    // Shifting left by one brings the sum's sign bit to the top of the word, and the arithmetic
    // shift by two then drops bit 33 and extends the sign. A sum of 3 * 2^33 (1.5) gives w = 3,
    // quotient 1, plus 1 is 2. The quotient has 30 bits, so no saturation is needed.
    const __m256i quotient = _mm256_srai_epi32(_mm256_slli_epi32(w, 1), 2);
    return _mm256_add_epi32(quotient, _mm256_and_si256(w, _mm256_set1_epi32(1)));
}

// The windows' runs of 64 are read 8 words at a time; all but the last 8 of a run take their
// odd words one word on (mac8_lanes_from), the last from the words it loaded.
template <bool LAST>
inline void mac8_run(__m256i &even, __m256i &odd, const int32_t *a, const int32_t *b) {
    if (LAST)
        mac8_lanes(even, odd, load8(a), load8(b));
    else
        mac8_lanes_from(even, odd, a, b);
}

template <bool LAST>
inline void analysis_window8(const int32_t *x, int32_t *u, int n) {
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    for (int j = 0; j < 5; ++j) mac8_run<LAST>(even, odd, x + n + 64 * j, SBR_ANALYSIS_WINDOW + n + 64 * j);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(u + n), round_shift34_8(even, odd));
}

void analysis_window_avx2(const int32_t *x, int32_t *u) {
    for (int n = 0; n < 56; n += 8) analysis_window8<false>(x, u, n);
    // The last block must not read one word on: at j = 4 it covers x[312..319], and x[320] lies
    // past the 320 samples.
    analysis_window8<true>(x, u, 56);
}

void analysis_transform_avx2(const int32_t *const *u, int32_t *const *out, int bands) {
    // A batch is exactly LANES slots, so one vector holds the same value of every slot.
    qmf_fft::analysis_batch<Avx2Lanes>(u, out, bands, SBR_ANALYSIS_BATCH);
}

void synthesis_transform_avx2(const int32_t *const *in, int32_t *const *v) {
    qmf_fft::synthesis_batch<Avx2Lanes>(in, v, SBR_SYNTHESIS_BATCH);
}

template <bool LAST>
inline void synthesis_window8(const int32_t *const *taps, int32_t *out, int n) {
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    for (int i = 0; i < 5; ++i) {
        // Ten products reach each sum before its single rounding. The taps alternate between the
        // runs at 256 i and 256 i + 192, matching the coefficient runs at 128 i and 128 i + 64.
        mac8_run<LAST>(even, odd, taps[2 * i] + n, SBR_QMF_WINDOW + 128 * i + n);
        mac8_run<LAST>(even, odd, taps[2 * i + 1] + n, SBR_QMF_WINDOW + 128 * i + 64 + n);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + n), round_saturate8<30>(even, odd));
}

void synthesis_window_avx2(const int32_t *ring, int32_t newest, int32_t *out) {
    const int32_t *taps[10];
    synthesis_window_taps(ring, newest, taps);
    for (int n = 0; n < 56; n += 8) synthesis_window8<false>(taps, out, n);
    // A run may end at the ring's last word, so its final 8 words are loaded without the extra
    // one.
    synthesis_window8<true>(taps, out, 56);
}

}  // namespace

// The initialisers are positional and must follow the field order of SbrKernels. The AVX-512 path
// also calls the two transforms through this record. The extern declaration in sbr_kernels.h gives
// this const object external linkage.
const SbrKernels SBR_KERNELS_AVX2 = {"avx2", analysis_window_avx2, analysis_transform_avx2, synthesis_transform_avx2,
                                     synthesis_window_avx2};

}  // namespace vedover

#endif
