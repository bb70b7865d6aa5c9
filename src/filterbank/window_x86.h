// SPDX-License-Identifier: BSD-2-Clause
// The windowing and output kernels for x86-64, written once over a vector type W, as the
// transform kernels are (transform_x86.h): kernels_sse41.cpp, kernels_avx2.cpp and
// kernels_avx512.cpp include this file, each compiled for its own instruction set and saying
// its width by VEDOVER_VECTOR_BITS, and all of it has internal linkage. It comes after
// transform_x86.h, whose post-twiddle the windowed one is. Each loop does whole vectors and leaves any rest to the
// portable kernel, so every path agrees with it on every length.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filterbank/kernels.h"
#include "tables/window_tables.h"

namespace {

// The byte shuffle that turns four 16-bit values of one channel followed by four of the
// other (a 128-bit lane of packs) into four pairs.
inline __m128i pair_order() { return _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15); }

#if VEDOVER_VECTOR_BITS == 512
struct W {
    using R = __m512i;
    using Sum = __m512i;  // eight 64-bit sums
    static constexpr int LANES = 16;
    static R load(const int32_t *p) { return _mm512_loadu_si512(p); }
    static void store(int32_t *p, R v) { _mm512_storeu_si512(p, v); }
    static Sum sum_zero() { return _mm512_setzero_si512(); }
    // |INT32_MIN| comes out as 0x80000000, which is right read as unsigned
    static Sum add_magnitudes(Sum total, R v) {
        const R m = _mm512_abs_epi32(v);
        total = _mm512_add_epi64(total, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(m)));
        return _mm512_add_epi64(total, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(m, 1)));
    }
    static int64_t sum_total(Sum total) { return _mm512_reduce_add_epi64(total); }
    static R abs(R v) { return _mm512_abs_epi32(v); }
    static R add(R a, R b) { return _mm512_add_epi32(a, b); }
    static R srli(R v, int s) { return _mm512_srli_epi32(v, static_cast<unsigned>(s)); }
    static R mul_q28(R a, R b) {
        const R even = _mm512_srli_epi64(_mm512_mul_epi32(a, b), 28);
        const R odd = _mm512_slli_epi64(_mm512_mul_epi32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(b, 32)), 4);
        return _mm512_mask_blend_epi32(0xAAAA, even, odd);
    }
    // the limit on the side of a where the sum overflowed: the sign bit of ~(a ^ b) & (a ^ sum)
    // in one ternary logic step (0x42: the truth table over a, b, sum)
    static R sat_add(R a, R b) {
        const R sum = _mm512_add_epi32(a, b);
        const __mmask16 overflow = _mm512_movepi32_mask(_mm512_ternarylogic_epi32(a, b, sum, 0x42));
        const R limit = _mm512_xor_si512(_mm512_srai_epi32(a, 31), _mm512_set1_epi32(INT32_MAX));
        return _mm512_mask_blend_epi32(overflow, sum, limit);
    }
    // the shifted value where shifting back gives v again, else the limit on v's side
    static R shl_saturate(R v, __m128i s) {
        const R shifted = _mm512_sll_epi32(v, s);
        const __mmask16 fits = _mm512_cmpeq_epi32_mask(_mm512_sra_epi32(shifted, s), v);
        const R limit = _mm512_xor_si512(_mm512_srai_epi32(v, 31), _mm512_set1_epi32(INT32_MAX));
        return _mm512_mask_blend_epi32(fits, limit, shifted);
    }
    static R reverse(R v) {
        return _mm512_permutexvar_epi32(_mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), v);
    }
    // ((v >> 14) + 1) >> 1, the same as (v >> 15) + ((v >> 14) & 1) in a step fewer
    static R round_q15(R v) {
        return _mm512_srai_epi32(_mm512_add_epi32(_mm512_srai_epi32(v, 14), _mm512_set1_epi32(1)), 1);
    }
    // 2 LANES samples: a then b, saturated to 16 bits
    static void store_mono(int16_t *out, R a, R b) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm512_cvtsepi32_epi16(a));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 16), _mm512_cvtsepi32_epi16(b));
    }
    // LANES pairs l[i], r[i]: packs works per 128-bit lane, giving four of l then four of r,
    // and the byte shuffle puts them side by side
    static void store_pair(int16_t *out, R l, R r) {
        const R order = _mm512_broadcast_i32x4(pair_order());
        _mm512_storeu_si512(out, _mm512_shuffle_epi8(_mm512_packs_epi32(l, r), order));
    }
    // The interleave's block: sixteen samples of a row as 16-bit PCM, 0..7 in the low
    // 128-bit half, 8..15 in the high one; sample t is value t % 8 of half t / 8
    using P = __m256i;
    static constexpr int BLOCK = 16;
    static P pcm_block(const int32_t *row) { return _mm512_cvtsepi32_epi16(round_q15(load(row))); }
    static constexpr int half_of(int t) { return t / 8; }
    static constexpr int slot_of(int t) { return t % 8; }
};
#elif VEDOVER_VECTOR_BITS == 256
struct W {
    using R = __m256i;
    using Sum = __m256i;  // four 64-bit sums
    static constexpr int LANES = 8;
    static R load(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const R *>(p)); }
    static void store(int32_t *p, R v) { _mm256_storeu_si256(reinterpret_cast<R *>(p), v); }
    static Sum sum_zero() { return _mm256_setzero_si256(); }
    static Sum add_magnitudes(Sum total, R v) {
        const R m = _mm256_abs_epi32(v);
        total = _mm256_add_epi64(total, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(m)));
        return _mm256_add_epi64(total, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(m, 1)));
    }
    static int64_t sum_total(Sum total) {
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
        return _mm_extract_epi64(half, 0) + _mm_extract_epi64(half, 1);
    }
    static R abs(R v) { return _mm256_abs_epi32(v); }
    static R add(R a, R b) { return _mm256_add_epi32(a, b); }
    static R srli(R v, int s) { return _mm256_srli_epi32(v, s); }
    static R mul_q28(R a, R b) {
        const R even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 28);
        const R odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), 4);
        return _mm256_blend_epi32(even, odd, 0xAA);
    }
    // the limit where the sum overflowed: the sign bit of the overflow test picks it, and the
    // sign bit of a picks the limit
    static R sat_add(R a, R b) {
        const R sum = _mm256_add_epi32(a, b);
        const R overflow = _mm256_andnot_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, sum));
        return blend_by_sign(sum, limit_by_sign(a), overflow);
    }
    // where the sign bit of `pick` is set, b, else a
    static R blend_by_sign(R a, R b, R pick) {
        return _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(pick)));
    }
    // INT32_MIN where v is negative, INT32_MAX elsewhere
    static R limit_by_sign(R v) { return blend_by_sign(_mm256_set1_epi32(INT32_MAX), _mm256_set1_epi32(INT32_MIN), v); }
    // The blend takes the shifted value where the lanes compare equal, with the mask as the
    // compare gives it: an inverted mask invites the compiler to fold the inversion into
    // the blend (gcc 12 with AVX-512VL/BW drops it and keeps the operands). Shifts of 32 or
    // more give 0 and so the limit for any v but 0, as the scalar does from 31 on.
    static R shl_saturate(R v, __m128i s) {
        const R shifted = _mm256_sll_epi32(v, s);
        const R fits = _mm256_cmpeq_epi32(_mm256_sra_epi32(shifted, s), v);
        return _mm256_blendv_epi8(limit_by_sign(v), shifted, fits);
    }
    static R reverse(R v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
    static R round_q15(R v) {
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(v, 14), _mm256_set1_epi32(1)), 1);
    }
    // packs works per 128-bit half: a0-3 b0-3 a4-7 b4-7, put back in order
    static void store_mono(int16_t *out, R a, R b) {
        const R packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<R *>(out), packed);
    }
    // packed per half: l0-3 r0-3 | l4-7 r4-7, each half's pairs put side by side
    static void store_pair(int16_t *out, R l, R r) {
        const R order = _mm256_broadcastsi128_si256(pair_order());
        _mm256_storeu_si256(reinterpret_cast<R *>(out), _mm256_shuffle_epi8(_mm256_packs_epi32(l, r), order));
    }
    // the interleave's block, packed per half and left so: samples 0-3 and 8-11 in the low
    // half, 4-7 and 12-15 in the high one
    using P = __m256i;
    static constexpr int BLOCK = 16;
    static P pcm_block(const int32_t *row) {
        return _mm256_packs_epi32(round_q15(load(row)), round_q15(load(row + 8)));
    }
    static constexpr int half_of(int t) { return (t / 4) % 2; }
    static constexpr int slot_of(int t) { return t % 4 + t / 8 * 4; }
};
#elif VEDOVER_VECTOR_BITS == 128
struct W {
    using R = __m128i;
    using Sum = __m128i;  // two 64-bit sums
    static constexpr int LANES = 4;
    static R load(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const R *>(p)); }
    static void store(int32_t *p, R v) { _mm_storeu_si128(reinterpret_cast<R *>(p), v); }
    static Sum sum_zero() { return _mm_setzero_si128(); }
    static Sum add_magnitudes(Sum total, R v) {
        const R m = _mm_abs_epi32(v);
        const R zero = _mm_setzero_si128();
        return _mm_add_epi64(total, _mm_add_epi64(_mm_unpacklo_epi32(m, zero), _mm_unpackhi_epi32(m, zero)));
    }
    static int64_t sum_total(Sum total) { return _mm_extract_epi64(total, 0) + _mm_extract_epi64(total, 1); }
    static R abs(R v) { return _mm_abs_epi32(v); }
    static R add(R a, R b) { return _mm_add_epi32(a, b); }
    static R srli(R v, int s) { return _mm_srli_epi32(v, s); }
    static R mul_q28(R a, R b) {
        const R even = _mm_srli_epi64(_mm_mul_epi32(a, b), 28);
        const R odd = _mm_slli_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)), 4);
        return _mm_blend_epi16(even, odd, 0xCC);
    }
    // as the AVX2 form: the limit picked by the sign of a
    static R sat_add(R a, R b) {
        const R sum = _mm_add_epi32(a, b);
        const R overflow = _mm_andnot_si128(_mm_xor_si128(a, b), _mm_xor_si128(a, sum));
        return blend_by_sign(sum, limit_by_sign(a), overflow);
    }
    static R blend_by_sign(R a, R b, R pick) {
        return _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _mm_castsi128_ps(pick)));
    }
    static R limit_by_sign(R v) { return blend_by_sign(_mm_set1_epi32(INT32_MAX), _mm_set1_epi32(INT32_MIN), v); }
    // as the AVX2 form: the mask as the compare gives it
    static R shl_saturate(R v, __m128i s) {
        const R shifted = _mm_sll_epi32(v, s);
        const R fits = _mm_cmpeq_epi32(_mm_sra_epi32(shifted, s), v);
        return _mm_blendv_epi8(limit_by_sign(v), shifted, fits);
    }
    static R reverse(R v) { return _mm_shuffle_epi32(v, 0x1B); }
    static R round_q15(R v) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(v, 14), _mm_set1_epi32(1)), 1);
    }
    static void store_mono(int16_t *out, R a, R b) {
        _mm_storeu_si128(reinterpret_cast<R *>(out), _mm_packs_epi32(a, b));
    }
    static void store_pair(int16_t *out, R l, R r) {
        _mm_storeu_si128(reinterpret_cast<R *>(out), _mm_shuffle_epi8(_mm_packs_epi32(l, r), pair_order()));
    }
    // the interleave's block: eight samples of a row as 16-bit PCM
    using P = __m128i;
    static constexpr int BLOCK = 8;
    static P pcm_block(const int32_t *row) { return _mm_packs_epi32(round_q15(load(row)), round_q15(load(row + 4))); }
    static constexpr int half_of(int) { return 0; }
    static constexpr int slot_of(int t) { return t; }
};
#else
#error "define VEDOVER_VECTOR_BITS as 128, 256 or 512 before including this file"
#endif

