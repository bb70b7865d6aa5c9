// SPDX-License-Identifier: BSD-2-Clause
// The transform kernels for x86-64, written once over a vector type: kernels_sse41.cpp,
// kernels_avx2.cpp and kernels_avx512.cpp include this file, each compiled for its own
// instruction set. All of it has internal linkage (an unnamed namespace), so no copy built
// for one instruction set can stand in for another at link time. Those files include
// nothing else but declarations (filterbank/kernels.h, and through window_x86.h the window
// tables') and window_x86.h, built the same way.
//
// The including file says the vector width by VEDOVER_VECTOR_BITS (128: SSE4.1, 256: AVX2,
// 512: AVX-512), not the compiler's macros: a build for a newer processor (-march=native)
// enables them all in every file, and each file must keep its own width.
//
// Data are interleaved complex int32 (re, im); a vector holds V::POINTS complex points.
// A complex product with a Q28 twiddle w, as the reference forms it,
//   re = mul_q28(a.re, w.re) - mul_q28(a.im, w.im)
//   im = mul_q28(a.im, w.re) + mul_q28(a.re, w.im),
// takes four signed 32x32 -> 64 products per point: the multiply reads the even 32-bit lane
// of each 64-bit lane, so a, a moved down by one lane, w and w with re and im swapped give
// all four. Bits 28..59 of a product are the low 32 bits of its arithmetic shift by 28: the
// real part keeps them in the even lane (logical shift right by 28), the imaginary part in
// the odd lane (shift left by 4); the sums are 32-bit lane sums, which wrap as the
// reference's do.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

