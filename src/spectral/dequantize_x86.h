// SPDX-License-Identifier: BSD-2-Clause
// Inverse quantisation of a band for x86-64, written once over a vector type D, in the form
// of the filterbank's kernels: dequantize_avx2.cpp and dequantize_avx512.cpp include this
// file, each compiled for its own instruction set and naming its width by
// VEDOVER_VECTOR_BITS; all of it has internal linkage.
//
// Magnitudes below SMALL_LIMIT, most of any spectrum, read the table's first entries held in
// registers; larger ones read it by gathers; the band's end is a masked vector; the
// per-value shifts are variable shifts, so that no value takes a branch.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "spectral/dequantize.h"
#include "spectral/spectral_data.h"
#include "tables/quant_tables.h"

namespace {

using vedover::MAX_QUANT;  // |q| beyond it is clamped
// The exponents are bytes, read four at a time from the value's own byte on: magnitudes up to
// here keep those reads inside the table. Larger ones (rare) take the reference.
constexpr int32_t GATHER_LIMIT = vedover::POW43_SIZE - 4;
// Magnitudes below this read the table from registers.
constexpr int32_t SMALL_LIMIT = 16;
static_assert((SMALL_LIMIT & (SMALL_LIMIT - 1)) == 0, "all_small tests the bits from SMALL_LIMIT up");

#if VEDOVER_VECTOR_BITS == 512
struct D {
    using R = __m512i;
    using Mask = __mmask16;
    static constexpr int LANES = 16;
    struct Small {  // the first sixteen mantissas and exponents
        R mantissa, exponent;
    };
    static Small small() {
        return {_mm512_loadu_si512(vedover::POW43_MANTISSA),
                _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(vedover::POW43_EXPONENT)))};
    }
    static Mask first(int count) { return count >= 16 ? Mask{0xFFFF} : static_cast<Mask>((1u << count) - 1u); }
    static R load_all(const int32_t *p) { return _mm512_loadu_si512(p); }
    static void store_all(int32_t *p, R v) { _mm512_storeu_si512(p, v); }
    static R load(const int32_t *p, Mask lanes) { return _mm512_maskz_loadu_epi32(lanes, p); }
    static void store(int32_t *p, R v, Mask lanes) { _mm512_mask_storeu_epi32(p, lanes, v); }
    static R set1(int32_t v) { return _mm512_set1_epi32(v); }
    static bool none(R v) { return _mm512_test_epi32_mask(v, v) == 0; }
    static R magnitude(R q) { return _mm512_min_epu32(_mm512_abs_epi32(q), set1(MAX_QUANT)); }
    static bool any_above(R v, int32_t limit) { return _mm512_cmpgt_epi32_mask(v, set1(limit)) != 0; }
    // whether every |q| (abs, read unsigned: |INT32_MIN| is not small) is below SMALL_LIMIT
    static bool all_small(R abs) { return _mm512_test_epi32_mask(abs, set1(~(SMALL_LIMIT - 1))) == 0; }
    static R abs(R q) { return _mm512_abs_epi32(q); }
    static R lookup(R table, R m) { return _mm512_permutexvar_epi32(m, table); }
    static R gather4(const int32_t *t, R i) { return _mm512_i32gather_epi32(i, t, 4); }
    static R gather1(const int8_t *t, R i) { return _mm512_i32gather_epi32(i, reinterpret_cast<const int *>(t), 1); }
    static R low_byte(R v) { return _mm512_srai_epi32(_mm512_slli_epi32(v, 24), 24); }
    // the mantissa with the sign of q (0 for 0, whose mantissa is 0 as well)
    static R with_sign(R mantissa, R q) {
        return _mm512_mask_sub_epi32(mantissa, _mm512_movepi32_mask(q), _mm512_setzero_si512(), mantissa);
    }
    static R mul_q28(R a, R b) {
        const R even = _mm512_srli_epi64(_mm512_mul_epi32(a, b), 28);
        const R odd = _mm512_slli_epi64(_mm512_mul_epi32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(b, 32)), 4);
        return _mm512_mask_blend_epi32(0xAAAA, even, odd);
    }
    static R add(R a, R b) { return _mm512_add_epi32(a, b); }
    static R sub(R a, R b) { return _mm512_sub_epi32(a, b); }
    // x >> s for counts s >= 0; 32 and more give the sign
    static R shift_right(R x, R s) { return _mm512_srav_epi32(x, s); }
    // `small` with the right shift of each magnitude under `shift` in place of its exponent
    static Small right_counts(const Small &small, int32_t shift) {
        return {small.mantissa, sub(set1(-shift), small.exponent)};
    }
    // shift >= 0: shl_saturate, the limit where shifting back does not give x again (counts
    // of 32 and more shift to 0); shift < 0: shr_guarded, which the arithmetic variable shift
    // is for every count. Each lane keeps the one its sign picks.
    static R shift(R x, R s) {
        const R up = _mm512_sllv_epi32(x, s);
        const Mask kept = _mm512_cmpeq_epi32_mask(_mm512_srav_epi32(up, s), x);
        const R limit = _mm512_xor_si512(_mm512_srai_epi32(x, 31), set1(INT32_MAX));
        const R left = _mm512_mask_blend_epi32(kept, limit, up);
        const R right = _mm512_srav_epi32(x, _mm512_sub_epi32(_mm512_setzero_si512(), s));
        return _mm512_mask_blend_epi32(_mm512_movepi32_mask(s), left, right);
    }
};
#elif VEDOVER_VECTOR_BITS == 256
struct D {
    using R = __m256i;
    using Mask = __m256i;
    static constexpr int LANES = 8;
    struct Small {  // the first sixteen mantissas and exponents, eight in each register
        R mantissa[2], exponent[2];
    };
    static R load_all(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const R *>(p)); }
    static Small small() {
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(vedover::POW43_EXPONENT));
        return {{load_all(vedover::POW43_MANTISSA), load_all(vedover::POW43_MANTISSA + 8)},
                {_mm256_cvtepi8_epi32(e), _mm256_cvtepi8_epi32(_mm_srli_si128(e, 8))}};
    }
    static Mask first(int count) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static R load(const int32_t *p, Mask lanes) { return _mm256_maskload_epi32(p, lanes); }
    static void store(int32_t *p, R v, Mask lanes) { _mm256_maskstore_epi32(p, lanes, v); }
    static void store_all(int32_t *p, R v) { _mm256_storeu_si256(reinterpret_cast<R *>(p), v); }
    static R set1(int32_t v) { return _mm256_set1_epi32(v); }
    static bool none(R v) { return _mm256_testz_si256(v, v) != 0; }
    static R magnitude(R q) { return _mm256_min_epu32(_mm256_abs_epi32(q), set1(MAX_QUANT)); }
    static bool all_small(R abs) { return _mm256_testz_si256(abs, set1(~(SMALL_LIMIT - 1))) != 0; }
    static R abs(R q) { return _mm256_abs_epi32(q); }
    static bool any_above(R v, int32_t limit) {
        const R above = _mm256_cmpgt_epi32(v, set1(limit));
        return !_mm256_testz_si256(above, above);
    }
    // m in 0..15: the permutes read its low three bits, the blend its fourth (moved to the
    // lane's sign bit)
    static R lookup(const R table[2], R m) {
        const __m256 high = _mm256_castsi256_ps(_mm256_slli_epi32(m, 28));
        return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(table[0], m)),
                                                    _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(table[1], m)),
                                                    high));
    }
    static R gather4(const int32_t *t, R i) { return _mm256_i32gather_epi32(t, i, 4); }
    static R gather1(const int8_t *t, R i) { return _mm256_i32gather_epi32(reinterpret_cast<const int *>(t), i, 1); }
    static R low_byte(R v) { return _mm256_srai_epi32(_mm256_slli_epi32(v, 24), 24); }
    static R with_sign(R mantissa, R q) { return _mm256_sign_epi32(mantissa, q); }
    static R mul_q28(R a, R b) {
        const R even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 28);
        const R odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), 4);
        return _mm256_blend_epi32(even, odd, 0xAA);
    }
    static R add(R a, R b) { return _mm256_add_epi32(a, b); }
    static R sub(R a, R b) { return _mm256_sub_epi32(a, b); }
    static R shift_right(R x, R s) { return _mm256_srav_epi32(x, s); }
    static Small right_counts(const Small &small, int32_t shift) {
        return {{small.mantissa[0], small.mantissa[1]},
                {sub(set1(-shift), small.exponent[0]), sub(set1(-shift), small.exponent[1])}};
    }
    static R shift(R x, R s) {
        const R up = _mm256_sllv_epi32(x, s);
        const R kept = _mm256_cmpeq_epi32(_mm256_srav_epi32(up, s), x);
        const R limit = _mm256_xor_si256(_mm256_srai_epi32(x, 31), set1(INT32_MAX));
        const R left = _mm256_blendv_epi8(limit, up, kept);
        const R right = _mm256_srav_epi32(x, _mm256_sub_epi32(_mm256_setzero_si256(), s));
        return _mm256_blendv_epi8(left, right, _mm256_srai_epi32(s, 31));
    }
};
#else
#error "define VEDOVER_VECTOR_BITS as 256 or 512 before including this file"
#endif

