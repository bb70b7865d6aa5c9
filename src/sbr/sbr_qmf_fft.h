// SPDX-License-Identifier: BSD-2-Clause
// The modulations of the SBR filterbanks through a 32-point complex FFT, written once over a
// lane record V so that every kernel path runs the same operations on each lane: the portable
// path with one lane (one slot), the vector paths with one slot per lane. Included only by
// the kernel files.
//
// V gives: T (the lanes' values), LANES, load4 / store4 and load8 / store8 (four or eight consecutive words of each
// lane's row, moved between the rows and four T), add, sub, neg (wrapping), limit and
// limit_input (held to +-SBR_QMF_WORK_LIMIT, +-SBR_QMF_INPUT_LIMIT; the object notes whether
// either changed a value: clipped), and dot2<S> (a x + b y), dot2_sub<S> (a x - b y), dot4<S>
// (a x + b y + c z + d w) and dot4_sub<S> (a x - b y + c z - d w)
// of lane values and twiddle words, the 64-bit sum divided by 2^S rounded to nearest and kept
// as its low 32 bits; widest (acc, x: the larger of acc and |x| as unsigned words, |INT32_MIN|
// = 2^31) and within (acc, bound: every lane at most bound) for the bounds below.
//
// Range: every value is held to the working range +-(2^30 - 1) before it enters a product or
// a sum, so that a rotation by a Q31 twiddle stays below 2^30.5 and a sum of two below 2^31:
// nothing wraps for any input, and what would reach beyond saturates there. The synthesis
// runs at four times its bank's scale, and where a batch reaches the limit there, again at
// twice (a full-scale core's low band and a high band as loud stay far inside that). The
// analysis runs at 8 times its outputs' scale, the precision its high band needs, and where a
// batch of slots reaches the limit there (a core near full scale) it runs again at the scale
// its largest value guarantees (analysis_safe_scale).
//
// Real signals stay far inside the working range, and there every limit leaves its value as
// it is. So each modulation first runs without the limits (its _unlimited form), checking the
// largest value at a few points against bounds under which no limit up to the next point can
// change a value, and where a bound does not hold it runs again with every limit: the same
// bits either way (and no value was clipped where the bounds hold), at a fraction of the work.
#pragma once

#include <cstdint>

#include "tables/sbr_qmf_tables.h"