namespace {

#if VEDOVER_VECTOR_BITS == 512
struct V {
    using R = __m512i;
    static constexpr int POINTS = 8;
    static R load(const int32_t *p) { return _mm512_loadu_si512(p); }
    static void store(int32_t *p, R v) { _mm512_storeu_si512(p, v); }
    static R zero() { return _mm512_setzero_si512(); }
    static R add(R a, R b) { return _mm512_add_epi32(a, b); }
    static R sub(R a, R b) { return _mm512_sub_epi32(a, b); }
    static R swap_pairs(R a) { return _mm512_shuffle_epi32(a, static_cast<_MM_PERM_ENUM>(0xB1)); }
    static R odd_down(R a) { return _mm512_srli_epi64(a, 32); }
    static R even_up(R a) { return _mm512_slli_epi64(a, 32); }
    static R mul_even(R a, R b) { return _mm512_mul_epi32(a, b); }
    static R sra(R a, __m128i count) { return _mm512_sra_epi32(a, count); }
    static R shr28(R p) { return _mm512_srli_epi64(p, 28); }
    static R shl4(R p) { return _mm512_slli_epi64(p, 4); }
    static R even_odd(R even, R odd) { return _mm512_mask_blend_epi32(0xAAAA, even, odd); }
    static R odd_sum(R even, R a, R b) { return _mm512_mask_add_epi32(even, 0xAAAA, a, b); }
    static R reverse_lanes(R a) {
        return _mm512_permutexvar_epi32(_mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), a);
    }
    static R reverse_points(R a) { return _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), a); }
    // four points at p in the low half, four at q in the high one
    static R load_halves(const int32_t *p, const int32_t *q) {
        return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q)), 1);
    }
    // the four points at p in both halves
    static R load_twice(const int32_t *p) {
        return _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    }
    // p[j] = point j of butterfly k, for eight butterflies k at in + 8 k: column j of each
    static void load_columns(const int32_t *in, R x[4]) {
        const R r0 = load(in), r1 = load(in + 16), r2 = load(in + 32), r3 = load(in + 48);
        for (int j = 0; j < 4; ++j) {
            const R pick = _mm512_setr_epi64(j, 4 + j, 8 + j, 12 + j, j, 4 + j, 8 + j, 12 + j);
            const R low = _mm512_permutex2var_epi64(r0, pick, r1);   // butterflies 0..3
            const R high = _mm512_permutex2var_epi64(r2, pick, r3);  // butterflies 4..7
            x[j] = _mm512_shuffle_i64x2(low, high, 0x44);
        }
    }
};
#elif VEDOVER_VECTOR_BITS == 256
struct V {
    using R = __m256i;
    static constexpr int POINTS = 4;
    static R load(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const R *>(p)); }
    static void store(int32_t *p, R v) { _mm256_storeu_si256(reinterpret_cast<R *>(p), v); }
    static R zero() { return _mm256_setzero_si256(); }
    static R add(R a, R b) { return _mm256_add_epi32(a, b); }
    static R sub(R a, R b) { return _mm256_sub_epi32(a, b); }
    static R swap_pairs(R a) { return _mm256_shuffle_epi32(a, 0xB1); }
    static R odd_down(R a) { return _mm256_srli_epi64(a, 32); }
    static R even_up(R a) { return _mm256_slli_epi64(a, 32); }
    static R mul_even(R a, R b) { return _mm256_mul_epi32(a, b); }
    static R sra(R a, __m128i count) { return _mm256_sra_epi32(a, count); }
    static R shr28(R p) { return _mm256_srli_epi64(p, 28); }
    static R shl4(R p) { return _mm256_slli_epi64(p, 4); }
    static R even_odd(R even, R odd) { return _mm256_blend_epi32(even, odd, 0xAA); }
    static R odd_sum(R even, R a, R b) { return even_odd(even, add(a, b)); }
    static R reverse_lanes(R a) {
        return _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    }
    static R reverse_points(R a) {
        return _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(6, 7, 4, 5, 2, 3, 0, 1));
    }
    // p[j] = point j of butterfly k, for four butterflies k at in + 8 k: column j of each
    static void load_columns(const int32_t *in, R x[4]) {
        const R r0 = load(in), r1 = load(in + 8), r2 = load(in + 16), r3 = load(in + 24);
        const R t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
        const R t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
        x[0] = _mm256_permute2x128_si256(t0, t2, 0x20);
        x[1] = _mm256_permute2x128_si256(t1, t3, 0x20);
        x[2] = _mm256_permute2x128_si256(t0, t2, 0x31);
        x[3] = _mm256_permute2x128_si256(t1, t3, 0x31);
    }
};
#elif VEDOVER_VECTOR_BITS == 128
struct V {
    using R = __m128i;
    static constexpr int POINTS = 2;
    static R load(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const R *>(p)); }
    static void store(int32_t *p, R v) { _mm_storeu_si128(reinterpret_cast<R *>(p), v); }
    static R zero() { return _mm_setzero_si128(); }
    static R add(R a, R b) { return _mm_add_epi32(a, b); }
    static R sub(R a, R b) { return _mm_sub_epi32(a, b); }
    static R swap_pairs(R a) { return _mm_shuffle_epi32(a, 0xB1); }
    static R odd_down(R a) { return _mm_srli_epi64(a, 32); }
    static R even_up(R a) { return _mm_slli_epi64(a, 32); }
    static R mul_even(R a, R b) { return _mm_mul_epi32(a, b); }
    static R sra(R a, __m128i count) { return _mm_sra_epi32(a, count); }
    static R shr28(R p) { return _mm_srli_epi64(p, 28); }
    static R shl4(R p) { return _mm_slli_epi64(p, 4); }
    static R even_odd(R even, R odd) { return _mm_blend_epi16(even, odd, 0xCC); }
    static R odd_sum(R even, R a, R b) { return even_odd(even, add(a, b)); }
    static R reverse_lanes(R a) { return _mm_shuffle_epi32(a, 0x1B); }
    static R reverse_points(R a) { return _mm_shuffle_epi32(a, 0x4E); }
    static void load_columns(const int32_t *in, R x[4]) {
        const R r0 = load(in), r1 = load(in + 4), r2 = load(in + 8), r3 = load(in + 12);
        x[0] = _mm_unpacklo_epi64(r0, r2);
        x[1] = _mm_unpackhi_epi64(r0, r2);
        x[2] = _mm_unpacklo_epi64(r1, r3);
        x[3] = _mm_unpackhi_epi64(r1, r3);
    }
};
#else
#error "define VEDOVER_VECTOR_BITS as 128, 256 or 512 before including this file"
#endif

using R = V::R;
constexpr int STEP = 2 * V::POINTS;  // int32 per vector

