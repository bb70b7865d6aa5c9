// SPDX-License-Identifier: BSD-2-Clause
// The parametric stereo kernels for SSE4.1 and AVX2: the portable loops compiled for each,
// the 32 x 32-bit products 2 (SSE4.1) or 4 (AVX2) to an instruction. Integer arithmetic, so
// every lane computes what the portable loop does. The all-pass link is written out on both:
// four bands in the four 64-bit lanes of AVX2, in two pairs on SSE4.1 (which has no 64-bit
// compare, so its rounding finds saturation from the bits of the sum). AVX2 writes out the
// rest as well: the products of eight slots in the even and odd halves of the 64-bit lanes
// (hybrid filter, rotation, gains, real mixing), the QMF band gathered from and put back into
// the slots, and the pseudo-float steps of the energies (four slots) and of the transient
// detector (four bands) in 64-bit lanes, each lane's highest bit found from a table.
#if defined(__x86_64__)

#include <immintrin.h>

#include "common/arith.h"
#include "sbr/ps_kernels.h"
#include "sbr/ps_pfloat.h"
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

// round31 of a product that cannot leave 32 bits once rounded (|p| < 2^62 - 2^30): the high
// half of 2 (p + 2^30), no saturation to look for.
VD_PS_AVX2 inline __m256i round31_within(__m256i p) {
    return _mm256_srli_epi64(_mm256_slli_epi64(_mm256_add_epi64(p, _mm256_set1_epi64x(int64_t{1} << 30)), 1), 32);
}

// The link over the frame's slots. A coefficient other than -2^31 times any 32-bit value is
// at most 2^62 - 2^31 in size, so without one (the tables have none) its two products need
// no saturation.
template <bool ANY_COEF>
VD_PS_AVX2 inline __m256i coef_times(__m256i coef, __m256i x) {
    const __m256i p = _mm256_mul_epi32(coef, x);
    return ANY_COEF ? round31(p) : round31_within(p);
}

template <bool ANY_COEF>
VD_PS_AVX2 inline void allpass_slots(int32_t (*v)[2][PS_LANES], int32_t (*w)[2][PS_LANES], int32_t length,
                                     const int32_t (*g)[PS_LANES], const int32_t *a) {
    const __m256i g_re = load_lanes(g[0]), g_im = load_lanes(g[1]), coef = load_lanes(a);
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        const __m256i in_re = load_lanes(w[n][0]), in_im = load_lanes(w[n][1]);
        const __m256i t_re = round31(_mm256_sub_epi64(_mm256_mul_epi32(in_re, g_re), _mm256_mul_epi32(in_im, g_im)));
        const __m256i t_im = round31(_mm256_add_epi64(_mm256_mul_epi32(in_re, g_im), _mm256_mul_epi32(in_im, g_re)));
        const __m256i o_re = _mm256_add_epi32(load_lanes(v[n][0]), coef_times<ANY_COEF>(coef, t_re));
        const __m256i o_im = _mm256_add_epi32(load_lanes(v[n][1]), coef_times<ANY_COEF>(coef, t_im));
        store_lanes(w[n + length][0], o_re);
        store_lanes(w[n + length][1], o_im);
        store_lanes(v[n][0], _mm256_sub_epi32(t_re, coef_times<ANY_COEF>(coef, o_re)));
        store_lanes(v[n][1], _mm256_sub_epi32(t_im, coef_times<ANY_COEF>(coef, o_im)));
    }
}

VD_PS_AVX2 void allpass_link_avx2(int32_t (*v)[2][PS_LANES], int32_t (*w)[2][PS_LANES], int32_t length,
                                  const int32_t (*g)[PS_LANES], const int32_t *a) {
    bool any = false;
    for (int32_t b = 0; b < PS_LANES; ++b) any = any || a[b] == INT32_MIN;
    if (any)
        allpass_slots<true>(v, w, length, g, a);
    else
        allpass_slots<false>(v, w, length, g, a);
}