namespace vedover::qmf_fft {

inline constexpr int32_t SBR_QMF_WORK_LIMIT = (1 << 30) - 1;
// the synthesis' input where its first twiddle also doubles it
inline constexpr int32_t SBR_QMF_INPUT_LIMIT = (1 << 29) - 1;

constexpr int bit_reverse5(int n) {
    return ((n & 1) << 4) | ((n & 2) << 2) | (n & 4) | ((n & 8) >> 2) | ((n & 16) >> 4);
}

#define VD_QMF_INLINE [[gnu::always_inline]] inline

// (re + i im) times the twiddle w (Q31, (re, im)), rounded.
template <class V>
VD_QMF_INLINE void rotate(V &lanes, typename V::T &re, typename V::T &im, const int32_t *w) {
    const typename V::T r = lanes.limit(re), i = lanes.limit(im);
    re = V::template dot2<31>(r, w[0], i, -w[1]);
    im = V::template dot2<31>(r, w[1], i, w[0]);
}

// twice (re + i im) times w, from values held to +-SBR_QMF_INPUT_LIMIT
template <class V>
VD_QMF_INLINE void rotate_doubled(V &lanes, typename V::T &re, typename V::T &im, const int32_t *w) {
    const typename V::T r = lanes.limit_input(re), i = lanes.limit_input(im);
    re = V::template dot2<30>(r, w[0], i, -w[1]);
    im = V::template dot2<30>(r, w[1], i, w[0]);
}

// One radix-2 pass of the FFT over butterflies SIZE apart; W^0 and W^8 = -i without a
// product. Unrolled, so that each butterfly's twiddle is a constant. Each butterfly notes its
// clipping in a copy of the record, which its stores to re and im cannot reach, and hands it
// back once: one load and store of the record per butterfly, not one at every limit. (Kept
// in a register for the whole pass, the compiler holds every limited value to the pass's end
// and spills them: more instructions and stack.)
template <class V, int SIZE>
inline void fft32_pass(V &record, typename V::T *re, typename V::T *im) {
    using T = typename V::T;
    constexpr int HALF = SIZE / 2, STEP = 32 / SIZE;
#pragma GCC unroll 16
    for (int s = 0; s < 32; s += SIZE)
#pragma GCC unroll 16
        for (int j = 0; j < HALF; ++j) {
            V lanes = record;
            const int a = s + j, b = a + HALF, tw = j * STEP;
            T tr = re[b], ti = im[b];
            if (tw == 0) {
                tr = lanes.limit(tr);
                ti = lanes.limit(ti);
            } else if (tw == 8) {
                const T r = lanes.limit(tr);
                tr = lanes.limit(ti);
                ti = V::neg(r);
            } else {
                rotate<V>(lanes, tr, ti, SBR_FFT32_TWIDDLES[tw]);
                tr = lanes.limit(tr);
                ti = lanes.limit(ti);
            }
            const T ar = lanes.limit(re[a]), ai = lanes.limit(im[a]);
            record = lanes;
            re[a] = V::add(ar, tr);
            im[a] = V::add(ai, ti);
            re[b] = V::sub(ar, tr);
            im[b] = V::sub(ai, ti);
        }
}

// Forward 32-point FFT in place: input in bit-reversed order, output in natural order;
// radix 2, decimation in time.
template <class V>
inline void fft32(V &lanes, typename V::T *re, typename V::T *im) {
    fft32_pass<V, 2>(lanes, re, im);
    fft32_pass<V, 4>(lanes, re, im);
    fft32_pass<V, 8>(lanes, re, im);
    fft32_pass<V, 16>(lanes, re, im);
    fft32_pass<V, 32>(lanes, re, im);
}

// The bounds of the unlimited forms, on the words (re and im) of each complex value z, so
// |z| <= sqrt 2 bound. A rotation by a Q31 twiddle (|w| <= 1 + 2^-30) and its rounding keep
// |z| (1 + 2^-30) + 1; a butterfly's outputs are at most the sum of its inputs' sizes.
// - FFT_EARLY_BOUND, at the FFT's input: passes 1 and 2 turn by W^0 and W^8 = -i alone, so
//   pass 2 takes words up to 2 bound = 2^30 - 2 and its outputs stay within 4 bound < 2^31.
// - FFT_MIDDLE_BOUND, at pass 3's input: pass 4 takes and turns values up to
//   2 sqrt 2 bound + 2 < 9.5 10^8 (< 2^30 - 1) and gives at most twice that (< 2^31).
// - FFT_LATE_BOUND, at pass 5's input and at a rotation after the FFT: the turned values reach
//   sqrt 2 bound + 1 < 9.5 10^8, the pass's outputs at most twice that.
// - the limits of the modulations' own sums and inputs are checked as they are: a sum of two
//   words within 2^29 - 1 is within 2^30 - 2, and an input is limited where it passes its bound.
inline constexpr uint32_t FFT_EARLY_BOUND = (1u << 29) - 1;
inline constexpr uint32_t FFT_MIDDLE_BOUND = (1u << 28) + (1u << 26);
inline constexpr uint32_t FFT_LATE_BOUND = (1u << 29) + (1u << 27);
inline constexpr uint32_t SUM_BOUND = (1u << 29) - 1;

// rotate without its limits (S = 31), or rotate_doubled (S = 30)
template <class V, int S = 31>
VD_QMF_INLINE void rotate_unlimited(typename V::T &re, typename V::T &im, const int32_t *w) {
    const typename V::T r = re, i = im;
    re = V::template dot2_sub<S>(r, w[0], i, w[1]);
    im = V::template dot2<S>(r, w[1], i, w[0]);
}

// the same, the widest of its outputs into `widest`
template <class V, int S = 31>
VD_QMF_INLINE void rotate_unlimited(typename V::T &re, typename V::T &im, const int32_t *w, typename V::T &widest) {
    rotate_unlimited<V, S>(re, im, w);
    widest = V::widest(V::widest(widest, re), im);
}

template <class V>
VD_QMF_INLINE void note_widest(typename V::T &widest, typename V::T a, typename V::T b, typename V::T c,
                               typename V::T d) {
    widest = V::widest(V::widest(widest, a), b);
    widest = V::widest(V::widest(widest, c), d);
}

// the butterfly of fft32_pass on (ar, ai), (br, bi) with twiddle W^tw, without its limits
template <class V>
VD_QMF_INLINE void butterfly_unlimited(typename V::T &ar, typename V::T &ai, typename V::T &br, typename V::T &bi,
                                       int tw) {
    using T = typename V::T;
    T tr = br, ti = bi;
    if (tw == 8) {
        tr = bi;
        ti = V::neg(br);
    } else if (tw != 0) {
        tr = V::template dot2_sub<31>(br, SBR_FFT32_TWIDDLES[tw][0], bi, SBR_FFT32_TWIDDLES[tw][1]);
        ti = V::template dot2<31>(br, SBR_FFT32_TWIDDLES[tw][1], bi, SBR_FFT32_TWIDDLES[tw][0]);
    }
    br = V::sub(ar, tr), bi = V::sub(ai, ti);
    ar = V::add(ar, tr), ai = V::add(ai, ti);
}

// Two passes over the values i0..i3 held in registers: (i0, i1) and (i2, i3) turned by
// W^t01, W^t23, then (i0, i2) and (i1, i3) by W^t02, W^t13; the widest output into `widest`.
template <class V>
VD_QMF_INLINE void radix4_unlimited(typename V::T *re, typename V::T *im, int i0, int i1, int i2, int i3, int t01,
                                    int t23, int t02, int t13, typename V::T &widest) {
    using T = typename V::T;
    T r0 = re[i0], m0 = im[i0], r1 = re[i1], m1 = im[i1], r2 = re[i2], m2 = im[i2], r3 = re[i3], m3 = im[i3];
    butterfly_unlimited<V>(r0, m0, r1, m1, t01);
    butterfly_unlimited<V>(r2, m2, r3, m3, t23);
    butterfly_unlimited<V>(r0, m0, r2, m2, t02);
    butterfly_unlimited<V>(r1, m1, r3, m3, t13);
    note_widest<V>(widest, r0, m0, r1, m1);
    note_widest<V>(widest, r2, m2, r3, m3);
    re[i0] = r0, im[i0] = m0, re[i1] = r1, im[i1] = m1, re[i2] = r2, im[i2] = m2, re[i3] = r3, im[i3] = m3;
}

// fft32 without its limits, the same butterflies two passes at a time, from inputs whose widest
// word is `widest`: false (and re, im left part done) where a bound does not hold, so that
// fft32 must run instead, or where an output passes `bound` (the caller's next step's).
template <class V>
inline bool fft32_unlimited(typename V::T *re, typename V::T *im, typename V::T widest, uint32_t bound) {
    using T = typename V::T;
    if (!V::within(widest, FFT_EARLY_BOUND)) return false;
    T early = V::zero(), middle = V::zero(), late = V::zero();
#pragma GCC unroll 8
    for (int s = 0; s < 32; s += 4) radix4_unlimited<V>(re, im, s, s + 1, s + 2, s + 3, 0, 0, 0, 8, early);
    if (!V::within(early, FFT_MIDDLE_BOUND)) return false;
#pragma GCC unroll 8
    for (int s = 0; s < 32; s += 16)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            radix4_unlimited<V>(re, im, s + j, s + j + 4, s + j + 8, s + j + 12, 4 * j, 4 * j, 2 * j, 2 * j + 8,
                                middle);
    if (!V::within(middle, FFT_LATE_BOUND)) return false;
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        butterfly_unlimited<V>(re[j], im[j], re[j + 16], im[j + 16], j);
        note_widest<V>(late, re[j], im[j], re[j + 16], im[j + 16]);
    }
    return V::within(late, bound);
}

