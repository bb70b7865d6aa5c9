// SPDX-License-Identifier: BSD-2-Clause
// The stereo synthesis of parametric stereo.
#include "sbr/ps_stereo.h"

#include "common/arith.h"
#include "sbr/ps_hybrid.h"
#include "sbr/ps_kernels.h"
#include "sbr/ps_payload.h"
#include "sbr/ps_pfloat.h"
#include "tables/ps_dsp_tables.h"

namespace vedover {

namespace {

constexpr int32_t LINK_DELAY[PS_LINKS] = {3, 4, 5};

struct Config {
    bool use34;
    int32_t bands;          // hybrid and QMF bands
    int32_t params;         // parameter bands
    int32_t phase_params;   // parameter bands with phase
    int32_t allpass_bands;  // bands with all-pass links
    int32_t short_delay;    // first band with a delay of one slot (before it: 14)
    const uint8_t *k_to_i;
    const int32_t (*phi)[2];
    const int32_t (*links)[3][2];
    const int32_t (*coef)[3];
};

Config config_of(bool use34) {
    if (use34) return {true, 91, 34, 17, 50, 62, PS_K_TO_I_34, PS_DECOR_PHI_34, PS_DECOR_LINK_34, PS_DECOR_A_34};
    return {false, 71, 20, 11, 30, 42, PS_K_TO_I_20, PS_DECOR_PHI_20, PS_DECOR_LINK_20, PS_DECOR_A_20};
}

// Bands whose phase rotation starts each envelope turned the other way (see interpolate):
// those below the mono signal's zero frequency (images of the lowest band) and, in 34 bands,
// the two lowest of QMF band 1 (parameter band 10), as the float reference has them.
bool negative_band(const Config &c, int32_t k) { return c.use34 ? (k >= 9 && k <= 13) : k < 2; }

// One parameter set at the coded resolution mapped to the working one.
void map_params(const int8_t *coded, int32_t coded_bands, int32_t bands, int8_t *out) {
    for (int32_t b = 0; b < bands; ++b) {
        int32_t v = 0;
        if (coded_bands == bands) {
            v = coded[b];
        } else if (coded_bands == 10 && bands == 20) {
            v = coded[PS_MAP_10_TO_20[b]];
        } else if (coded_bands == 10 && bands == 34) {
            v = coded[PS_MAP_10_TO_34[b]];
        } else if (coded_bands == 20 && bands == 34) {
            v = (coded[PS_MAP_20_TO_34[b][0]] + coded[PS_MAP_20_TO_34[b][1]]) / 2;
        }
        out[b] = static_cast<int8_t>(v);
    }
}

// Phase indices likewise (a band past the coded ones has phase 0; no means of angles).
void map_phase(const int8_t *coded, int32_t coded_bands, int32_t bands, int8_t *out) {
    for (int32_t b = 0; b < bands; ++b) {
        int32_t src = b;
        if (coded_bands * 2 + 1 == bands) src = PS_MAP_10_TO_20[b];                 // 5 -> 11
        else if (coded_bands == 11 && bands == 17) src = PS_MAP_20_TO_34[b][0];     // 11 -> 17
        else if (coded_bands == 5 && bands == 17) src = PS_MAP_10_TO_34[b];         // 5 -> 17
        out[b] = static_cast<int8_t>(src < coded_bands ? coded[src] : 0);
    }
}

using Matrix = int32_t[PS_MAX_PAR][4][2];

// The mixing matrices an envelope asks for; advances the phase history.
void envelope_targets(PsState &state, const Config &c, const PsFrameData &f, int32_t e, Matrix &h) {
    int8_t iid[PS_MAX_PAR] = {}, icc[PS_MAX_PAR] = {};
    if (f.header.enable_iid) map_params(f.iid[e], ps_bands_of_mode(f.header.iid_mode), c.params, iid);
    if (f.header.enable_icc) map_params(f.icc[e], ps_bands_of_mode(f.header.icc_mode), c.params, icc);
    const bool fine = f.header.enable_iid && f.header.iid_mode >= 3;
    const bool mix_b = f.header.enable_icc && f.header.icc_mode >= 3;
    const int32_t(*table)[8][4] = fine ? (mix_b ? PS_MIX_B_FINE : PS_MIX_A_FINE)
                                       : (mix_b ? PS_MIX_B_DEFAULT : PS_MIX_A_DEFAULT);
    const int32_t range = fine ? 15 : 7;
    for (int32_t b = 0; b < c.params; ++b) {
        const int32_t *m = table[clamp32(iid[b] + range, 0, 2 * range)][clamp32(icc[b], 0, 7)];
        for (int32_t j = 0; j < 4; ++j) h[b][j][0] = m[j], h[b][j][1] = 0;
    }
    int8_t ipd[PS_MAX_PHASE_PAR] = {}, opd[PS_MAX_PHASE_PAR] = {};
    if (f.enable_ipdopd) {
        const int32_t coded = ps_phase_bands_of_mode(f.header.iid_mode);
        map_phase(f.ipd[e], coded, c.phase_params, ipd);
        map_phase(f.opd[e], coded, c.phase_params, opd);
    }
    for (int32_t b = 0; b < c.phase_params; ++b) {
        const int32_t *o = PS_PHASE_SMOOTH[opd[b]][state.opd_hist[b][0]][state.opd_hist[b][1]];
        const int32_t *i = PS_PHASE_SMOOTH[ipd[b]][state.ipd_hist[b][0]][state.ipd_hist[b][1]];
        state.opd_hist[b][1] = state.opd_hist[b][0], state.opd_hist[b][0] = opd[b];
        state.ipd_hist[b][1] = state.ipd_hist[b][0], state.ipd_hist[b][0] = ipd[b];
        if (!f.enable_ipdopd) continue;
        // left turns by the overall phase, right by the overall phase less the difference
        const int32_t r2[2] = {round_shift64(static_cast<int64_t>(o[0]) * i[0] + static_cast<int64_t>(o[1]) * i[1], 30),
                               round_shift64(static_cast<int64_t>(o[1]) * i[0] - static_cast<int64_t>(o[0]) * i[1], 30)};
        const int32_t *turn[4] = {o, r2, o, r2};  // h11, h12, h21, h22
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t v = h[b][j][0];
            h[b][j][0] = round_shift64(static_cast<int64_t>(v) * turn[j][0], 30);
            h[b][j][1] = round_shift64(static_cast<int64_t>(v) * turn[j][1], 30);
        }
    }
}

// The frame's envelopes as (last slot, target matrices).
struct Envelopes {
    int32_t count;
    int32_t border[PS_MAX_ENVELOPES];
    Matrix target[PS_MAX_ENVELOPES];
};

void frame_envelopes(PsState &state, const Config &c, const PsFrameData &f, Envelopes &env) {
    if (!f.present || f.held || f.num_env == 0) {
        env.count = 1;
        env.border[0] = PS_SLOTS - 1;
        for (int32_t b = 0; b < PS_MAX_PAR; ++b)
            for (int32_t j = 0; j < 4; ++j)
                env.target[0][b][j][0] = state.h_last[b][j][0], env.target[0][b][j][1] = state.h_last[b][j][1];
        return;
    }
    env.count = f.num_env;
    for (int32_t e = 0; e < f.num_env; ++e) {
        env.border[e] = f.border[e];
        envelope_targets(state, c, f, e, env.target[e]);
    }
}

// The hybrid bands of each parameter band: band[first[i] ..first[i + 1]), ascending.
struct BandOrder {
    int32_t first[PS_MAX_PAR + 1];
    uint8_t band[PS_MAX_BANDS];
};

BandOrder band_order(const Config &c) {
    BandOrder o{};
    for (int32_t k = 0; k < c.bands; ++k) ++o.first[c.k_to_i[k] + 1];
    for (int32_t i = 0; i < PS_MAX_PAR; ++i) o.first[i + 1] += o.first[i];
    int32_t next[PS_MAX_PAR];
    for (int32_t i = 0; i < PS_MAX_PAR; ++i) next[i] = o.first[i];
    for (int32_t k = 0; k < c.bands; ++k) o.band[next[c.k_to_i[k]]++] = static_cast<uint8_t>(k);
    return o;
}

// Where the frame's signal is: the split hybrid bands by band, the QMF bands above them
// by slot (those of `left` once mixed, which may be those of `mono`).
struct Signal {
    const PsKernels *kernels;
    const PsBand *split;
    const int32_t (*mono)[PS_QMF_BANDS][2];
    int32_t (*left)[PS_QMF_BANDS][2];
    int32_t (*right)[PS_QMF_BANDS][2];
    int32_t high_end;  // the hybrid bands from here up are zero
};

// The QMF band of hybrid band k at or above the split ones.
int32_t qmf_band(const Config &c, int32_t k) { return k - ps_split_hybrid_bands(c.use34) + ps_split_bands(c.use34); }

void load_band(const Config &c, const Signal &s, int32_t k, PsBand &x) {
    if (k < ps_split_hybrid_bands(c.use34)) {
        x = s.split[k];
        return;
    }
    s.kernels->load_qmf(s.mono, qmf_band(c, k), x);
}

// Band k's two channels into place: a split band summed into its QMF band.
void store_band(const Config &c, const Signal &s, int32_t k, const PsBand &l, const PsBand &r) {
    if (k < ps_split_hybrid_bands(c.use34)) {
        const int32_t b = ps_hybrid_parents(c.use34)[k];
        for (int32_t n = 0; n < PS_SLOTS; ++n) {
            int32_t *left = s.left[n][b], *right = s.right[n][b];
            left[0] = wrap_add(left[0], l.re[n]), left[1] = wrap_add(left[1], l.im[n]);
            right[0] = wrap_add(right[0], r.re[n]), right[1] = wrap_add(right[1], r.im[n]);
        }
        return;
    }
    s.kernels->store_qmf(s.left, qmf_band(c, k), l);
    s.kernels->store_qmf(s.right, qmf_band(c, k), r);
}

// Whether the delay line of band k holds only zeros.
bool silent_history(const PsState &state, int32_t k, int32_t delay) {
    int32_t any = 0;
    for (int32_t j = 0; j < delay; ++j) any |= state.delay[k][j][0] | state.delay[k][j][1];
    return any == 0;
}

// Whether a band without all-pass links and its delay's history are all zero: its output
// is then zero too.
bool silent(const PsState &state, int32_t k, int32_t delay, const PsBand &x) {
    int32_t any = 0;
    for (int32_t n = 0; n < PS_SLOTS; ++n) any |= x.re[n] | x.im[n];
    return any == 0 && silent_history(state, k, delay);
}

int32_t delay_of(const Config &c, int32_t k) {
    return k < c.allpass_bands ? 2 : (k < c.short_delay ? PS_DELAY_LENGTH : 1);
}

// Band k's input `delay` slots before each slot: its history, then the frame; the history
// moves on.
void delayed(PsState &state, int32_t k, int32_t delay, const PsBand &x, PsBand &past) {
    int32_t (*history)[2] = state.delay[k];
    for (int32_t n = 0; n < delay; ++n) past.re[n] = history[n][0], past.im[n] = history[n][1];
    for (int32_t n = delay; n < PS_SLOTS; ++n) past.re[n] = x.re[n - delay], past.im[n] = x.im[n - delay];
    for (int32_t j = 0; j < delay; ++j) history[j][0] = x.re[PS_SLOTS - delay + j], history[j][1] = x.im[PS_SLOTS - delay + j];
}

// The bands with all-pass links in the order they are mixed, taken PS_LANES at a time
// through the links side by side (before the transient gains, which the links do not
// need). `group` is the one last taken; groups are taken in order as their bands come.
struct AllpassGroups {
    int32_t count;
    uint8_t band[PS_ALLPASS_BANDS];
    uint8_t at[PS_MAX_BANDS];  // a band's place among them
    int32_t group;
    PsBand out[PS_LANES];
};

void allpass_groups(const Config &c, const BandOrder &order, AllpassGroups &g) {
    g.count = 0;
    g.group = -1;
    for (int32_t j = 0; j < order.first[c.params]; ++j) {
        const int32_t k = order.band[j];
        if (k >= c.allpass_bands) continue;
        g.at[k] = static_cast<uint8_t>(g.count);
        g.band[g.count++] = static_cast<uint8_t>(k);
    }
}

void take_group(PsState &state, const Config &c, const PsKernels &kernels, const Signal &s, AllpassGroups &g,
                int32_t group) {
    const int32_t first = group * PS_LANES;
    int32_t v[PS_SLOTS][2][PS_LANES];
    int32_t w[PS_LINK_LENGTH + PS_SLOTS][2][PS_LANES] = {};
    int32_t factor[PS_LINKS][2][PS_LANES] = {}, coef[PS_LINKS][PS_LANES] = {};
    for (int32_t b = 0; b < PS_LANES; ++b) g.out[b] = PsBand{};
    for (int32_t b = 0; b < PS_LANES && first + b < g.count; ++b) {
        const int32_t k = g.band[first + b];
        PsBand x, past;
        load_band(c, s, k, x);
        delayed(state, k, delay_of(c, k), x, past);
        kernels.rotate(past, c.phi[k], g.out[b]);
        for (int32_t m = 0; m < PS_LINKS; ++m) {
            factor[m][0][b] = c.links[k][m][0], factor[m][1][b] = c.links[k][m][1];
            coef[m][b] = c.coef[k][m];
        }
    }
    kernels.to_lanes(g.out, v);
    for (int32_t m = 0; m < PS_LINKS; ++m) {
        const int32_t length = LINK_DELAY[m];
        for (int32_t b = 0; b < PS_LANES && first + b < g.count; ++b)
            for (int32_t j = 0; j < length; ++j)
                for (int32_t x = 0; x < 2; ++x) w[j][x][b] = state.link[g.band[first + b]][m][j][x];
        kernels.allpass_link(v, w, length, factor[m], coef[m]);
        for (int32_t b = 0; b < PS_LANES && first + b < g.count; ++b)
            for (int32_t j = 0; j < length; ++j)
                for (int32_t x = 0; x < 2; ++x) state.link[g.band[first + b]][m][j][x] = w[PS_SLOTS + j][x][b];
    }
    kernels.from_lanes(v, g.out);
    g.group = group;
}

// The decorrelated signal of band k over the frame's slots.
void decorrelate(PsState &state, const Config &c, const PsKernels &kernels, const Signal &s, AllpassGroups &groups,
                 int32_t k, const PsBand &x, const int32_t *gain, PsBand &d) {
    if (k < c.allpass_bands) {
        const int32_t at = groups.at[k];
        if (at / PS_LANES != groups.group) take_group(state, c, kernels, s, groups, at / PS_LANES);
        d = groups.out[at % PS_LANES];
    } else {
        delayed(state, k, delay_of(c, k), x, d);
    }
    kernels.scale(d, gain);
}

// Which envelope each slot belongs to, and where that envelope starts and ends.
struct SlotEnvelope {
    int32_t e, at, width;  // at: slots since the last one before the envelope
    int32_t end;           // the first slot past the envelope's run of slots
};

void slot_envelopes(const Envelopes &env, SlotEnvelope *slots) {
    int32_t e = 0;
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        while (e < env.count - 1 && n > env.border[e]) ++e;
        const int32_t b0 = e == 0 ? -1 : env.border[e - 1];
        slots[n] = SlotEnvelope{e, n - b0, env.border[e] - b0, PS_SLOTS};
    }
    for (int32_t n = PS_SLOTS - 2; n >= 0; --n) slots[n].end = slots[n + 1].e == slots[n].e ? slots[n + 1].end : n + 1;
}