// Four pseudo-floats, mantissa and exponent each sign-extended to a 64-bit lane.
struct Pf4 {
    __m256i m, e;
};

VD_PS_AVX2 inline __m256i set64(int64_t v) { return _mm256_set1_epi64x(v); }

// mask ? a : b per 64-bit lane, the mask all ones or all zeros (by its sign bit)
VD_PS_AVX2 inline __m256i select(__m256i mask, __m256i a, __m256i b) {
    return _mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(b), _mm256_castsi256_pd(a), _mm256_castsi256_pd(mask)));
}

// Per 64-bit lane, round_shift64(v, 30) in the lane's low half: within the range that does
// not saturate, v + 2^29 does not overflow, and the low half of its logical shift is that of
// the arithmetic one.
VD_PS_AVX2 inline __m256i round30(__m256i v) {
    const __m256i above = _mm256_cmpgt_epi64(v, _mm256_set1_epi64x((int64_t{1} << 61) - (int64_t{1} << 29) - 1));
    const __m256i below = _mm256_cmpgt_epi64(_mm256_set1_epi64x(-(int64_t{1} << 61) - (int64_t{1} << 29)), v);
    __m256i r = _mm256_srli_epi64(_mm256_add_epi64(v, _mm256_set1_epi64x(int64_t{1} << 29)), 30);
    r = select(above, _mm256_set1_epi64x(INT32_MAX), r);
    return select(below, _mm256_set1_epi64x(static_cast<uint32_t>(INT32_MIN)), r);
}

// out[n] = round((h_x[n] x[n] + h_d[n] d[n]) / 2^30), saturated: eight slots at a time, the
// even ones in the low halves of the 64-bit lanes, the odd ones shifted down to them.
VD_PS_AVX2 inline void mix_parts_avx2(const int32_t *h_x, const int32_t *h_d, const int32_t *x, const int32_t *d,
                                      int32_t *out) {
    for (int32_t n = 0; n < PS_SLOTS; n += 8) {
        const __m256i hx = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h_x + n));
        const __m256i hd = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h_d + n));
        const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + n));
        const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + n));
        const __m256i even = round30(_mm256_add_epi64(_mm256_mul_epi32(hx, vx), _mm256_mul_epi32(hd, vd)));
        const __m256i odd = round30(_mm256_add_epi64(
            _mm256_mul_epi32(_mm256_srli_epi64(hx, 32), _mm256_srli_epi64(vx, 32)),
            _mm256_mul_epi32(_mm256_srli_epi64(hd, 32), _mm256_srli_epi64(vd, 32))));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + n),
                            _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA));
    }
}

VD_PS_AVX2 void mix_real_avx2(const int32_t (*h)[PS_SLOTS], const PsBand &x, const PsBand &d, PsBand &l, PsBand &r) {
    mix_parts_avx2(h[0], h[2], x.re, d.re, l.re);
    mix_parts_avx2(h[0], h[2], x.im, d.im, l.im);
    mix_parts_avx2(h[1], h[3], x.re, d.re, r.re);
    mix_parts_avx2(h[1], h[3], x.im, d.im, r.im);
}

// The index of each lane's highest set bit, 0 < a < 2^63 (-1 for a = 0): each byte's bit
// length from a table of its two halves, the byte's place added, the largest of the lane's
// eight bytes.
VD_PS_AVX2 inline __m256i top_bit(__m256i a) {
    const __m256i low_len = _mm256_setr_epi8(0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,  //
                                             0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4);
    const __m256i high_len = _mm256_setr_epi8(0, 5, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8,  //
                                              0, 5, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8);
    const __m256i place = _mm256_set1_epi64x(0x3830282018100800);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i len = _mm256_max_epu8(_mm256_shuffle_epi8(low_len, _mm256_and_si256(a, nibble)),
                                        _mm256_shuffle_epi8(high_len, _mm256_and_si256(_mm256_srli_epi16(a, 4), nibble)));
    const __m256i any = _mm256_cmpgt_epi8(len, _mm256_setzero_si256());
    __m256i top = _mm256_and_si256(_mm256_add_epi8(len, place), any);
    top = _mm256_max_epu8(top, _mm256_srli_epi64(top, 32));
    top = _mm256_max_epu8(top, _mm256_srli_epi64(top, 16));
    top = _mm256_max_epu8(top, _mm256_srli_epi64(top, 8));
    return _mm256_sub_epi64(_mm256_and_si256(top, _mm256_set1_epi64x(0xFF)), _mm256_set1_epi64x(1));
}