// The 64-band synthesis modulation of the lanes' slots: in[lane] the 64 complex subband
// samples (re, im), v[lane] gets the 128 values
//   v[n] = 2 sum_k Re(X_k e^(i pi/128 (k + 1/2)(2n - 255))),  n < 128
// (four times the bank's v), as -DCT-IV(re)[n] + DST-IV(im)[n] for n < 64 and their mirror
// above, each 64-point DCT-IV through a 32-point FFT between two twiddles; DST-IV(im) is the
// DCT-IV of im reversed with every second output negated. `fine`: the transform itself at that
// scale (true where a value reached the working range's limit); else at half of it, its
// outputs doubled (saturating), which a full-scale core's low band with a high band as loud
// keeps far inside.
template <class V>
inline bool synthesis_modulate(const int32_t *const *in, int32_t *const *v, bool fine) {
    using T = typename V::T;
    V lanes;
    T ar[32], ai[32], br[32], bi[32];
    // words 4n..4n+3 and 124-4n..127-4n feed pairs n and 31 - n of both transforms:
    // a (of re): x[2n] + i x[63 - 2n] = in[4n] + i in[126 - 4n]; b (of im reversed):
    // in[127 - 4n] + i in[4n + 1]
    for (int n = 0; n < 16; ++n) {
        T lo[4], hi[4];
        V::load4(in, 4 * n, lo);
        V::load4(in, 124 - 4 * n, hi);
        const int p = bit_reverse5(n), q = bit_reverse5(31 - n);
        ar[p] = lo[0], ai[p] = hi[2], br[p] = hi[3], bi[p] = lo[1];
        ar[q] = hi[0], ai[q] = lo[2], br[q] = lo[3], bi[q] = hi[1];
        if (fine) {
            rotate_doubled<V>(lanes, ar[p], ai[p], SBR_DCT4_TWIDDLES[n]);
            rotate_doubled<V>(lanes, br[p], bi[p], SBR_DCT4_TWIDDLES[n]);
            rotate_doubled<V>(lanes, ar[q], ai[q], SBR_DCT4_TWIDDLES[31 - n]);
            rotate_doubled<V>(lanes, br[q], bi[q], SBR_DCT4_TWIDDLES[31 - n]);
        } else {
            rotate<V>(lanes, ar[p], ai[p], SBR_DCT4_TWIDDLES[n]);
            rotate<V>(lanes, br[p], bi[p], SBR_DCT4_TWIDDLES[n]);
            rotate<V>(lanes, ar[q], ai[q], SBR_DCT4_TWIDDLES[31 - n]);
            rotate<V>(lanes, br[q], bi[q], SBR_DCT4_TWIDDLES[31 - n]);
        }
    }
    fft32<V>(lanes, ar, ai);
    fft32<V>(lanes, br, bi);
    for (int k = 0; k < 32; ++k) {
        rotate<V>(lanes, ar[k], ai[k], SBR_DCT4_TWIDDLES[k]);
        rotate<V>(lanes, br[k], bi[k], SBR_DCT4_TWIDDLES[k]);
        ar[k] = lanes.limit(ar[k]), ai[k] = lanes.limit(ai[k]);
        br[k] = lanes.limit(br[k]), bi[k] = lanes.limit(bi[k]);
    }
    const bool clipped = lanes.clipped();
    // v[2k] = Yb.re - Ya.re, v[127 - 2k] = Ya.re + Yb.re, v[63 - 2k] = Ya.im + Yb.im,
    // v[64 + 2k] = Yb.im - Ya.im: words 4j..4j+3 and 64+4j..67+4j take k = 2j, 31 - 2j,
    // 2j + 1, 30 - 2j
    for (int j = 0; j < 16; ++j) {
        const int k0 = 2 * j, k1 = 31 - 2 * j, k2 = 2 * j + 1, k3 = 30 - 2 * j;
        T lo[4] = {V::sub(br[k0], ar[k0]), V::add(ai[k1], bi[k1]), V::sub(br[k2], ar[k2]), V::add(ai[k3], bi[k3])};
        T hi[4] = {V::sub(bi[k0], ai[k0]), V::add(ar[k1], br[k1]), V::sub(bi[k2], ai[k2]), V::add(ar[k3], br[k3])};
        if (!fine)
            for (int i = 0; i < 4; ++i) {
                lo[i] = lanes.limit(lo[i]), lo[i] = V::add(lo[i], lo[i]);
                hi[i] = lanes.limit(hi[i]), hi[i] = V::add(hi[i], hi[i]);
            }
        V::store4(v, 4 * j, lo);
        V::store4(v, 64 + 4 * j, hi);
    }
    return clipped;
}