// One band's eight matrix values (h11 .. h22, re and im) over one envelope: from + delta *
// at / width with the quotient truncated, stepped one slot at a time exactly. The value
// moves by the quotient of |delta| by width each slot, and by one more where the remainder
// carries over (both with the sign of delta).
struct Ramp {
    int64_t value[8], step[8], unit[8];
    uint64_t r_step[8], r[8];
    uint64_t width;
    bool flat;  // every delta is zero
};

void ramp_start(Ramp &ramp, const int32_t *from, const int32_t *to, int32_t at, int32_t width) {
    ramp.width = static_cast<uint64_t>(width);
    ramp.flat = true;
    for (int32_t j = 0; j < 8; ++j) {
        const int64_t delta = static_cast<int64_t>(to[j]) - from[j];
        const uint64_t size = static_cast<uint64_t>(delta < 0 ? -delta : delta);
        const int64_t unit = delta < 0 ? -1 : 1;
        ramp.flat = ramp.flat && delta == 0;
        ramp.unit[j] = unit;
        ramp.step[j] = unit * static_cast<int64_t>(size / ramp.width);
        ramp.r_step[j] = size % ramp.width;
        const uint64_t a = static_cast<uint64_t>(at);
        const uint64_t q = at == 1 ? size / ramp.width : size * a / ramp.width;
        ramp.r[j] = at == 1 ? ramp.r_step[j] : size * a % ramp.width;
        ramp.value[j] = from[j] + unit * static_cast<int64_t>(q);
    }
}