// pf_from_int64 of sign * a * 2^e (a < 2^63 whose highest set bit is `top`, sign all ones
// for a negative value): a shift right rounds to nearest (a count past 63 gives zero, so
// only one of the two shifts keeps a value, and both keep it at no shift), a carry into bit
// 30 drops one more bit, and a result below 2^PF_MIN_EXP or of zero is PF_ZERO.
VD_PS_AVX2 inline Pf4 normalise(__m256i a, __m256i sign, __m256i e, __m256i top) {
    const __m256i s = _mm256_sub_epi64(top, set64(PF_MANT_BITS));
    const __m256i half = _mm256_sllv_epi64(set64(1), _mm256_sub_epi64(s, set64(1)));
    const __m256i right = _mm256_srlv_epi64(_mm256_add_epi64(a, half), s);
    const __m256i left = _mm256_sllv_epi64(a, _mm256_sub_epi64(_mm256_setzero_si256(), s));
    __m256i m = _mm256_or_si256(right, left);
    const __m256i carry = _mm256_srli_epi64(m, PF_MANT_BITS + 1);
    m = _mm256_srlv_epi64(m, carry);
    e = _mm256_add_epi64(e, _mm256_add_epi64(s, carry));
    const __m256i zero = _mm256_or_si256(_mm256_cmpeq_epi64(a, _mm256_setzero_si256()),
                                         _mm256_cmpgt_epi64(set64(PF_MIN_EXP), e));
    m = _mm256_andnot_si256(zero, _mm256_sub_epi64(_mm256_xor_si256(m, sign), sign));
    return Pf4{m, select(zero, set64(PF_ZERO_EXP), e)};
}

// pf_add, for values in normal form (every value the detector holds)
VD_PS_AVX2 inline Pf4 pf_add4(Pf4 a, Pf4 b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i swap = _mm256_cmpgt_epi64(b.e, a.e);
    const Pf4 big{select(swap, b.m, a.m), select(swap, b.e, a.e)};
    const Pf4 small{select(swap, a.m, b.m), select(swap, a.e, b.e)};
    const __m256i d = _mm256_sub_epi64(big.e, small.e);
    // the smaller one's mantissa shifted right arithmetically: the logical shift of its
    // complement, complemented back, where it is negative
    const __m256i small_m = _mm256_slli_epi64(small.m, 24), small_sign = _mm256_cmpgt_epi64(zero, small_m);
    const __m256i shifted = _mm256_xor_si256(_mm256_srlv_epi64(_mm256_xor_si256(small_m, small_sign), d), small_sign);
    const __m256i sum = _mm256_add_epi64(_mm256_slli_epi64(big.m, 24), shifted);
    const __m256i sign = _mm256_cmpgt_epi64(zero, sum);
    const __m256i size = _mm256_sub_epi64(_mm256_xor_si256(sum, sign), sign);
    Pf4 r = normalise(size, sign, _mm256_sub_epi64(big.e, set64(24)), top_bit(size));
    // a zero operand needs no case of its own: its exponent lies more than 40 below any other,
    // so the other one is the result, and two zeros sum to zero
    const __m256i far = _mm256_cmpgt_epi64(d, set64(40));
    return Pf4{select(far, big.m, r.m), select(far, big.e, r.e)};
}