// synthesis_modulate(in, v, true) without its limits, where they leave every value as it is
// (and then nothing is clipped): false, with v untouched, where a bound does not hold.
template <class V>
inline bool synthesis_modulate_unlimited(const int32_t *const *in, int32_t *const *v) {
    using T = typename V::T;
    T ar[32], ai[32], br[32], bi[32];
    T widest = V::zero(), wa = V::zero(), wb = V::zero();
    // words 8m..8m+7 and 120-8m..127-8m: those of pairs n = 2m and 2m + 1 (see above)
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) {
        T front[8], back[8];
        V::load8(in, 8 * m, front);
        V::load8(in, 120 - 8 * m, back);
        for (int i = 0; i < 8; i += 4) {
            note_widest<V>(widest, front[i], front[i + 1], front[i + 2], front[i + 3]);
            note_widest<V>(widest, back[i], back[i + 1], back[i + 2], back[i + 3]);
        }
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            const int n = 2 * m + h;
            const T *lo = front + 4 * h, *hi = back + 4 - 4 * h;
            const int p = bit_reverse5(n), q = bit_reverse5(31 - n);
            ar[p] = lo[0], ai[p] = hi[2], br[p] = hi[3], bi[p] = lo[1];
            ar[q] = hi[0], ai[q] = lo[2], br[q] = lo[3], bi[q] = hi[1];
            rotate_unlimited<V, 30>(ar[p], ai[p], SBR_DCT4_TWIDDLES[n], wa);
            rotate_unlimited<V, 30>(br[p], bi[p], SBR_DCT4_TWIDDLES[n], wb);
            rotate_unlimited<V, 30>(ar[q], ai[q], SBR_DCT4_TWIDDLES[31 - n], wa);
            rotate_unlimited<V, 30>(br[q], bi[q], SBR_DCT4_TWIDDLES[31 - n], wb);
        }
    }
    if (!V::within(widest, static_cast<uint32_t>(SBR_QMF_INPUT_LIMIT))) return false;
    if (!fft32_unlimited<V>(ar, ai, wa, FFT_LATE_BOUND)) return false;
    if (!fft32_unlimited<V>(br, bi, wb, FFT_LATE_BOUND)) return false;