void ramp_step(Ramp &ramp) {
    if (ramp.flat) return;
    for (int32_t j = 0; j < 8; ++j) {
        const uint64_t r = ramp.r[j] + ramp.r_step[j];
        const bool carry = r >= ramp.width;
        ramp.r[j] = carry ? r - ramp.width : r;
        ramp.value[j] += ramp.step[j] + (carry ? ramp.unit[j] : 0);
    }
}

// One band's matrices over the frame: h[x][j][n] for part x (0 real, 1 imaginary) of
// matrix entry j (h11, h12, h21, h22) at slot n, Q30.
using BandMatrices = int32_t[2][4][PS_SLOTS];

// The mixing matrices of parameter band i at each slot; says whether any has a phase. For a
// band below zero frequency each envelope starts from the conjugate of the matrices it starts
// from and ends at its own as they are (a steady phase thus sweeps over each envelope, as in
// the float reference). An envelope whose matrices do not move holds them over its slots.
bool interpolate(const Envelopes &env, const Matrix &last, const SlotEnvelope *slots, int32_t i, bool below_zero,
                 BandMatrices &h) {
    Ramp ramp;
    int32_t imaginary = 0;
    for (int32_t n = 0; n < PS_SLOTS;) {
        const SlotEnvelope &s = slots[n];
        const int32_t end = s.end;
        const int32_t(*from)[2] = s.e == 0 ? last[i] : env.target[s.e - 1][i];
        const int32_t(*to)[2] = env.target[s.e][i];
        int32_t start[4][2];
        for (int32_t j = 0; j < 4; ++j) {
            imaginary |= from[j][1] | to[j][1];
            start[j][0] = from[j][0], start[j][1] = below_zero ? -from[j][1] : from[j][1];
        }
        ramp_start(ramp, start[0], to[0], s.at, s.width);
        if (ramp.flat) {
            for (int32_t j = 0; j < 4; ++j)
                for (int32_t x = 0; x < 2; ++x)
                    for (int32_t t = n; t < end; ++t) h[x][j][t] = to[j][x];
            n = end;
            continue;
        }
        for (int32_t t = n; t < end; ++t) {
            if (t > n) ramp_step(ramp);
            for (int32_t j = 0; j < 4; ++j)
                for (int32_t x = 0; x < 2; ++x) h[x][j][t] = static_cast<int32_t>(ramp.value[2 * j + x]);
        }
        n = end;
    }
    return imaginary != 0;
}