using WR = W::R;
constexpr int LANES = W::LANES;
const vedover::FilterbankKernels &reference = vedover::FILTERBANK_KERNELS_C;

// The headroom from the exact total, the magnitudes added up in 64-bit lanes
int headroom_exact(const int32_t *src, int n) {
    W::Sum sums = W::sum_zero();
    int i = 0;
    for (; i + LANES <= n; i += LANES) sums = W::add_magnitudes(sums, W::load(src + i));
    int64_t total = W::sum_total(sums);
    for (; i < n; ++i) total += src[i] < 0 ? -int64_t{src[i]} : int64_t{src[i]};
    int h = 0;
    while ((total >> h) >= vedover::HEADROOM_LIMIT) ++h;
    return h;
}

// The headroom of a total known to lie in [low, high]: -1 where the two ends differ
int headroom_between(int64_t low, int64_t high) {
    int h = 0;
    while ((low >> h) >= vedover::HEADROOM_LIMIT) ++h;
    return (high >> h) >= vedover::HEADROOM_LIMIT ? -1 : h;
}

// The magnitudes without their low 8 bits, added up in 32-bit lanes (which cannot wrap for
// the vectors of a block: at most 2^23 each), give the total to within 255 per value, and
// that decides the headroom of nearly every block, loud ones too. A total within that of a
// step of the headroom is added up exactly.
int headroom_bits(const int32_t *src, int n) {
    constexpr int LOW_BITS = 8;
    constexpr int MAX_VECTORS = 511;  // (2^32 - 1) / 2^23
    const int vectors = n / LANES;
    if (vectors < 2 || vectors > MAX_VECTORS) return headroom_exact(src, n);
    const auto high_bits = [src](int v) { return W::srli(W::abs(W::load(src + v * LANES)), LOW_BITS); };
    WR even = high_bits(0), odd = high_bits(1);
    int v = 2;
    // four vectors a round into the two sums
    for (; v + 4 <= vectors; v += 4) {
        even = W::add(even, W::add(high_bits(v), high_bits(v + 2)));
        odd = W::add(odd, W::add(high_bits(v + 1), high_bits(v + 3)));
    }
    for (; v + 2 <= vectors; v += 2) {
        even = W::add(even, high_bits(v));
        odd = W::add(odd, high_bits(v + 1));
    }
    if (v < vectors) even = W::add(even, high_bits(v));
    // both sums together still below 2^32 in each lane, read as unsigned
    alignas(64) uint32_t lanes[LANES];
    W::store(reinterpret_cast<int32_t *>(lanes), W::add(even, odd));
    int64_t low = 0;
    for (int k = 0; k < LANES; ++k) low += int64_t{lanes[k]};
    low <<= LOW_BITS;
    for (int i = vectors * LANES; i < n; ++i) low += src[i] < 0 ? -int64_t{src[i]} : int64_t{src[i]};
    const int h = headroom_between(low, low + int64_t{(1 << LOW_BITS) - 1} * (vectors * LANES));
    return h >= 0 ? h : headroom_exact(src, n);
}