#pragma GCC unroll 32
    for (int k = 0; k < 32; ++k) {
        rotate_unlimited<V>(ar[k], ai[k], SBR_DCT4_TWIDDLES[k]);
        rotate_unlimited<V>(br[k], bi[k], SBR_DCT4_TWIDDLES[k]);
    }
    // words 8i..8i+7 and 64+8i..71+8i: those of j = 2i and 2i + 1 (see above)
    for (int i = 0; i < 8; ++i) {
        T lo[8], hi[8];
        for (int h = 0; h < 2; ++h) {
            const int j = 2 * i + h, k0 = 2 * j, k1 = 31 - 2 * j, k2 = 2 * j + 1, k3 = 30 - 2 * j;
            T *l = lo + 4 * h, *u = hi + 4 * h;
            l[0] = V::sub(br[k0], ar[k0]), l[1] = V::add(ai[k1], bi[k1]);
            l[2] = V::sub(br[k2], ar[k2]), l[3] = V::add(ai[k3], bi[k3]);
            u[0] = V::sub(bi[k0], ai[k0]), u[1] = V::add(ar[k1], br[k1]);
            u[2] = V::sub(bi[k2], ai[k2]), u[3] = V::add(ar[k3], br[k3]);
        }
        V::store8(v, 8 * i, lo);
        V::store8(v, 64 + 8 * i, hi);
    }
    return true;
}