// pf_sub_nonneg(a, b) for a >= b >= 0 (other lanes give what they give): b is the smaller,
// shifted as pf_add shifts its negation (towards minus infinity: the complement of the
// shifted complement), and the difference is at or above zero.
VD_PS_AVX2 inline Pf4 pf_sub_nonneg4(Pf4 a, Pf4 b) {
    const __m256i d = _mm256_sub_epi64(a.e, b.e);
    const __m256i b_m = _mm256_slli_epi64(b.m, 24);
    const __m256i shifted = _mm256_xor_si256(_mm256_srlv_epi64(_mm256_sub_epi64(b_m, set64(1)), d), set64(-1));
    const __m256i diff = _mm256_add_epi64(_mm256_slli_epi64(a.m, 24), shifted);
    const Pf4 r = normalise(diff, _mm256_setzero_si256(), _mm256_sub_epi64(a.e, set64(24)), top_bit(diff));
    const __m256i far = _mm256_cmpgt_epi64(d, set64(40));  // b zero among them
    return Pf4{select(far, a.m, r.m), select(far, a.e, r.e)};
}

// pf_add(s, t) for s >= 0 and t a quarter of x - s, x >= 0, rounded as pf_sub and pf_scale
// round it: |t| is at most a quarter of s and a rounding more where t is below zero, so the
// sum's highest bit is bit 52, 53 or 54 and its sign plus.
VD_PS_AVX2 inline Pf4 pf_add_toward4(Pf4 s, Pf4 t) {
    const __m256i swap = _mm256_cmpgt_epi64(t.e, s.e);
    const Pf4 big{select(swap, t.m, s.m), select(swap, t.e, s.e)};
    const Pf4 small{select(swap, s.m, t.m), select(swap, s.e, t.e)};
    const __m256i d = _mm256_sub_epi64(big.e, small.e);
    const __m256i small_m = _mm256_slli_epi64(small.m, 24), small_sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), small_m);
    const __m256i shifted = _mm256_xor_si256(_mm256_srlv_epi64(_mm256_xor_si256(small_m, small_sign), d), small_sign);
    const __m256i sum = _mm256_add_epi64(_mm256_slli_epi64(big.m, 24), shifted);
    const __m256i above = _mm256_srli_epi64(sum, 53);  // 0 .. 3
    const __m256i top = _mm256_add_epi64(
        _mm256_add_epi64(set64(52), _mm256_srli_epi64(above, 1)),
        _mm256_and_si256(_mm256_or_si256(above, _mm256_srli_epi64(above, 1)), set64(1)));
    const Pf4 r = normalise(sum, _mm256_setzero_si256(), _mm256_sub_epi64(big.e, set64(24)), top);
    const __m256i far = _mm256_cmpgt_epi64(d, set64(40));
    return Pf4{select(far, big.m, r.m), select(far, big.e, r.e)};
}

VD_PS_AVX2 inline Pf4 pf_neg4(Pf4 a) { return Pf4{_mm256_sub_epi64(_mm256_setzero_si256(), a.m), a.e}; }

// pf_scale by a negative power of two
VD_PS_AVX2 inline Pf4 pf_scale4(Pf4 a, int64_t s) {
    const __m256i nonzero = _mm256_xor_si256(_mm256_cmpeq_epi64(a.m, _mm256_setzero_si256()), set64(-1));
    return Pf4{a.m, _mm256_add_epi64(a.e, _mm256_and_si256(nonzero, set64(s)))};
}

// pf_mul_nonneg by a constant at or above zero: two mantissas of 2^29 .. 2^30 give a product
// whose highest bit is bit 58 or 59.
VD_PS_AVX2 inline Pf4 pf_mul_const4(Pf4 a, PFloat c) {
    const __m256i product = _mm256_mul_epu32(a.m, set64(c.m));
    const __m256i top = _mm256_add_epi64(set64(58), _mm256_srli_epi64(product, 59));
    // (zero times the constant is a product of zero, which normalises to zero)
    return normalise(product, _mm256_setzero_si256(), _mm256_add_epi64(a.e, set64(c.e)), top);
}