// The products brought back up by the headroom; the unscaled loop carries no shift.
template <bool Scaled>
inline WR restore(WR v, __m128i headroom) {
    if constexpr (Scaled) return W::shl_saturate(v, headroom);
    return v;
}

template <bool Scaled>
void add_rising_lanes(int32_t *dst, const int32_t *base, const int32_t *x, const int32_t *rising_q28, int len,
                      int headroom) {
    const __m128i h = _mm_cvtsi32_si128(headroom);
    int i = 0;
    for (; i + LANES <= len; i += LANES) {
        const WR product = restore<Scaled>(W::mul_q28(W::load(x + i), W::load(rising_q28 + i)), h);
        W::store(dst + i, W::sat_add(W::load(base + i), product));
    }
    reference.add_rising(dst + i, base + i, x + i, rising_q28 + i, len - i, headroom);
}

void add_rising(int32_t *dst, const int32_t *base, const int32_t *x, const int32_t *rising_q28, int len,
                int headroom) {
    if (headroom == 0) {
        add_rising_lanes<false>(dst, base, x, rising_q28, len, 0);
    } else {
        add_rising_lanes<true>(dst, base, x, rising_q28, len, headroom);
    }
}

// the falling half: the rising table read backwards; the rest reads the table's front
template <bool Scaled>
void store_falling_lanes(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len, int headroom) {
    const __m128i h = _mm_cvtsi32_si128(headroom);
    int i = 0;
    for (; i + LANES <= len; i += LANES) {
        const WR w = W::reverse(W::load(rising_q28 + len - LANES - i));
        W::store(dst + i, restore<Scaled>(W::mul_q28(W::load(x + i), w), h));
    }
    reference.store_falling(dst + i, x + i, rising_q28, len - i, headroom);
}

