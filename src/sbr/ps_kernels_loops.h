// SPDX-License-Identifier: BSD-2-Clause
// The loops of the parametric stereo kernels, written once: ps_kernels_c.cpp compiles them
// for the portable path, ps_kernels_x86.cpp for each vector path (PS_KERNEL_TARGET set to
// its target attribute), where the compiler puts consecutive slots into vector lanes (a path
// may put a loop written out for it in the record instead). Included only by those files,
// inside a namespace of their own.
#ifndef PS_KERNEL_TARGET
#error "define PS_KERNEL_TARGET before including ps_kernels_loops.h"
#endif

// Taps run outside and slots inside, so the inner loop covers consecutive slots. The 64-bit sums
// are rounded once, after the last tap; rounding per tap would change the result.
[[maybe_unused]] PS_KERNEL_TARGET void hybrid_filter(const PsSpan &x, const int32_t (*g)[2], PsBand &y) {
    int64_t re[PS_SLOTS] = {}, im[PS_SLOTS] = {};
    for (int32_t m = 0; m < PS_HYBRID_TAPS; ++m) {
        const int32_t gr = g[m][0], gi = g[m][1];
        // For n = 0 the taps read x[12] down to x[0], centred on x[6], which is slot 0; for n = 31
        // tap 0 reads x[43], the span's last entry.
        const int32_t *xr = x.re + PS_HYBRID_TAPS - 1 - m, *xi = x.im + PS_HYBRID_TAPS - 1 - m;
        for (int32_t n = 0; n < PS_SLOTS; ++n) {
            re[n] = msu64(mac64(re[n], xr[n], gr), xi[n], gi);
            im[n] = mac64(mac64(im[n], xr[n], gi), xi[n], gr);
        }
    }
    for (int32_t n = 0; n < PS_SLOTS; ++n) y.re[n] = round_shift64(re[n], 31), y.im[n] = round_shift64(im[n], 31);
}

[[maybe_unused]] PS_KERNEL_TARGET void hybrid_halves(const PsSpan &x, PsBand &low, PsBand &high) {
    int64_t re[PS_SLOTS] = {}, im[PS_SLOTS] = {};
    for (int32_t m = 0; m < PS_HYBRID_TAPS; ++m) {
        const int32_t h = PS_HYBRID_2[m];
        const int32_t *xr = x.re + PS_HYBRID_TAPS - 1 - m, *xi = x.im + PS_HYBRID_TAPS - 1 - m;
        for (int32_t n = 0; n < PS_SLOTS; ++n) re[n] = mac64(re[n], xr[n], h), im[n] = mac64(im[n], xi[n], h);
    }
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        low.re[n] = round_shift64(re[n], 31), low.im[n] = round_shift64(im[n], 31);
        // Taking high from the rounded low makes low + high give the centre slot back exactly: x =
        // 5 with low = 3 leaves 2.
        high.re[n] = wrap_sub(x.re[n + PS_HYBRID_DELAY], low.re[n]);
        high.im[n] = wrap_sub(x.im[n + PS_HYBRID_DELAY], low.im[n]);
    }
}

// y must not be x, as y.re[n] is stored before y.im[n] reads x.re[n]. With g = (0, 2^30), x = (8,
// 0) gives (0, 4).
[[maybe_unused]] PS_KERNEL_TARGET void rotate(const PsBand &x, const int32_t *g, PsBand &y) {
    const int32_t gr = g[0], gi = g[1];
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        y.re[n] = round_shift64(msu64(static_cast<int64_t>(x.re[n]) * gr, x.im[n], gi), 31);
        y.im[n] = round_shift64(mac64(static_cast<int64_t>(x.re[n]) * gi, x.im[n], gr), 31);
    }
}

// Works in place; a gain of 2^30 is one half, so 1000 becomes 500.
[[maybe_unused]] PS_KERNEL_TARGET void scale(PsBand &x, const int32_t *gain) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) x.re[n] = mul_shr_round(x.re[n], gain[n], 31);
    for (int32_t n = 0; n < PS_SLOTS; ++n) x.im[n] = mul_shr_round(x.im[n], gain[n], 31);
}

// Slots must run in order: with length 3, slot 0's output lands in w[3], which is slot 3's input.
// w needs length + 32 entries; the newest values end up in w[32 .. 32 + length), while a call
// expects the old ones from w[0] on.
[[maybe_unused]] PS_KERNEL_TARGET void allpass_link(int32_t (*__restrict v)[2][PS_LANES], int32_t (*__restrict w)[2][PS_LANES],
                                   int32_t length, const int32_t (*__restrict g)[PS_LANES], const int32_t *__restrict a) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        const int32_t(*in)[PS_LANES] = w[n];
        int32_t(*out)[PS_LANES] = w[n + length];
        int32_t t_re[PS_LANES], t_im[PS_LANES];
        for (int32_t b = 0; b < PS_LANES; ++b) {
            t_re[b] = round_shift64(msu64(static_cast<int64_t>(in[0][b]) * g[0][b], in[1][b], g[1][b]), 31);
            t_im[b] = round_shift64(mac64(static_cast<int64_t>(in[0][b]) * g[1][b], in[1][b], g[0][b]), 31);
        }
        // With a = 2^30 (one half), t = 100 and v = 10, out becomes 10 + 50 = 60, and v then
        // becomes 100 - 30 = 70.
        for (int32_t b = 0; b < PS_LANES; ++b) {
            out[0][b] = wrap_add(v[n][0][b], mul_shr_round(a[b], t_re[b], 31));
            out[1][b] = wrap_add(v[n][1][b], mul_shr_round(a[b], t_im[b], 31));
        }
        for (int32_t b = 0; b < PS_LANES; ++b) {
            v[n][0][b] = wrap_sub(t_re[b], mul_shr_round(a[b], out[0][b], 31));
            v[n][1][b] = wrap_sub(t_im[b], mul_shr_round(a[b], out[1][b], 31));
        }
    }
}