// out[i] = dequantize(quant[i]) for the first `count` (1 .. D::LANES) values; nothing past
// them is read or written. Masked moves only for a band's end (Whole: count is D::LANES):
// masked stores are slow on some processors. RightOnly: the band's scale shifts every
// magnitude below SMALL_LIMIT to the right (or not at all), by the counts in right.exponent,
// so those take a plain shift. Returns true, having stored nothing, for magnitudes beyond the
// gathers' range, which the caller gives to the reference (no call in the loop, so that it
// keeps its registers).
template <bool Whole, bool RightOnly>
[[gnu::always_inline]] inline bool dequantize_vector(int32_t *out, const int32_t *quant, int count,
                                                     const vedover::BandScale &scale, const D::Small &small,
                                                     const D::Small &right) {
    const D::Mask lanes = D::first(count);
    const auto store = [&](D::R v) {
        if constexpr (Whole) {
            D::store_all(out, v);
        } else {
            D::store(out, v, lanes);
        }
    };
    const D::R q = Whole ? D::load_all(quant) : D::load(quant, lanes);
    if (D::none(q)) {  // the upper bands are mostly silent
        store(q);
        return false;
    }
    const D::R abs = D::abs(q);
    D::R mantissa, exponent;
    if (D::all_small(abs)) {
        const D::R magnitude = abs;
        mantissa = D::lookup(small.mantissa, magnitude);
        if constexpr (RightOnly) {
            D::R x = D::with_sign(mantissa, q);
            if (scale.has_quarter) x = D::mul_q28(x, D::set1(scale.quarter));
            store(D::shift_right(x, D::lookup(right.exponent, magnitude)));
            return false;
        }
        exponent = D::lookup(small.exponent, magnitude);
    } else if (D::any_above(D::magnitude(q), GATHER_LIMIT)) {
        return true;
    } else {
        const D::R magnitude = D::magnitude(q);
        mantissa = D::gather4(vedover::POW43_MANTISSA, magnitude);
        exponent = D::low_byte(D::gather1(vedover::POW43_EXPONENT, magnitude));
    }
    D::R x = D::with_sign(mantissa, q);
    if (scale.has_quarter) x = D::mul_q28(x, D::set1(scale.quarter));
    store(D::shift(x, D::add(exponent, D::set1(scale.shift))));
    return false;
}