// pf_at_least_nonneg, as a lane mask: for values in normal form (zero's exponent below every
// other) the larger exponent is the larger value.
VD_PS_AVX2 inline __m256i at_least4(Pf4 a, Pf4 b) {
    const __m256i above = _mm256_cmpgt_epi64(a.e, b.e);
    const __m256i same = _mm256_andnot_si256(_mm256_cmpgt_epi64(b.m, a.m), _mm256_cmpeq_epi64(a.e, b.e));
    return _mm256_or_si256(above, same);
}

// Four PFloats to lanes and back.
VD_PS_AVX2 inline Pf4 load_pf(const PFloat *p) {
    const __m256i v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)),
                                                  _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    return Pf4{_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)), _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1))};
}
VD_PS_AVX2 inline void store_pf(PFloat *p, Pf4 a) {
    const __m256i v = _mm256_or_si256(_mm256_and_si256(a.m, set64(0xFFFFFFFF)), _mm256_slli_epi64(a.e, 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// pf_add_nonneg: for two values at or above zero in normal form the sum's highest bit is bit
// 53 or 54.
VD_PS_AVX2 inline Pf4 pf_add_nonneg4(Pf4 a, Pf4 b) {
    const __m256i swap = _mm256_cmpgt_epi64(b.e, a.e);
    const Pf4 big{select(swap, b.m, a.m), select(swap, b.e, a.e)};
    const Pf4 small{select(swap, a.m, b.m), select(swap, a.e, b.e)};
    const __m256i d = _mm256_sub_epi64(big.e, small.e);
    const __m256i sum = _mm256_add_epi64(_mm256_slli_epi64(big.m, 24), _mm256_srlv_epi64(_mm256_slli_epi64(small.m, 24), d));
    const __m256i top = _mm256_add_epi64(set64(53), _mm256_srli_epi64(sum, 54));
    const Pf4 r = normalise(sum, _mm256_setzero_si256(), _mm256_sub_epi64(big.e, set64(24)), top);
    const __m256i far = _mm256_cmpgt_epi64(d, set64(40));
    return Pf4{select(far, big.m, r.m), select(far, big.e, r.e)};
}

// Four slots at a time: the energies in 64-bit lanes (whose halved sum of squares stays
// below 2^63), normalised and added.
VD_PS_AVX2 void add_energy_avx2(const PsBand &x, PFloat *power) {
    for (int32_t n = 0; n < PS_SLOTS; n += 4) {
        const __m256i re = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x.re + n)));
        const __m256i im = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x.im + n)));
        const __m256i sum = _mm256_add_epi64(_mm256_mul_epi32(re, re), _mm256_mul_epi32(im, im));
        const __m256i half = _mm256_srli_epi64(sum, 1);
        const Pf4 energy = normalise(half, _mm256_setzero_si256(), set64(1), top_bit(half));
        store_pf(power + n, pf_add_nonneg4(load_pf(power + n), energy));
    }
}

VD_PS_AVX2 void transient_avx2(PFloat (*state)[PS_LANES], const PFloat (*power)[PS_LANES], int32_t (*gain)[PS_SLOTS]) {
    Pf4 peak = load_pf(state[0]), smooth_diff = load_pf(state[1]), smooth = load_pf(state[2]);
    const Pf4 zero{_mm256_setzero_si256(), set64(PF_ZERO_EXP)};
    alignas(32) int32_t out[PS_SLOTS][PS_LANES];
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        const Pf4 p = load_pf(power[n]);
        const Pf4 decayed = pf_mul_const4(peak, PS_PEAK_DECAY);
        const __m256i held = at_least4(decayed, p);
        peak = Pf4{select(held, decayed.m, p.m), select(held, decayed.e, p.e)};
        Pf4 diff = pf_sub_nonneg4(peak, p);
        diff = Pf4{_mm256_and_si256(diff.m, held), select(held, diff.e, zero.e)};
        smooth_diff = pf_add_toward4(smooth_diff, pf_scale4(pf_add4(diff, pf_neg4(smooth_diff)), -2));
        smooth = pf_add_toward4(smooth, pf_scale4(pf_add4(p, pf_neg4(smooth)), -2));
        const Pf4 weighted = pf_mul_const4(smooth_diff, PS_THREE_HALVES);
        const __m256i full = at_least4(smooth, weighted);
        const __m256i packed = _mm256_permutevar8x32_epi32(full, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
        // INT32_MAX where the power holds, the quotient (one lane at a time) where not
        _mm_store_si128(reinterpret_cast<__m128i *>(out[n]),
                        _mm_srli_epi32(_mm256_castsi256_si128(packed), 1));
        if (_mm256_movemask_pd(_mm256_castsi256_pd(full)) != 0xF) {
            alignas(32) PFloat num[PS_LANES], den[PS_LANES];
            store_pf(num, smooth);
            store_pf(den, weighted);
            for (int32_t b = 0; b < PS_LANES; ++b) out[n][b] = ps_transient_gain(num[b], den[b]);
        }
    }
    store_pf(state[0], peak), store_pf(state[1], smooth_diff), store_pf(state[2], smooth);
    for (int32_t b = 0; b < PS_LANES; ++b)
        for (int32_t n = 0; n < PS_SLOTS; ++n) gain[b][n] = out[n][b];
}