void store_falling(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len, int headroom) {
    if (headroom == 0) {
        store_falling_lanes<false>(dst, x, rising_q28, len, 0);
    } else {
        store_falling_lanes<true>(dst, x, rising_q28, len, headroom);
    }
}

// mul_q28(v, w) lane by lane for the v whose even lanes are those of `even` and whose odd lanes
// are the even lanes of `odd_low`: the products read v's values from the even lanes, so the
// reordering's vectors are not put together first.
inline WR mul_q28_parts(WR even, WR odd_low, WR w) {
    return V::even_odd(V::shr28(V::mul_even(even, w)), V::shl4(V::mul_even(odd_low, V::odd_down(w))));
}

// the same with the odd lanes of w given in the even lanes of w_odd_low
inline WR mul_q28_parts(WR even, WR odd_low, WR w, WR w_odd_low) {
    return V::even_odd(V::shr28(V::mul_even(even, w)), V::shl4(V::mul_even(odd_low, w_odd_low)));
}

// The falling half of a window in the order it is applied, where `rising` is one of the
// window tables itself and len its length; null for any other factors.
inline const int32_t *falling_in_order(const int32_t *rising, int len) {
    for (int k = 0; k < 4; ++k)
        if (rising == vedover::WINDOW_TABLES[k] && len == (k < 2 ? 1024 : 128)) return vedover::WINDOW_FALLING_TABLES[k];
    return nullptr;
}