// Left and right of one band by complex matrices: (h11 x + h21 d, h12 x + h22 d).
void mix_complex(const BandMatrices &h, const PsBand &x, const PsBand &d, PsBand &l, PsBand &r) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        const int64_t l_re = msu64(msu64(mac64(static_cast<int64_t>(h[0][0][n]) * x.re[n], h[0][2][n], d.re[n]), h[1][0][n], x.im[n]), h[1][2][n], d.im[n]);
        const int64_t l_im = mac64(mac64(mac64(static_cast<int64_t>(h[0][0][n]) * x.im[n], h[0][2][n], d.im[n]), h[1][0][n], x.re[n]), h[1][2][n], d.re[n]);
        const int64_t r_re = msu64(msu64(mac64(static_cast<int64_t>(h[0][1][n]) * x.re[n], h[0][3][n], d.re[n]), h[1][1][n], x.im[n]), h[1][3][n], d.im[n]);
        const int64_t r_im = mac64(mac64(mac64(static_cast<int64_t>(h[0][1][n]) * x.im[n], h[0][3][n], d.im[n]), h[1][1][n], x.re[n]), h[1][3][n], d.re[n]);
        l.re[n] = round_shift64(l_re, 30), l.im[n] = round_shift64(l_im, 30);
        r.re[n] = round_shift64(r_re, 30), r.im[n] = round_shift64(r_im, 30);
    }
}