// Eight 32-bit values from the rounded 64-bit lanes of their even and odd halves.
VD_PS_AVX2 inline __m256i even_odd(__m256i even, __m256i odd) {
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

VD_PS_AVX2 inline __m256i load8(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
VD_PS_AVX2 inline void store8(int32_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// Eight slots at a time, even and odd ones in the halves of the 64-bit lanes.
VD_PS_AVX2 void rotate_avx2(const PsBand &x, const int32_t *g, PsBand &y) {
    const __m256i gr = _mm256_set1_epi32(g[0]), gi = _mm256_set1_epi32(g[1]);
    for (int32_t n = 0; n < PS_SLOTS; n += 8) {
        const __m256i xr = load8(x.re + n), xi = load8(x.im + n);
        const __m256i xr_odd = _mm256_srli_epi64(xr, 32), xi_odd = _mm256_srli_epi64(xi, 32);
        store8(y.re + n, even_odd(round31(_mm256_sub_epi64(_mm256_mul_epi32(xr, gr), _mm256_mul_epi32(xi, gi))),
                                  round31(_mm256_sub_epi64(_mm256_mul_epi32(xr_odd, gr), _mm256_mul_epi32(xi_odd, gi)))));
        store8(y.im + n, even_odd(round31(_mm256_add_epi64(_mm256_mul_epi32(xr, gi), _mm256_mul_epi32(xi, gr))),
                                  round31(_mm256_add_epi64(_mm256_mul_epi32(xr_odd, gi), _mm256_mul_epi32(xi_odd, gr)))));
    }
}

template <bool ANY_GAIN>
VD_PS_AVX2 inline __m256i gain_times(__m256i g, __m256i x) {
    const __m256i p = _mm256_mul_epi32(g, x);
    return ANY_GAIN ? round31(p) : round31_within(p);
}

template <bool ANY_GAIN>
VD_PS_AVX2 inline void scale_slots(PsBand &x, const int32_t *gain) {
    for (int32_t n = 0; n < PS_SLOTS; n += 8) {
        const __m256i g = load8(gain + n), g_odd = _mm256_srli_epi64(g, 32);
        int32_t *parts[2] = {x.re + n, x.im + n};
        for (int32_t *part : parts) {
            const __m256i v = load8(part);
            store8(part, even_odd(gain_times<ANY_GAIN>(v, g), gain_times<ANY_GAIN>(_mm256_srli_epi64(v, 32), g_odd)));
        }
    }
}

// As the all-pass link's coefficients: without a gain of -2^31 (the transient detector's are
// at or above zero) no product saturates.
VD_PS_AVX2 void scale_avx2(PsBand &x, const int32_t *gain) {
    __m256i any = _mm256_setzero_si256();
    for (int32_t n = 0; n < PS_SLOTS; n += 8) any = _mm256_or_si256(any, _mm256_cmpeq_epi32(load8(gain + n), _mm256_set1_epi32(INT32_MIN)));
    if (_mm256_testz_si256(any, any))
        scale_slots<false>(x, gain);
    else
        scale_slots<true>(x, gain);
}

// Eight slots at a time, their sums in registers over the taps: the even slots in the low
// halves of the 64-bit lanes, the odd ones shifted down to them.
VD_PS_AVX2 void hybrid_filter_avx2(const PsSpan &x, const int32_t (*g)[2], PsBand &y) {
    for (int32_t n = 0; n < PS_SLOTS; n += 8) {
        __m256i re_even = _mm256_setzero_si256(), re_odd = re_even, im_even = re_even, im_odd = re_even;
        for (int32_t m = 0; m < PS_HYBRID_TAPS; ++m) {
            const __m256i gr = _mm256_set1_epi32(g[m][0]), gi = _mm256_set1_epi32(g[m][1]);
            const int32_t at = n + PS_HYBRID_TAPS - 1 - m;
            const __m256i xr = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x.re + at));
            const __m256i xi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x.im + at));
            const __m256i xr_odd = _mm256_srli_epi64(xr, 32), xi_odd = _mm256_srli_epi64(xi, 32);
            re_even = _mm256_add_epi64(re_even, _mm256_sub_epi64(_mm256_mul_epi32(xr, gr), _mm256_mul_epi32(xi, gi)));
            re_odd = _mm256_add_epi64(re_odd, _mm256_sub_epi64(_mm256_mul_epi32(xr_odd, gr), _mm256_mul_epi32(xi_odd, gi)));
            im_even = _mm256_add_epi64(im_even, _mm256_add_epi64(_mm256_mul_epi32(xr, gi), _mm256_mul_epi32(xi, gr)));
            im_odd = _mm256_add_epi64(im_odd, _mm256_add_epi64(_mm256_mul_epi32(xr_odd, gi), _mm256_mul_epi32(xi_odd, gr)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(y.re + n),
                            _mm256_blend_epi32(round31(re_even), _mm256_slli_epi64(round31(re_odd), 32), 0xAA));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(y.im + n),
                            _mm256_blend_epi32(round31(im_even), _mm256_slli_epi64(round31(im_odd), 32), 0xAA));
    }
}