// The post-twiddle's outputs windowed as they come (see post_twiddle_window in kernels.h),
// in the reordering of StoreSpread: the first half's vectors rise onto base into dst, the
// second half's fall into `falling`; each entry of base is read before the same entry of
// falling is written. InOrder: the falling factors are also at hand in the order they are
// applied (falling_q28, from the window tables), read forwards as the rising ones are.
template <bool Scaled, bool InOrder>
struct WindowSpread {
    int32_t *dst;
    const int32_t *base;
    int32_t *falling;
    const int32_t *rising_q28;
    const int32_t *falling_rising_q28;
    const int32_t *falling_q28;
    __m128i headroom;
    void rise(int i, WR product) const {
        W::store(dst + i, W::sat_add(W::load(base + i), restore<Scaled>(product, headroom)));
    }
    // the falling factors for outputs n/2 + i .., the rising table read backwards
    WR falling_factors(int n, int i) const { return W::reverse(W::load(falling_rising_q28 + n / 2 - LANES - i)); }
    // The rising factors at i, and their odd lanes in the even ones: loaded one int32 on, but
    // for the block that ends the table (AtEnd), where that would read past it.
    template <bool AtEnd>
    WR rising_product(WR even, WR odd_low, int i) const {
        const WR w = W::load(rising_q28 + i);
        if constexpr (AtEnd) return mul_q28_parts(even, odd_low, w);
        return mul_q28_parts(even, odd_low, w, W::load(rising_q28 + i + 1));
    }
    // the same for the falling factors at i
    template <bool AtEnd>
    WR falling_product(WR even, WR odd_low, int n, int i) const {
        if constexpr (InOrder) {
            const WR w = W::load(falling_q28 + i);
            if constexpr (AtEnd) return mul_q28_parts(even, odd_low, w);
            return mul_q28_parts(even, odd_low, w, W::load(falling_q28 + i + 1));
        }
        return mul_q28_parts(even, odd_low, falling_factors(n, i));
    }
    template <class AtEnd>
    void operator()(int n, int j0, WR lo, WR neg_lo, WR hi, WR mid_up, WR neg_dn, AtEnd) const {
        const int n4 = n / 4;
        const int i0 = 2 * j0, i1 = n4 + 2 * j0;
        const WR rise0 = rising_product<false>(V::odd_down(mid_up), neg_dn, i0);
        const WR rise1 = rising_product<AtEnd::value>(lo, V::sub(V::zero(), V::odd_down(hi)), i1);
        const WR fall0 = falling_product<false>(mid_up, V::odd_down(neg_dn), n, i0);
        const WR fall1 = falling_product<AtEnd::value>(V::odd_down(neg_lo), hi, n, i1);
        rise(i0, rise0);
        rise(i1, rise1);
        W::store(falling + i0, restore<Scaled>(fall0, headroom));
        W::store(falling + i1, restore<Scaled>(fall1, headroom));
    }
};