template <bool RightOnly>
[[gnu::always_inline]] inline void band_with(int32_t *out, const int32_t *quant, int count,
                                             const vedover::BandScale &scale, const D::Small &small,
                                             const D::Small &right) {
    bool beyond = false;
    int i = 0;
    for (; i + D::LANES <= count; i += D::LANES)
        beyond |= dequantize_vector<true, RightOnly>(out + i, quant + i, D::LANES, scale, small, right);
    if (i < count) beyond |= dequantize_vector<false, RightOnly>(out + i, quant + i, count - i, scale, small, right);
    // the whole band again, as the reference has it
    if (beyond) [[unlikely]]
        vedover::SPECTRAL_KERNELS_C.dequantize_band(out, quant, count, scale);
}

// The exponents grow with the magnitude: this is the largest below SMALL_LIMIT.
inline int32_t largest_small_exponent() { return vedover::POW43_EXPONENT[SMALL_LIMIT - 1]; }

// The bands under a scale that shifts small magnitudes left (loud ones), out of line: the
// loop of the common bands keeps its registers.
[[gnu::noinline]] void band_with_left_shifts(int32_t *out, const int32_t *quant, int count,
                                             const vedover::BandScale &scale, const D::Small &small) {
    band_with<false>(out, quant, count, scale, small, small);
}

[[gnu::always_inline]] inline void band_with(int32_t *out, const int32_t *quant, int count,
                                             const vedover::BandScale &scale, const D::Small &small) {
    if (scale.shift + largest_small_exponent() <= 0)
        band_with<true>(out, quant, count, scale, small, D::right_counts(small, scale.shift));
    else
        band_with_left_shifts(out, quant, count, scale, small);
}

void dequantize_band(int32_t *out, const int32_t *quant, int count, const vedover::BandScale &scale) {
    band_with(out, quant, count, scale, D::small());
}

// the table's first entries loaded once for all the bands
void dequantize_bands(int32_t *out, const int32_t *quant, const vedover::BandSpan *spans, int count) {
    const D::Small small = D::small();
    for (int b = 0; b < count; ++b) {
        const vedover::BandSpan &span = spans[b];
        band_with(out + span.start, quant + span.start, span.end - span.start, span.scale, small);
    }
}

}  // namespace