[[maybe_unused]] PS_KERNEL_TARGET void mix_parts(const int32_t *__restrict h_x, const int32_t *__restrict h_d,
                                const int32_t *__restrict x, const int32_t *__restrict d, int32_t *__restrict out) {
    // Both products are summed before the single rounding. In Q30, h_x = 2^30 is one and h_d =
    // 2^29 a half, so x = 100 and d = -40 give 80.
    for (int32_t n = 0; n < PS_SLOTS; ++n) out[n] = round_shift64(mac64(static_cast<int64_t>(h_x[n]) * x[n], h_d[n], d[n]), 30);
}

// l and r must not share storage with x or d, which are read again after l is written.
[[maybe_unused]] PS_KERNEL_TARGET void mix_real(const int32_t (*h)[PS_SLOTS], const PsBand &x, const PsBand &d, PsBand &l, PsBand &r) {
    mix_parts(h[0], h[2], x.re, d.re, l.re);
    mix_parts(h[0], h[2], x.im, d.im, l.im);
    mix_parts(h[1], h[3], x.re, d.re, r.re);
    mix_parts(h[1], h[3], x.im, d.im, r.im);
}

[[maybe_unused]] PS_KERNEL_TARGET void transient(PFloat (*state)[PS_LANES], const PFloat (*power)[PS_LANES],
                                                 int32_t (*gain)[PS_SLOTS]) {
    for (int32_t b = 0; b < PS_LANES; ++b) {
        PFloat peak = state[0][b], smooth_diff = state[1][b], smooth = state[2][b];
        for (int32_t n = 0; n < PS_SLOTS; ++n) {
            const PFloat p = power[n][b];
            const PFloat decayed = pf_mul_nonneg(peak, PS_PEAK_DECAY);
            // a new peak is the power itself, at no distance from it
            const bool held = pf_at_least_nonneg(decayed, p);
            // With decayed = 80, a power of 50 holds the peak at 80, distance 30; a power of 90
            // becomes the peak. held also gives pf_sub_nonneg its peak >= p.
            peak = held ? decayed : p;
            const PFloat diff = held ? pf_sub_nonneg(peak, p) : PF_ZERO;
            // A quarter of the way: from 40 towards 80 gives 50. The difference may be negative,
            // so pf_sub and pf_add are used, not the nonneg forms.
            smooth_diff = pf_add(smooth_diff, pf_scale(pf_sub(diff, smooth_diff), -2));
            smooth = pf_add(smooth, pf_scale(pf_sub(p, smooth), -2));
            // both smoothed values stay at or above zero: a quarter of the way from one towards
            // a value at or above zero, each rounding to nearest kept at or above it
            gain[b][n] = ps_transient_gain(smooth, pf_mul_nonneg(smooth_diff, PS_THREE_HALVES));
        }
        // Written back so that the next call goes on from this frame's last slot.
        state[0][b] = peak, state[1][b] = smooth_diff, state[2][b] = smooth;
    }
}

[[maybe_unused]] PS_KERNEL_TARGET void add_energy(const PsBand &x, PFloat *power) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        if ((x.re[n] | x.im[n]) == 0) continue;
        // Both parts at -2^31 sum to 2^63, which fits only unsigned. Halving brings that to 2^62,
        // and the exponent 1 restores the factor: (3, 4) gives 25, halved to 12, counted as 24.
        const uint64_t e = static_cast<uint64_t>(static_cast<int64_t>(x.re[n]) * x.re[n]) +
                           static_cast<uint64_t>(static_cast<int64_t>(x.im[n]) * x.im[n]);
        power[n] = pf_add_nonneg(power[n], pf_from_nonneg(e >> 1, 1));
    }
}

[[maybe_unused]] PS_KERNEL_TARGET void load_qmf(const int32_t (*m)[PS_QMF_BANDS][2], int32_t b, PsBand &x) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) x.re[n] = m[n][b][0], x.im[n] = m[n][b][1];
}

[[maybe_unused]] PS_KERNEL_TARGET void store_qmf(int32_t (*m)[PS_QMF_BANDS][2], int32_t b, const PsBand &x) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) m[n][b][0] = x.re[n], m[n][b][1] = x.im[n];
}

[[maybe_unused]] PS_KERNEL_TARGET void to_lanes(const PsBand *bands, int32_t (*v)[2][PS_LANES]) {
    for (int32_t n = 0; n < PS_SLOTS; ++n)
        for (int32_t b = 0; b < PS_LANES; ++b) v[n][0][b] = bands[b].re[n], v[n][1][b] = bands[b].im[n];
}

// Undoes to_lanes exactly, as values are only moved; bands must point to PS_LANES consecutive
// records.
[[maybe_unused]] PS_KERNEL_TARGET void from_lanes(const int32_t (*v)[2][PS_LANES], PsBand *bands) {
    for (int32_t b = 0; b < PS_LANES; ++b)
        for (int32_t n = 0; n < PS_SLOTS; ++n) bands[b].re[n] = v[n][0][b], bands[b].im[n] = v[n][1][b];
}