// The power of parameter band i at each slot: the sum of its bands' energies.
void band_power(const Config &c, const PsKernels &kernels, const Signal &s, const BandOrder &order, int32_t i,
                PFloat (*power)[PS_LANES], int32_t lane) {
    PsBand x;
    PFloat sum[PS_SLOTS];
    for (int32_t n = 0; n < PS_SLOTS; ++n) sum[n] = PF_ZERO;
    for (int32_t j = order.first[i]; j < order.first[i + 1]; ++j) {
        if (order.band[j] >= s.high_end) continue;  // no energy
        load_band(c, s, order.band[j], x);
        kernels.add_energy(x, sum);
    }
    for (int32_t n = 0; n < PS_SLOTS; ++n) power[n][lane] = sum[n];
}

// Parameter band i's matrices over the frame, and each of its bands decorrelated (with the
// transient gains), mixed and put in place.
void mix_band(PsState &state, const Config &c, const PsKernels &kernels, const Envelopes &env,
              const SlotEnvelope *slots, const BandOrder &order, AllpassGroups &groups, const Signal &s, int32_t i,
              const int32_t *gain) {
    BandMatrices h;
    bool below_zero = false;  // which bands' matrices h holds
    const bool phase = interpolate(env, state.h_last, slots, i, below_zero, h);
    for (int32_t j = order.first[i]; j < order.first[i + 1]; ++j) {
        const int32_t k = order.band[j];
        PsBand x, d, l, r;
        if (k >= s.high_end && k >= c.allpass_bands && silent_history(state, k, delay_of(c, k))) continue;
        load_band(c, s, k, x);
        if (k >= c.allpass_bands && silent(state, k, delay_of(c, k), x)) {
            store_band(c, s, k, x, x);
            continue;
        }
        decorrelate(state, c, kernels, s, groups, k, x, gain, d);
        if (phase) {
            if (negative_band(c, k) != below_zero) {
                below_zero = !below_zero;
                interpolate(env, state.h_last, slots, i, below_zero, h);
            }
            mix_complex(h, x, d, l, r);
        } else
            kernels.mix_real(h[0], x, d, l, r);
        store_band(c, s, k, l, r);
    }
}