// A vector of twiddles: w as it is (the real parts in the even lanes) and its imaginary parts
// in the even lanes, which is what the products read.
struct Twiddle {
    R w, w_im;
};

inline Twiddle twiddle_of(R w) { return {w, V::swap_pairs(w)}; }
inline Twiddle twiddle_at(const int32_t *w_q28) { return twiddle_of(V::load(w_q28)); }

// From a table of twiddles with more entries after every vector the kernels read (the FFT
// tables after every block, the IMDCT tables after their points; see kernels.h): the
// imaginary parts are loaded one int32 on, which reads one int32 past the vector.
inline Twiddle table_twiddle_at(const int32_t *w_q28) { return {V::load(w_q28), V::load(w_q28 + 1)}; }

// a * w for V::POINTS points (see the top of the file), from a's real parts in the even lanes
// of re and its imaginary parts in the even lanes of im (the odd lanes are not read)
inline R cmul_parts(R re, R im, Twiddle t) {
    const R rr = V::mul_even(re, t.w);
    const R ii = V::mul_even(im, t.w_im);
    const R ri = V::mul_even(re, t.w_im);
    const R ir = V::mul_even(im, t.w);
    return V::odd_sum(V::sub(V::shr28(rr), V::shr28(ii)), V::shl4(ir), V::shl4(ri));
}

inline R cmul(R a, Twiddle t) { return cmul_parts(a, V::odd_down(a), t); }
inline R cmul(R a, R w) { return cmul(a, twiddle_of(w)); }

// out[k] = a[k] * w[k], count points (a multiple of V::POINTS); out may be a
inline void cmul_points(int32_t *out, const int32_t *a, const int32_t *w_q28, int count) {
    for (int i = 0; i < 2 * count; i += STEP) V::store(out + i, cmul(V::load(a + i), V::load(w_q28 + i)));
}

// The pre-twiddled points k .. k + V::POINTS - 1, i = 2k: the real parts x[n2 - 1 - 2k] are
// the even lanes of the reversed vector, the imaginary parts x[2k] those of the vector as
// loaded.
inline R pre_twiddled(const int32_t *x, int n2, const int32_t *w_q28, int i) {
    return cmul_parts(V::reverse_lanes(V::load(x + n2 - i - STEP)), V::load(x + i), table_twiddle_at(w_q28 + i));
}

// The same from the coefficients shifted right by `shift` bits: an arithmetic shift, which
// fills with the sign from 32 bits on, as shr_guarded does.
inline R pre_twiddled_scaled(const int32_t *x, int n2, const int32_t *w_q28, int i, __m128i shift) {
    return cmul_parts(V::reverse_lanes(V::sra(V::load(x + n2 - i - STEP), shift)), V::sra(V::load(x + i), shift),
                      table_twiddle_at(w_q28 + i));
}

// z[k] = (x[n/2 - 1 - 2k] + i x[2k]) * w[k], k = 0 .. n/4 - 1
inline void pre_twiddle(int32_t *z, const int32_t *x, const int32_t *w_q28, int n) {
    for (int i = 0; i < n / 2; i += STEP) V::store(z + i, pre_twiddled(x, n / 2, w_q28, i));  // i = 2k
}