// Eight slots at a time: their (re, im) pairs loaded two to a 128-bit half, parted into the
// real and the imaginary parts; stored back the other way.
VD_PS_AVX2 inline __m128i pair_of_slots(const int32_t *first, const int32_t *second) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(first)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(second)));
}

VD_PS_AVX2 void load_qmf_avx2(const int32_t (*m)[PS_QMF_BANDS][2], int32_t b, PsBand &x) {
    const __m256i parts = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    for (int32_t n = 0; n < PS_SLOTS; n += 8) {
        // re, im of slots n .. n + 3, then of n + 4 .. n + 7, each as four reals and four imaginaries
        const __m256i low = _mm256_permutevar8x32_epi32(
            _mm256_set_m128i(pair_of_slots(m[n + 2][b], m[n + 3][b]), pair_of_slots(m[n][b], m[n + 1][b])), parts);
        const __m256i high = _mm256_permutevar8x32_epi32(
            _mm256_set_m128i(pair_of_slots(m[n + 6][b], m[n + 7][b]), pair_of_slots(m[n + 4][b], m[n + 5][b])), parts);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(x.re + n), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(x.im + n), _mm256_permute2x128_si256(low, high, 0x31));
    }
}

VD_PS_AVX2 void store_qmf_avx2(int32_t (*m)[PS_QMF_BANDS][2], int32_t b, const PsBand &x) {
    for (int32_t n = 0; n < PS_SLOTS; n += 8) {
        const __m256i re = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x.re + n));
        const __m256i im = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x.im + n));
        // slots n, n + 1 | n + 4, n + 5 and n + 2, n + 3 | n + 6, n + 7 as (re, im) pairs
        const __m256i even = _mm256_unpacklo_epi32(re, im), odd = _mm256_unpackhi_epi32(re, im);
        const __m128i pairs[4] = {_mm256_castsi256_si128(even), _mm256_castsi256_si128(odd),
                                  _mm256_extracti128_si256(even, 1), _mm256_extracti128_si256(odd, 1)};
        for (int32_t q = 0; q < 4; ++q) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(m[n + 2 * q][b]), pairs[q]);
            _mm_storeh_pd(reinterpret_cast<double *>(m[n + 2 * q + 1][b]), _mm_castsi128_pd(pairs[q]));
        }
    }
}