// The scale 2^F (F < SBR_ANALYSIS_SCALES) at which the analysis of a batch of `rows` slots
// cannot reach the working range's limit: the largest whose limit holds every windowed value
// of the batch (the values of a core 4 dB over full scale run at F = 0; beyond that the
// limit saturates).
inline int analysis_safe_scale(const int32_t *const *u, int rows) {
    uint32_t largest = 0;
    for (int s = 0; s < rows; ++s)
        for (int n = 0; n < 64; ++n) {
            const uint32_t a = u[s][n] < 0 ? 0u - static_cast<uint32_t>(u[s][n]) : static_cast<uint32_t>(u[s][n]);
            largest = a > largest ? a : largest;
        }
    int f = 0;
    while (f + 1 < SBR_ANALYSIS_SCALES && largest <= static_cast<uint32_t>(SBR_ANALYSIS_SCALE_LIMITS[f + 1])) ++f;
    return f;
}

// The 32-band analysis modulation of the lanes' slots at scale 2^`scale`; true where a value
// reached the working range's limit. u[lane] the 64 windowed values,
// out[lane] gets the 32 complex subband samples (re, im)
//   X_k = 1/16 sum_n u[n] e^(i pi/64 (k + 1/2)(2n - 1/2)),  k < bands,
// and zeros from `bands` on. The pairs u[2m] + i u[2m+1], turned by e^(i pi m/32), go through
// the FFT (its outputs taken backwards: the sum with e^(+2 pi i km/32)); each X_k comes from
// C_k and C_31-k (the even and the odd samples' parts) with the twiddles alpha_k, beta_k.
template <class V>
inline bool analysis_modulate(const int32_t *const *u, int32_t *const *out, int bands, int scale) {
    using T = typename V::T;
    V lanes;
    T re[32], im[32];
    for (int j = 0; j < 16; ++j) {
        T w[4];
        V::load4(u, 4 * j, w);
        const int p = bit_reverse5(2 * j), q = bit_reverse5(2 * j + 1);
        re[p] = w[0], im[p] = w[1], re[q] = w[2], im[q] = w[3];
        rotate<V>(lanes, re[p], im[p], SBR_ANALYSIS_PRE_TWIDDLES[scale][2 * j]);
        rotate<V>(lanes, re[q], im[q], SBR_ANALYSIS_PRE_TWIDDLES[scale][2 * j + 1]);
    }
    fft32<V>(lanes, re, im);
    for (int j = 0; j < 16; ++j) {
        T x[4];
        for (int h = 0; h < 2; ++h) {
            const int k = 2 * j + h;
            if (k >= bands) {
                x[2 * h] = x[2 * h + 1] = V::zero();
                continue;
            }
            const int c = (32 - k) & 31, m = (k + 1) & 31;  // C_k and C_31-k
            const T cr = lanes.limit(re[c]), ci = lanes.limit(im[c]), mr = lanes.limit(re[m]), mi = lanes.limit(im[m]);
            const T pr = lanes.limit(V::add(cr, mr)), pi = lanes.limit(V::sub(ci, mi));
            const T qr = lanes.limit(V::sub(cr, mr)), qi = lanes.limit(V::add(ci, mi));
            const int32_t *t = SBR_ANALYSIS_POST_TWIDDLES[scale][k];
            x[2 * h] = V::template dot4<32>(pr, t[0], pi, -t[1], qr, t[2], qi, -t[3]);
            x[2 * h + 1] = V::template dot4<32>(pr, t[1], pi, t[0], qr, t[3], qi, t[2]);
        }
        V::store4(out, 4 * j, x);
    }
    return lanes.clipped();
}

