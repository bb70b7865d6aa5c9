// SPDX-License-Identifier: BSD-2-Clause
// The stereo synthesis of parametric stereo.
#include "sbr/ps_stereo.h"

#include "common/arith.h"
#include "sbr/ps_hybrid.h"
#include "sbr/ps_payload.h"
#include "tables/ps_dsp_tables.h"

namespace vedover {

namespace {

constexpr int32_t LINK_DELAY[PS_LINKS] = {3, 4, 5};
// transient detector: peak decay 0.76592833836465, smoothing 0.25, impact 1.5
constexpr PFloat PEAK_DECAY{822414410, -30};     // 0.76592833836465 * 2^30
constexpr PFloat THREE_HALVES{805306368, -29};   // 1.5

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

// Bands below the mono signal's zero frequency (images of the lowest band): their phase
// rotation turns the other way.
bool negative_band(const Config &c, int32_t k) { return c.use34 ? (k >= 9 && k <= 11) : k < 2; }

// (a + ib)(c + id) with c, d in Q31.
void cmul_q31(const int32_t *x, const int32_t *g, int32_t *out) {
    const int64_t re = msu64(static_cast<int64_t>(x[0]) * g[0], x[1], g[1]);
    const int64_t im = mac64(static_cast<int64_t>(x[0]) * g[1], x[1], g[0]);
    out[0] = round_shift64(re, 31);
    out[1] = round_shift64(im, 31);
}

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

// Energy of a complex sample, as a pseudo-float.
PFloat energy(const int32_t *x) {
    const uint64_t e = static_cast<uint64_t>(static_cast<int64_t>(x[0]) * x[0]) +
                       static_cast<uint64_t>(static_cast<int64_t>(x[1]) * x[1]);
    return pf_from_int64(static_cast<int64_t>(e >> 1), 1);
}

// The transient detector over one slot's bands: a gain in Q31 per parameter band.
void transient_gains(PsState &state, const Config &c, const int32_t (*s)[2], int32_t *gain) {
    PFloat power[PS_MAX_PAR];
    for (int32_t i = 0; i < c.params; ++i) power[i] = PF_ZERO;
    for (int32_t k = 0; k < c.bands; ++k) power[c.k_to_i[k]] = pf_add(power[c.k_to_i[k]], energy(s[k]));
    for (int32_t i = 0; i < c.params; ++i) {
        const PFloat p = power[i];
        state.peak_decay[i] = pf_max(pf_mul(state.peak_decay[i], PEAK_DECAY), p);
        const PFloat diff = pf_sub(state.peak_decay[i], p);
        state.smooth_peak_diff[i] = pf_add(state.smooth_peak_diff[i],
                                           pf_scale(pf_sub(diff, state.smooth_peak_diff[i]), -2));
        state.smooth_energy[i] = pf_add(state.smooth_energy[i], pf_scale(pf_sub(p, state.smooth_energy[i]), -2));
        const PFloat weighted = pf_mul(state.smooth_peak_diff[i], THREE_HALVES);
        if (pf_cmp(weighted, state.smooth_energy[i]) > 0)
            gain[i] = pf_to_fixed(pf_div(state.smooth_energy[i], weighted), 31);
        else
            gain[i] = INT32_MAX;
    }
}

// The decorrelated signal of one slot's bands.
void decorrelate(PsState &state, const Config &c, const int32_t (*s)[2], const int32_t *gain, int32_t (*d)[2]) {
    const int32_t pos = state.delay_pos;
    for (int32_t k = 0; k < c.bands; ++k) {
        const int32_t delay = k < c.allpass_bands ? 2 : (k < c.short_delay ? PS_DELAY_LENGTH : 1);
        const int32_t *past = state.delay[k][(pos - delay + PS_DELAY_LENGTH) % PS_DELAY_LENGTH];
        int32_t y[2] = {past[0], past[1]};
        if (k < c.allpass_bands) {
            int32_t in[2];
            cmul_q31(past, c.phi[k], in);
            for (int32_t m = 0; m < PS_LINKS; ++m) {
                int32_t *w_slot = state.link[k][m][state.link_pos[m]];
                int32_t t[2];
                cmul_q31(w_slot, c.links[k][m], t);
                const int32_t a = c.coef[k][m];
                const int32_t w[2] = {wrap_add(in[0], mul_shr_round(a, t[0], 31)),
                                      wrap_add(in[1], mul_shr_round(a, t[1], 31))};
                in[0] = wrap_sub(t[0], mul_shr_round(a, w[0], 31));
                in[1] = wrap_sub(t[1], mul_shr_round(a, w[1], 31));
                w_slot[0] = w[0], w_slot[1] = w[1];
            }
            y[0] = in[0], y[1] = in[1];
        }
        state.delay[k][pos][0] = s[k][0], state.delay[k][pos][1] = s[k][1];
        const int32_t g = gain[c.k_to_i[k]];
        d[k][0] = mul_shr_round(y[0], g, 31);
        d[k][1] = mul_shr_round(y[1], g, 31);
    }
    state.delay_pos = static_cast<uint8_t>((pos + 1) % PS_DELAY_LENGTH);
    for (int32_t m = 0; m < PS_LINKS; ++m)
        state.link_pos[m] = static_cast<uint8_t>((state.link_pos[m] + 1) % LINK_DELAY[m]);
}

// h (Q30, complex) times x, summed into acc.
void mac_h(int64_t *acc, const int32_t *h, const int32_t *x, bool conj) {
    const int32_t hi = conj ? -h[1] : h[1];
    acc[0] = msu64(mac64(acc[0], h[0], x[0]), hi, x[1]);
    acc[1] = mac64(mac64(acc[1], h[0], x[1]), hi, x[0]);
}

void mix(const Config &c, const Matrix &h, const int32_t (*s)[2], const int32_t (*d)[2], int32_t (*l)[2],
         int32_t (*r)[2]) {
    for (int32_t k = 0; k < c.bands; ++k) {
        const int32_t (*m)[2] = h[c.k_to_i[k]];
        const bool conj = negative_band(c, k);
        int64_t left[2] = {0, 0}, right[2] = {0, 0};
        mac_h(left, m[0], s[k], conj);
        mac_h(left, m[2], d[k], conj);
        mac_h(right, m[1], s[k], conj);
        mac_h(right, m[3], d[k], conj);
        l[k][0] = round_shift64(left[0], 30), l[k][1] = round_shift64(left[1], 30);
        r[k][0] = round_shift64(right[0], 30), r[k][1] = round_shift64(right[1], 30);
    }
}

// The matrices of slot n within an envelope from `from` (at slot b0) to `to` (at slot b1).
void interpolate(const Config &c, const Matrix &from, const Matrix &to, int32_t n, int32_t b0, int32_t b1,
                 Matrix &h) {
    const int64_t width = b1 - b0, at = n - b0;
    for (int32_t b = 0; b < c.params; ++b)
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t x = 0; x < 2; ++x) {
                const int64_t delta = static_cast<int64_t>(to[b][j][x]) - from[b][j][x];
                h[b][j][x] = static_cast<int32_t>(from[b][j][x] + delta * at / width);
            }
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

void ps_apply_slots(PsState &state, const PsFrameData &frame, const int32_t (*mono)[PS_QMF_BANDS][2],
                    const int32_t (*lookahead)[PS_QMF_BANDS][2], PsSlotSink sink, void *context) {
    const bool use34 = frame.present && !frame.held ? ps_frame_uses34(frame) : state.use34 != 0;
    if (!state.started || use34 != (state.use34 != 0)) {
        // a new configuration starts its filters anew; the input history and (after the
        // first frame) the last mixing matrices carry over
        const bool keep_mixing = state.started != 0;
        int32_t mixing[PS_MAX_PAR][4][2];
        for (int32_t b = 0; b < PS_MAX_PAR; ++b)
            for (int32_t j = 0; j < 4; ++j) mixing[b][j][0] = state.h_last[b][j][0], mixing[b][j][1] = state.h_last[b][j][1];
        int32_t history[PS_HYBRID_DELAY][PS_QMF_BANDS][2];
        for (int32_t t = 0; t < PS_HYBRID_DELAY; ++t)
            for (int32_t b = 0; b < PS_QMF_BANDS; ++b)
                history[t][b][0] = state.input_history[t][b][0], history[t][b][1] = state.input_history[t][b][1];
        ps_reset(state, use34);
        for (int32_t t = 0; t < PS_HYBRID_DELAY; ++t)
            for (int32_t b = 0; b < PS_QMF_BANDS; ++b)
                state.input_history[t][b][0] = history[t][b][0], state.input_history[t][b][1] = history[t][b][1];
        if (keep_mixing)
            for (int32_t b = 0; b < PS_MAX_PAR; ++b)
                for (int32_t j = 0; j < 4; ++j)
                    state.h_last[b][j][0] = mixing[b][j][0], state.h_last[b][j][1] = mixing[b][j][1];
    }
    const Config c = config_of(use34);
    Envelopes env;
    frame_envelopes(state, c, frame, env);
    int32_t s[PS_MAX_BANDS][2], d[PS_MAX_BANDS][2], l[PS_MAX_BANDS][2], r[PS_MAX_BANDS][2];
    int32_t gain[PS_MAX_PAR];
    Matrix h;
    int32_t e = 0;
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        const int32_t (*window[PS_HYBRID_TAPS])[2];
        for (int32_t j = 0; j < PS_HYBRID_TAPS; ++j) {
            const int32_t slot = n - PS_HYBRID_DELAY + j;
            window[j] = slot < 0 ? state.input_history[PS_HYBRID_DELAY + slot]
                                 : (slot < PS_SLOTS ? mono[slot] : lookahead[slot - PS_SLOTS]);
        }
        ps_hybrid_analysis(window, use34, s);
        transient_gains(state, c, s, gain);
        decorrelate(state, c, s, gain, d);
        while (e < env.count - 1 && n > env.border[e]) ++e;
        const Matrix &from = e == 0 ? state.h_last : env.target[e - 1];
        interpolate(c, from, env.target[e], n, e == 0 ? -1 : env.border[e - 1], env.border[e], h);
        mix(c, h, s, d, l, r);
        int32_t left[PS_QMF_BANDS][2], right[PS_QMF_BANDS][2];
        ps_hybrid_synthesis(l, use34, left);
        ps_hybrid_synthesis(r, use34, right);
        sink(context, n, left, right);
    }
    for (int32_t b = 0; b < PS_MAX_PAR; ++b)
        for (int32_t j = 0; j < 4; ++j)
            state.h_last[b][j][0] = env.target[env.count - 1][b][j][0],
            state.h_last[b][j][1] = env.target[env.count - 1][b][j][1];
    for (int32_t t = 0; t < PS_HYBRID_DELAY; ++t)
        for (int32_t b = 0; b < PS_QMF_BANDS; ++b)
            state.input_history[t][b][0] = mono[PS_SLOTS - PS_HYBRID_DELAY + t][b][0],
            state.input_history[t][b][1] = mono[PS_SLOTS - PS_HYBRID_DELAY + t][b][1];
}

namespace {

struct Matrices {
    int32_t (*left)[PS_QMF_BANDS][2];
    int32_t (*right)[PS_QMF_BANDS][2];
};

void into_matrices(void *context, int32_t slot, const int32_t (*left)[2], const int32_t (*right)[2]) {
    const Matrices &m = *static_cast<const Matrices *>(context);
    for (int32_t b = 0; b < PS_QMF_BANDS; ++b)
        for (int32_t x = 0; x < 2; ++x) m.left[slot][b][x] = left[b][x], m.right[slot][b][x] = right[b][x];
}

}  // namespace

void ps_apply(PsState &state, const PsFrameData &frame, const int32_t (*mono)[PS_QMF_BANDS][2],
              const int32_t (*lookahead)[PS_QMF_BANDS][2], int32_t (*left)[PS_QMF_BANDS][2],
              int32_t (*right)[PS_QMF_BANDS][2]) {
    Matrices m{left, right};
    ps_apply_slots(state, frame, mono, lookahead, into_matrices, &m);
}

}  // namespace vedover