// y = the spread of z[k] * w[k] over the n outputs. A block of V::POINTS points from each
// quarter of the range k < N4/2 and its mirror serve the steps k.. and N8-1-k..: each point
// is rotated once. The sink spreads the steps j0 .. j0 + V::POINTS - 1, sink(n, j0, lo,
// neg_lo, hi, mid_up, neg_dn), from the rotated points that the steps read, each vector in
// step order: lo = Z[j], hi = Z[N4-1-j], mid_up = Z[N8+j], mid_dn = Z[N8-1-j], with lo and
// mid_dn negated (wrapping) as the reordering takes them: the points of lo in one step are
// those of mid_dn in the mirrored one, so each is negated once.
// The last argument of the sink says, as a type (std::true_type or std::false_type), whether
// its steps are the last ones of the range below N8 (j0 = N8 - V::POINTS), whose outputs at
// N4 + 2 j0 .. end the first half: those are in the loop's first round, which is peeled.
template <class Sink>
inline void post_twiddle_into(const Sink &sink, const int32_t *z, const int32_t *w_q28, int n) {
    const int n4 = n / 4;
    const int n8 = n / 8;
    const auto round = [&](int k, auto at_end) {
        const int dn = n8 - V::POINTS - k;  // first point of the block ending at N8-1-k
        const int hi = n4 - V::POINTS - k;  // ... ending at N4-1-k
        const R lo_pts = cmul(V::load(z + 2 * k), table_twiddle_at(w_q28 + 2 * k));
        const R dn_pts = cmul(V::load(z + 2 * dn), table_twiddle_at(w_q28 + 2 * dn));
        const R up_pts = cmul(V::load(z + 2 * (n8 + k)), table_twiddle_at(w_q28 + 2 * (n8 + k)));
        const R hi_pts = cmul(V::load(z + 2 * hi), table_twiddle_at(w_q28 + 2 * hi));
        const R neg_lo = V::sub(V::zero(), lo_pts);
        const R neg_dn = V::sub(V::zero(), dn_pts);
        sink(n, k, lo_pts, neg_lo, V::reverse_points(hi_pts), up_pts, V::reverse_points(neg_dn), std::false_type{});
        sink(n, dn, dn_pts, neg_dn, V::reverse_points(up_pts), hi_pts, V::reverse_points(neg_lo), at_end);
    };
    round(0, std::true_type{});
    for (int k = V::POINTS; k < n8 / 2; k += V::POINTS) round(k, std::false_type{});
}

// The reordering, stored: y[2j] = mid_up.im, y[2j+1] = -mid_dn.re, y[N4+2j] = lo.re,
// y[N4+2j+1] = -hi.im, y[N2+2j] = mid_up.re, y[N2+2j+1] = -mid_dn.im, y[N2+N4+2j] = -lo.im,
// y[N2+N4+2j+1] = hi.re.
struct StoreSpread {
    int32_t *y;
    template <class AtEnd>
    void operator()(int n, int j0, R lo, R neg_lo, R hi, R mid_up, R neg_dn, AtEnd) const {
        const int n2 = n / 2;
        const int n4 = n / 4;
        const R neg_hi = V::sub(V::zero(), hi);
        V::store(y + 2 * j0, V::even_odd(V::odd_down(mid_up), V::even_up(neg_dn)));
        V::store(y + n4 + 2 * j0, V::even_odd(lo, neg_hi));
        V::store(y + n2 + 2 * j0, V::even_odd(mid_up, neg_dn));
        V::store(y + n2 + n4 + 2 * j0, V::even_odd(V::odd_down(neg_lo), V::even_up(hi)));
    }
};

inline void post_twiddle(int32_t *y, const int32_t *z, const int32_t *w_q28, int n) {
    post_twiddle_into(StoreSpread{y}, z, w_q28, n);
}

struct Butterfly4 {
    R u0, u1, u2, u3;  // t2 + t3, t1 + t4, t2 - t3, t1 - t4, with t4 = i (x1 - x3)
};

// The butterfly as stored, untwiddled
inline Butterfly4 butterfly4(R x0, R x1, R x2, R x3) {
    const R t1 = V::sub(x0, x2);
    const R t2 = V::add(x0, x2);
    const R t3 = V::add(x1, x3);
    // i d = (-d.im, d.re), as the reference's (x3.im - x1.im, x1.re - x3.re) with d = x1 - x3:
    // t1 + i d is t1 - (d swapped) in the real lanes and t1 + (d swapped) in the imaginary ones
    const R swapped = V::swap_pairs(V::sub(x1, x3));
    const R plus = V::add(t1, swapped), minus = V::sub(t1, swapped);
    return {V::add(t2, t3), V::even_odd(minus, plus), V::sub(t2, t3), V::even_odd(plus, minus)};
}

// The butterfly's outputs through their twiddles: u0 as it is, u1 .. u3 times w1 .. w3. The
// products read the real and imaginary parts of t1 +- i d from the even lanes, so they are
// formed there: re = t1.re -+ d.im from t1 and d swapped, im = t1.im +- d.re from t1 moved
// down and d.
struct Twiddled4 {
    R u0, u1, u2, u3;
};