// PS_LANES parameter bands from `first` on over the frame: their power, the transient
// detector on it side by side, then each band mixed.
void apply_bands(PsState &state, const Config &c, const PsKernels &kernels, const Envelopes &env,
                 const SlotEnvelope *slots, const BandOrder &order, AllpassGroups &groups, const Signal &s,
                 int32_t first) {
    const int32_t count = c.params - first < PS_LANES ? c.params - first : PS_LANES;
    PFloat power[PS_SLOTS][PS_LANES];
    for (int32_t n = 0; n < PS_SLOTS; ++n)
        for (int32_t b = 0; b < PS_LANES; ++b) power[n][b] = PF_ZERO;
    PFloat detector[3][PS_LANES];
    for (int32_t b = 0; b < PS_LANES; ++b) detector[0][b] = detector[1][b] = detector[2][b] = PF_ZERO;
    for (int32_t b = 0; b < count; ++b) {
        const int32_t i = first + b;
        band_power(c, kernels, s, order, i, power, b);
        detector[0][b] = state.peak_decay[i], detector[1][b] = state.smooth_peak_diff[i];
        detector[2][b] = state.smooth_energy[i];
    }
    int32_t gain[PS_LANES][PS_SLOTS];
    kernels.transient(detector, power, gain);
    for (int32_t b = 0; b < count; ++b) {
        const int32_t i = first + b;
        state.peak_decay[i] = detector[0][b], state.smooth_peak_diff[i] = detector[1][b];
        state.smooth_energy[i] = detector[2][b];
        mix_band(state, c, kernels, env, slots, order, groups, s, i, gain[b]);
    }
}

// The split QMF bands over the frame and six slots either side, through the hybrid filters;
// keeps the last six slots for the next frame.
void split_bands(PsState &state, bool use34, const PsKernels &kernels, const int32_t (*mono)[PS_QMF_BANDS][2],
                 const int32_t (*lookahead)[PS_QMF_BANDS][2], PsBand *split) {
    PsSpan x[PS_HYBRID_QMF];
    for (int32_t b = 0; b < PS_HYBRID_QMF; ++b)
        for (int32_t t = 0; t < PS_HYBRID_SPAN; ++t) {
            const int32_t slot = t - PS_HYBRID_DELAY;
            const int32_t *v = slot < 0 ? state.input_history[t][b]
                                        : (slot < PS_SLOTS ? mono[slot][b] : lookahead[slot - PS_SLOTS][b]);
            x[b].re[t] = v[0], x[b].im[t] = v[1];
        }
    ps_hybrid_split(x, use34, split, kernels);
    for (int32_t t = 0; t < PS_HYBRID_DELAY; ++t)
        for (int32_t b = 0; b < PS_HYBRID_QMF; ++b)
            state.input_history[t][b][0] = x[b].re[PS_SLOTS + t], state.input_history[t][b][1] = x[b].im[PS_SLOTS + t];
}