void post_twiddle_window(int32_t *dst, const int32_t *base, int32_t *falling, const int32_t *z,
                         const int32_t *w_q28, int n, const int32_t *rising_q28,
                         const int32_t *falling_rising_q28, int headroom) {
    const __m128i h = _mm_cvtsi32_si128(headroom);
    const int32_t *in_order = falling_in_order(falling_rising_q28, n / 2);
    if (in_order != nullptr) {
        if (headroom == 0) {
            post_twiddle_into(WindowSpread<false, true>{dst, base, falling, rising_q28, falling_rising_q28, in_order, h},
                              z, w_q28, n);
        } else {
            post_twiddle_into(WindowSpread<true, true>{dst, base, falling, rising_q28, falling_rising_q28, in_order, h},
                              z, w_q28, n);
        }
    } else if (headroom == 0) {
        post_twiddle_into(WindowSpread<false, false>{dst, base, falling, rising_q28, falling_rising_q28, nullptr, h},
                          z, w_q28, n);
    } else {
        post_twiddle_into(WindowSpread<true, false>{dst, base, falling, rising_q28, falling_rising_q28, nullptr, h},
                          z, w_q28, n);
    }
}

void pcm_mono(int16_t *out, const int32_t *time, int n) {
    int i = 0;
    for (; i + 2 * LANES <= n; i += 2 * LANES)
        W::store_mono(out + i, W::round_q15(W::load(time + i)), W::round_q15(W::load(time + i + LANES)));
    reference.pcm_mono(out + i, time + i, n - i);
}

// two vectors of each channel a step, then one, then the rest
void pcm_pair(int16_t *out, const int32_t *left, const int32_t *right, int n) {
    const auto pairs = [&](int i) {
        W::store_pair(out + 2 * i, W::round_q15(W::load(left + i)), W::round_q15(W::load(right + i)));
    };
    int i = 0;
    for (; i + 2 * LANES <= n; i += 2 * LANES) {
        pairs(i);
        pairs(i + LANES);
    }
    if (i + LANES <= n) {
        pairs(i);
        i += LANES;
    }
    reference.pcm_pair(out + 2 * i, left + i, right + i, n - i);
}

// The steps of an 8 x 8 transpose of 16-bit values in each 128-bit half of a block.
#if VEDOVER_VECTOR_BITS == 128
inline __m128i lo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
inline __m128i hi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
inline __m128i lo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
inline __m128i hi32(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
inline __m128i lo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
inline __m128i hi64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }
inline __m128i half(__m128i v, int) { return v; }
#else
inline __m256i lo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
inline __m256i hi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
inline __m256i lo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
inline __m256i hi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
inline __m256i lo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
inline __m256i hi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }
inline __m128i half(__m256i v, int h) { return h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1); }
#endif