inline Twiddled4 butterfly4_twiddled(R x0, R x1, R x2, R x3, Twiddle w1, Twiddle w2, Twiddle w3) {
    const R t1 = V::sub(x0, x2);
    const R t2 = V::add(x0, x2);
    const R t3 = V::add(x1, x3);
    const R d = V::sub(x1, x3);
    const R swapped = V::swap_pairs(d);
    const R t1_im = V::odd_down(t1);
    return {V::add(t2, t3), cmul_parts(V::sub(t1, swapped), V::add(t1_im, d), w1), cmul(V::sub(t2, t3), w2),
            cmul_parts(V::add(t1, swapped), V::sub(t1_im, d), w3)};
}

// pre_twiddle, then the first stage of the n/4-point FFT (l1 = 1) on its points while they
// are in registers: radix 2 with m = 256 for 512 points, radix 4 with m = 16 for 64; the
// coefficients scaled down as they are loaded where the block has headroom bits.
template <bool Scaled>
inline void pre_twiddle_first_stage_of(int32_t *out, const int32_t *x, const int32_t *w_q28, int n,
                                       const int32_t *fft_w_q28, __m128i shift) {
    const int n2 = n / 2;
    const auto twiddled = [x, n2, w_q28, shift](int i) {
        if constexpr (Scaled) return pre_twiddled_scaled(x, n2, w_q28, i, shift);
        return pre_twiddled(x, n2, w_q28, i);
    };
    if (n / 4 == 512) {
        const int half = 2 * 256;  // int32 from point i to point i + m
        for (int i = 0; i < half; i += STEP) {
            const R a = twiddled(i);
            const R b = twiddled(i + half);
            V::store(out + i, V::add(a, b));
            V::store(out + half + i, cmul(V::sub(a, b), table_twiddle_at(fft_w_q28 + i)));
        }
        return;
    }
    const int quarter = 2 * (n / 16);  // int32 from point i to point i + m, m = n/16
    for (int i = 0; i < quarter; i += STEP) {
        const Twiddled4 b = butterfly4_twiddled(
            twiddled(i), twiddled(i + quarter),
            twiddled(i + 2 * quarter), twiddled(i + 3 * quarter),
            table_twiddle_at(fft_w_q28 + i), table_twiddle_at(fft_w_q28 + quarter + i),
            table_twiddle_at(fft_w_q28 + 2 * quarter + i));
        V::store(out + i, b.u0);
        V::store(out + quarter + i, b.u1);
        V::store(out + 2 * quarter + i, b.u2);
        V::store(out + 3 * quarter + i, b.u3);
    }
}

inline void pre_twiddle_first_stage(int32_t *out, const int32_t *x, const int32_t *w_q28, int n,
                                    const int32_t *fft_w_q28, int shift) {
    if (shift == 0) {
        pre_twiddle_first_stage_of<false>(out, x, w_q28, n, fft_w_q28, _mm_setzero_si128());
    } else {
        pre_twiddle_first_stage_of<true>(out, x, w_q28, n, fft_w_q28, _mm_cvtsi32_si128(shift));
    }
}

// Radix-2 stage, direction +1 (m a multiple of V::POINTS)
inline void pass2(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w_q28) {
    for (int k = 0; k < l1; ++k) {
        const int32_t *x0 = in + 2 * m * (2 * k);
        const int32_t *x1 = x0 + 2 * m;
        int32_t *y0 = out + 2 * m * k;
        int32_t *y1 = out + 2 * m * (k + l1);
        for (int i = 0; i < 2 * m; i += STEP) {
            const R a = V::load(x0 + i);
            const R b = V::load(x1 + i);
            V::store(y0 + i, V::add(a, b));
            V::store(y1 + i, cmul(V::sub(a, b), table_twiddle_at(w_q28 + i)));
        }
    }
}

// Radix-4 stage with m = 1: its twiddles are all (2^28, 0), by which a product is exact, so
// it multiplies nothing. V::POINTS butterflies at a time (l1 a multiple of V::POINTS).
inline void pass4_unit(int l1, const int32_t *in, int32_t *out) {
    const int stride = 2 * l1;
    for (int k = 0; k < l1; k += V::POINTS) {
        R x[4];
        V::load_columns(in + 8 * k, x);
        const Butterfly4 b = butterfly4(x[0], x[1], x[2], x[3]);
        int32_t *y = out + 2 * k;
        V::store(y, b.u0);
        V::store(y + stride, b.u1);
        V::store(y + 2 * stride, b.u2);
        V::store(y + 3 * stride, b.u3);
    }
}