// A new configuration starts its filters anew; the input history and (after the first
// frame) the last mixing matrices carry over.
void restart(PsState &state, bool use34) {
    const bool keep_mixing = state.started != 0;
    Matrix mixing;
    for (int32_t b = 0; b < PS_MAX_PAR; ++b)
        for (int32_t j = 0; j < 4; ++j) mixing[b][j][0] = state.h_last[b][j][0], mixing[b][j][1] = state.h_last[b][j][1];
    int32_t history[PS_HYBRID_DELAY][PS_HYBRID_QMF][2];
    for (int32_t t = 0; t < PS_HYBRID_DELAY; ++t)
        for (int32_t b = 0; b < PS_HYBRID_QMF; ++b)
            history[t][b][0] = state.input_history[t][b][0], history[t][b][1] = state.input_history[t][b][1];
    ps_reset(state, use34);
    for (int32_t t = 0; t < PS_HYBRID_DELAY; ++t)
        for (int32_t b = 0; b < PS_HYBRID_QMF; ++b)
            state.input_history[t][b][0] = history[t][b][0], state.input_history[t][b][1] = history[t][b][1];
    if (keep_mixing)
        for (int32_t b = 0; b < PS_MAX_PAR; ++b)
            for (int32_t j = 0; j < 4; ++j)
                state.h_last[b][j][0] = mixing[b][j][0], state.h_last[b][j][1] = mixing[b][j][1];
}

}  // namespace

bool ps_frame_uses34(const PsFrameData &f) {
    return (f.header.enable_iid && f.header.iid_mode % 3 == 2) || (f.header.enable_icc && f.header.icc_mode % 3 == 2);
}

void ps_reset(PsState &state, bool use34) {
    state = PsState{};
    state.started = 1;
    state.use34 = use34 ? 1 : 0;
    for (int32_t i = 0; i < PS_MAX_PAR; ++i)
        state.peak_decay[i] = state.smooth_energy[i] = state.smooth_peak_diff[i] = PF_ZERO;
}

void ps_apply(PsState &state, const PsFrameData &frame, const int32_t (*mono)[PS_QMF_BANDS][2],
              const int32_t (*lookahead)[PS_QMF_BANDS][2], int32_t (*left)[PS_QMF_BANDS][2],
              int32_t (*right)[PS_QMF_BANDS][2], int32_t high_end, CpuPath path) {
    const bool use34 = frame.present && !frame.held ? ps_frame_uses34(frame) : state.use34 != 0;
    if (!state.started || use34 != (state.use34 != 0)) restart(state, use34);
    const Config c = config_of(use34);
    const PsKernels &kernels = ps_kernels_for(path);
    Envelopes env{};
    frame_envelopes(state, c, frame, env);
    SlotEnvelope slots[PS_SLOTS];
    slot_envelopes(env, slots);
    PsBand split[PS_MAX_SPLIT];
    split_bands(state, use34, kernels, mono, lookahead, split);
    // the split bands' QMF bands are sums of their hybrid bands (`mono` has been read)
    for (int32_t n = 0; n < PS_SLOTS; ++n)
        for (int32_t b = 0; b < ps_split_bands(use34); ++b)
            left[n][b][0] = left[n][b][1] = right[n][b][0] = right[n][b][1] = 0;
    const BandOrder order = band_order(c);
    // the hybrid band of QMF band high_end (a split band is never left out)
    const int32_t zero_from = high_end <= ps_split_bands(use34) ? c.bands
                            : clamp32(high_end - ps_split_bands(use34) + ps_split_hybrid_bands(use34), 0, c.bands);
    const Signal s{&kernels, split, mono, left, right, zero_from};
    AllpassGroups groups;
    allpass_groups(c, order, groups);
    for (int32_t i = 0; i < c.params; i += PS_LANES) apply_bands(state, c, kernels, env, slots, order, groups, s, i);
    for (int32_t b = 0; b < PS_MAX_PAR; ++b)
        for (int32_t j = 0; j < 4; ++j)
            state.h_last[b][j][0] = env.target[env.count - 1][b][j][0],
            state.h_last[b][j][1] = env.target[env.count - 1][b][j][1];
}

}  // namespace vedover