// analysis_modulate(u, out, bands, FINEST) without its limits, where they leave every value as
// it is (and then nothing is clipped): false, with out untouched, where a bound does not hold.
template <class V>
inline bool analysis_modulate_unlimited(const int32_t *const *u, int32_t *const *out, int bands) {
    using T = typename V::T;
    constexpr int FINEST = SBR_ANALYSIS_SCALES - 1;
    T re[32], im[32];
    T widest = V::zero(), rotated = V::zero();
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        T w[8];
        V::load8(u, 8 * i, w);
        note_widest<V>(widest, w[0], w[1], w[2], w[3]);
        note_widest<V>(widest, w[4], w[5], w[6], w[7]);
#pragma GCC unroll 4
        for (int m = 4 * i; m < 4 * i + 4; ++m) {
            const int p = bit_reverse5(m);
            re[p] = w[2 * (m - 4 * i)], im[p] = w[2 * (m - 4 * i) + 1];
            rotate_unlimited<V>(re[p], im[p], SBR_ANALYSIS_PRE_TWIDDLES[FINEST][m], rotated);
        }
    }
    if (!V::within(widest, static_cast<uint32_t>(SBR_QMF_WORK_LIMIT))) return false;
    if (!fft32_unlimited<V>(re, im, rotated, SUM_BOUND)) return false;
    for (int i = 0; i < 8; ++i) {
        T x[8];
        for (int h = 0; h < 4; ++h) {
            const int k = 4 * i + h;
            if (k >= bands) {
                x[2 * h] = x[2 * h + 1] = V::zero();
                continue;
            }
            const int c = (32 - k) & 31, m = (k + 1) & 31;
            const T pr = V::add(re[c], re[m]), pi = V::sub(im[c], im[m]);
            const T qr = V::sub(re[c], re[m]), qi = V::add(im[c], im[m]);
            const int32_t *t = SBR_ANALYSIS_POST_TWIDDLES[FINEST][k];
            x[2 * h] = V::template dot4_sub<32>(pr, t[0], pi, t[1], qr, t[2], qi, t[3]);
            x[2 * h + 1] = V::template dot4<32>(pr, t[1], pi, t[0], qr, t[3], qi, t[2]);
        }
        V::store8(out, 8 * i, x);
    }
    return true;
}

// The analysis of a batch of `rows` slots, V::LANES at a time: at the finest scale, as real
// signals fall far short of the bound that analysis_safe_scale keeps, and again at the safe
// scale where any slot of the batch reached the limit there (so the batch, not the lane,
// decides, and every path decides alike).
template <class V>
inline void analysis_batch(const int32_t *const *u, int32_t *const *out, int bands, int rows) {
    constexpr int FINEST = SBR_ANALYSIS_SCALES - 1;
    bool clipped = false;
    for (int s = 0; s < rows; s += V::LANES)
        if (!analysis_modulate_unlimited<V>(u + s, out + s, bands))
            clipped |= analysis_modulate<V>(u + s, out + s, bands, FINEST);
    if (!clipped) return;
    const int safe = analysis_safe_scale(u, rows);
    if (safe == FINEST) return;
    for (int s = 0; s < rows; s += V::LANES) analysis_modulate<V>(u + s, out + s, bands, safe);
}

// The synthesis of a batch likewise: at the fine scale, and again at the coarse one where any
// slot of the batch reached the limit there.
template <class V>
inline void synthesis_batch(const int32_t *const *in, int32_t *const *v, int rows) {
    bool clipped = false;
    for (int s = 0; s < rows; s += V::LANES)
        if (!synthesis_modulate_unlimited<V>(in + s, v + s)) clipped |= synthesis_modulate<V>(in + s, v + s, true);
    if (clipped)
        for (int s = 0; s < rows; s += V::LANES) synthesis_modulate<V>(in + s, v + s, false);
}

}  // namespace vedover::qmf_fft

#undef VD_QMF_INLINE