// A block of every row as 16-bit PCM (W::BLOCK samples: one or two 128-bit halves of eight),
// then in each half the 8 x 8 transpose that gives each sample's channels side by side. A
// sample's channels are stored as 16 bytes, the part past its channels overwritten by the
// next sample's, so that the frame is written front to back (W::half_of and W::slot_of say
// where sample t of the block is); the last block (Tail) stores each sample's channels alone,
// so that nothing past the frame is touched. The channel count is a constant in each
// instance: the rows past it are zero and their steps fold away. With Dense every row is
// there, and none is tested.
template <int Channels, bool Dense, bool Tail>
inline void pcm_layout_block(int16_t *to, const int32_t *const *rows, int i) {
    using P = W::P;
    P c[8];
    for (int k = 0; k < 8; ++k)
        c[k] = k < Channels && (Dense || rows[k] != nullptr) ? W::pcm_block(rows[k] + i) : P{};
    const P a0 = lo16(c[0], c[1]), a1 = hi16(c[0], c[1]), a2 = lo16(c[2], c[3]), a3 = hi16(c[2], c[3]);
    const P a4 = lo16(c[4], c[5]), a5 = hi16(c[4], c[5]), a6 = lo16(c[6], c[7]), a7 = hi16(c[6], c[7]);
    const P b0 = lo32(a0, a2), b1 = hi32(a0, a2), b2 = lo32(a1, a3), b3 = hi32(a1, a3);
    const P b4 = lo32(a4, a6), b5 = hi32(a4, a6), b6 = lo32(a5, a7), b7 = hi32(a5, a7);
    const P sample[8] = {lo64(b0, b4), hi64(b0, b4), lo64(b1, b5), hi64(b1, b5),
                         lo64(b2, b6), hi64(b2, b6), lo64(b3, b7), hi64(b3, b7)};
    for (int t = 0; t < W::BLOCK; ++t, to += Channels) {
        const __m128i channels = half(sample[W::slot_of(t)], W::half_of(t));
        if constexpr (Tail) {
            int16_t values[8];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(values), channels);
            std::memcpy(to, values, sizeof(int16_t) * Channels);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), channels);
        }
    }
}

// Whole blocks, the last of the frame's alone; any rest takes the portable kernel.
template <int Channels, bool Dense>
void pcm_layout_rows(int16_t *out, const int32_t *const *row, int n) {
    const int blocks = n / W::BLOCK;
    for (int b = 0; b + 1 < blocks; ++b)
        pcm_layout_block<Channels, Dense, false>(out + static_cast<ptrdiff_t>(b) * W::BLOCK * Channels, row,
                                                 b * W::BLOCK);
    if (blocks > 0)
        pcm_layout_block<Channels, Dense, Channels != 8>(
            out + static_cast<ptrdiff_t>(blocks - 1) * W::BLOCK * Channels, row, (blocks - 1) * W::BLOCK);
    const int i = blocks * W::BLOCK;
    if (i == n) return;
    const int32_t *rest[8];
    for (int k = 0; k < Channels; ++k) rest[k] = row[k] == nullptr ? nullptr : row[k] + i;
    reference.pcm_layout(out + static_cast<ptrdiff_t>(i) * Channels, rest, Channels, n - i);
}

// A layout whose every channel is in use (as in nearly every frame) takes the blocks that
// test no row.
template <int Channels>
void pcm_layout_of(int16_t *out, const int32_t *const *rows, int n) {
    const int32_t *row[8] = {};
    bool dense = true;
    for (int k = 0; k < Channels; ++k) {
        row[k] = rows[k];
        dense = dense && rows[k] != nullptr;
    }
    if (dense) {
        pcm_layout_rows<Channels, true>(out, row, n);
    } else {
        pcm_layout_rows<Channels, false>(out, row, n);
    }
}

void pcm_layout(int16_t *out, const int32_t *const *rows, int channels, int n) {
    static_assert(vedover::PCM_LAYOUT_MAX == 8, "one instance per layout width");
    switch (channels) {
        case 1: return pcm_layout_of<1>(out, rows, n);
        case 2: return pcm_layout_of<2>(out, rows, n);
        case 3: return pcm_layout_of<3>(out, rows, n);
        case 4: return pcm_layout_of<4>(out, rows, n);
        case 5: return pcm_layout_of<5>(out, rows, n);
        case 6: return pcm_layout_of<6>(out, rows, n);
        case 7: return pcm_layout_of<7>(out, rows, n);
        case 8: return pcm_layout_of<8>(out, rows, n);
        default: return reference.pcm_layout(out, rows, channels, n);
    }
}

}  // namespace