// Radix-4 stage, direction +1 (m = 1 or a multiple of V::POINTS)
// Radix-4 stage with m = 4 points a block: the twiddles are the same for every block, loaded
// once. A vector of four points is one block; one of eight holds blocks k and k + 1 (l1 is
// even), which are a block apart in the output and two in the input.
inline void pass4_narrow(int l1, const int32_t *in, int32_t *out, const int32_t *w1, const int32_t *w2,
                         const int32_t *w3) {
    constexpr int M = 4;
    const int stride = 2 * M * l1;
#if VEDOVER_VECTOR_BITS == 512
    const Twiddle t1 = {V::load_twice(w1), V::load_twice(w1 + 1)};
    const Twiddle t2 = {V::load_twice(w2), V::load_twice(w2 + 1)};
    const Twiddle t3 = {V::load_twice(w3), V::load_twice(w3 + 1)};
    for (int k = 0; k < l1; k += 2) {
        const int32_t *x = in + 2 * M * (4 * k);
        const int32_t *x_next = x + 2 * M * 4;
        const Twiddled4 b = butterfly4_twiddled(V::load_halves(x, x_next), V::load_halves(x + 2 * M, x_next + 2 * M),
                                                V::load_halves(x + 4 * M, x_next + 4 * M),
                                                V::load_halves(x + 6 * M, x_next + 6 * M), t1, t2, t3);
        int32_t *y = out + 2 * M * k;
        V::store(y, b.u0);
        V::store(y + stride, b.u1);
        V::store(y + 2 * stride, b.u2);
        V::store(y + 3 * stride, b.u3);
    }
#else
    constexpr int VECTORS = M / V::POINTS;
    Twiddle t[3][VECTORS];
    for (int v = 0; v < VECTORS; ++v) {
        t[0][v] = table_twiddle_at(w1 + v * STEP);
        t[1][v] = table_twiddle_at(w2 + v * STEP);
        t[2][v] = table_twiddle_at(w3 + v * STEP);
    }
    for (int k = 0; k < l1; ++k) {
        const int32_t *x = in + 2 * M * (4 * k);
        int32_t *y = out + 2 * M * k;
        for (int v = 0; v < VECTORS; ++v) {
            const int i = v * STEP;
            const Twiddled4 b = butterfly4_twiddled(V::load(x + i), V::load(x + 2 * M + i), V::load(x + 4 * M + i),
                                                    V::load(x + 6 * M + i), t[0][v], t[1][v], t[2][v]);
            V::store(y + i, b.u0);
            V::store(y + stride + i, b.u1);
            V::store(y + 2 * stride + i, b.u2);
            V::store(y + 3 * stride + i, b.u3);
        }
    }
#endif
}

// Radix-4 stage, direction +1 (m = 1, m = 4 with l1 even, or m a multiple of V::POINTS)
inline void pass4(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
                  const int32_t *w2, const int32_t *w3) {
    if (m == 1) {
        pass4_unit(l1, in, out);
        return;
    }
    if (m == 4) {
        pass4_narrow(l1, in, out, w1, w2, w3);
        return;
    }
    const int stride = 2 * m * l1;
    for (int k = 0; k < l1; ++k) {
        const int32_t *x = in + 2 * m * (4 * k);
        int32_t *y = out + 2 * m * k;
        for (int i = 0; i < 2 * m; i += STEP) {
            const Twiddled4 b =
                butterfly4_twiddled(V::load(x + i), V::load(x + 2 * m + i), V::load(x + 4 * m + i),
                                    V::load(x + 6 * m + i), table_twiddle_at(w1 + i), table_twiddle_at(w2 + i),
                                    table_twiddle_at(w3 + i));
            V::store(y + i, b.u0);
            V::store(y + stride + i, b.u1);
            V::store(y + 2 * stride + i, b.u2);
            V::store(y + 3 * stride + i, b.u3);
        }
    }
}

}  // namespace