// Four rows of eight values to eight columns of four (in the 128-bit halves: column j in
// the low half of out[j % 4] for j < 4, in the high half for j >= 4), and back (the same
// steps undo themselves).
VD_PS_AVX2 inline void transpose4x8(const __m256i *row, __m256i *out) {
    const __m256i t0 = _mm256_unpacklo_epi32(row[0], row[1]), t1 = _mm256_unpacklo_epi32(row[2], row[3]);
    const __m256i t2 = _mm256_unpackhi_epi32(row[0], row[1]), t3 = _mm256_unpackhi_epi32(row[2], row[3]);
    out[0] = _mm256_unpacklo_epi64(t0, t1), out[1] = _mm256_unpackhi_epi64(t0, t1);
    out[2] = _mm256_unpacklo_epi64(t2, t3), out[3] = _mm256_unpackhi_epi64(t2, t3);
}

VD_PS_AVX2 void to_lanes_avx2(const PsBand *bands, int32_t (*v)[2][PS_LANES]) {
    for (int32_t n = 0; n < PS_SLOTS; n += 8) {
        __m256i re[4], im[4], re_t[4], im_t[4];
        for (int32_t b = 0; b < PS_LANES; ++b) re[b] = load8(bands[b].re + n), im[b] = load8(bands[b].im + n);
        transpose4x8(re, re_t);
        transpose4x8(im, im_t);
        for (int32_t j = 0; j < 4; ++j) {
            store8(v[n + j][0], _mm256_permute2x128_si256(re_t[j], im_t[j], 0x20));
            store8(v[n + 4 + j][0], _mm256_permute2x128_si256(re_t[j], im_t[j], 0x31));
        }
    }
}

VD_PS_AVX2 void from_lanes_avx2(const int32_t (*v)[2][PS_LANES], PsBand *bands) {
    for (int32_t n = 0; n < PS_SLOTS; n += 8) {
        __m256i re_t[4], im_t[4], re[4], im[4];
        for (int32_t j = 0; j < 4; ++j) {
            const __m256i low = load8(v[n + j][0]), high = load8(v[n + 4 + j][0]);
            re_t[j] = _mm256_permute2x128_si256(low, high, 0x20);
            im_t[j] = _mm256_permute2x128_si256(low, high, 0x31);
        }
        transpose4x8(re_t, re);
        transpose4x8(im_t, im);
        for (int32_t b = 0; b < PS_LANES; ++b) store8(bands[b].re + n, re[b]), store8(bands[b].im + n, im[b]);
    }
}

}  // namespace avx2

}  // namespace

const PsKernels PS_KERNELS_SSE41 = {"sse4.1",          sse41::hybrid_filter, sse41::hybrid_halves, sse41::rotate,
                                    sse41::scale,      sse41::allpass_link_sse41, sse41::mix_real, sse41::transient,
                                    sse41::add_energy, sse41::load_qmf, sse41::store_qmf,
                                    sse41::to_lanes,   sse41::from_lanes};
const PsKernels PS_KERNELS_AVX2 = {"avx2",           avx2::hybrid_filter_avx2, avx2::hybrid_halves, avx2::rotate_avx2,
                                   avx2::scale_avx2,      avx2::allpass_link_avx2, avx2::mix_real_avx2, avx2::transient_avx2,
                                   avx2::add_energy_avx2, avx2::load_qmf_avx2, avx2::store_qmf_avx2,
                                   avx2::to_lanes_avx2,   avx2::from_lanes_avx2};

}  // namespace vedover

#endif
