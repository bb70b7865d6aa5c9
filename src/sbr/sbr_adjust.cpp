// SPDX-License-Identifier: BSD-2-Clause
// Dequantisation and HF adjustment of one channel for one frame.
#include "sbr/sbr_adjust.h"

#include <cstring>

#include "common/arith.h"
#include "common/pseudo_float.h"
#include "tables/sbr_adjust_tables.h"

namespace vedover {

namespace {

constexpr int32_t SQRT2_Q29 = 759250125;
constexpr int32_t RATE = 2;               // QMF slots per time slot
constexpr int32_t SAMPLE_SCALE_BITS = 7;  // QMF samples are in 2^-7 PCM units
// The balance of a coupled pair, as the float reference maps it: a balance value b gives the
// ratio of the first channel's energy to the second's as 2^((2 b - offset) / a), offset 24 at
// the 1.5 dB resolution (a = 2) and 12 at 3 dB (a = 1): 3 dB a step at 1.5 dB, 6 dB at 3 dB;
// a noise floor balance b gives 2^(2 b - 12).
constexpr int32_t PAN_OFFSET[2] = {24, 12};
constexpr int32_t NOISE_PAN_OFFSET = 12;

// 2^(v / a), a = 1 or 2
PFloat pow2_steps(int32_t v, int32_t a) {
    if (a == 1) return PFloat{1 << PF_MANT_BITS, v - PF_MANT_BITS};
    const int32_t e = v >= 0 ? v / 2 : -((1 - v) / 2);  // floor(v / 2)
    return PFloat{(v - 2 * e) ? SQRT2_Q29 : (1 << PF_MANT_BITS), e - PF_MANT_BITS};
}

const PFloat ONE{1 << PF_MANT_BITS, -PF_MANT_BITS};

PFloat one_plus(PFloat a) { return pf_add(ONE, a); }

int32_t steps_of(const SbrChannelData &d) { return d.amp_res ? 1 : 2; }

}  // namespace

void sbr_dequantize(SbrChannelState &state, const SbrBandTables &tables, const SbrChannelData &data,
                    const SbrChannelData *pair, int32_t channel_in_pair) {
    const SbrGrid &grid = data.grid;
    const int32_t envelopes = bounded(grid.num_envelopes, SBR_MAX_ENVELOPES);
    const int32_t noise_envelopes = bounded(grid.num_noise_envelopes, SBR_MAX_NOISE_ENVELOPES);
    const int32_t noise_bands = bounded(tables.n_noise, SBR_MAX_NOISE_BANDS);
    const SbrChannelData *level = &data, *balance = nullptr;
    if (pair) {
        level = channel_in_pair == 0 ? &data : pair;
        balance = channel_in_pair == 0 ? pair : &data;
    }
    const int32_t a = steps_of(*level);
    for (int l = 0; l < envelopes; ++l) {
        const int32_t bands = bounded(grid.freq_res[l] ? tables.n_high : tables.n_low, SBR_QMF_BANDS);
        for (int i = 0; i < bands; ++i) {
            const int32_t e = level->envelope[l][i];
            if (!balance) {
                state.energy[l][i] = pow2_steps(e + 6 * a, a);
                continue;
            }
            // twice the level, 2^(7 + e/a), divided by 1 + the other channel's share
            const int32_t ab = steps_of(*balance);
            const int32_t x = 2 * balance->envelope[l][i] - PAN_OFFSET[balance->amp_res ? 1 : 0];
            const int32_t other = channel_in_pair == 0 ? -x : x;
            state.energy[l][i] = pf_div(pow2_steps(e + 7 * a, a), one_plus(pow2_steps(other, ab)));
        }
    }
    for (int q = 0; q < noise_envelopes; ++q) {
        for (int i = 0; i < noise_bands; ++i) {
            const int32_t v = level->noise[q][i];
            if (!balance) {
                state.noise[q][i] = pow2_steps(6 - v, 1);
                continue;
            }
            const int32_t x = 2 * balance->noise[q][i] - NOISE_PAN_OFFSET;
            const int32_t other = channel_in_pair == 0 ? -x : x;
            state.noise[q][i] = pf_div(pow2_steps(7 - v, 1), one_plus(pow2_steps(other, 1)));
        }
    }
}

namespace {

// Sum of |x|^2 over bands [k0, k1) and y slots [s0, s1), in PCM units squared.
PFloat band_energy(const SbrChannelState &state, int32_t k0, int32_t k1, int32_t s0, int32_t s1) {
    uint32_t peak = 0;
    for (int s = s0; s < s1; ++s)
        for (int k = k0; k < k1; ++k)
            for (int c = 0; c < 2; ++c) {
                const int32_t v = state.y[s][k][c];
                const uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                if (m > peak) peak = m;
            }
    if (peak == 0) return PF_ZERO;
    const int32_t top = pf_top_bit(peak);
    const int32_t shift = top > 23 ? top - 23 : 0;
    int64_t sum = 0;
    for (int s = s0; s < s1; ++s)
        for (int k = k0; k < k1; ++k) {
            const int32_t re = shr_guarded(state.y[s][k][0], shift), im = shr_guarded(state.y[s][k][1], shift);
            sum = mac64(mac64(sum, re, re), im, im);
        }
    return pf_from_int64(sum, 2 * shift - 2 * SAMPLE_SCALE_BITS);
}

// Which band of `table` (n + 1 borders) holds QMF band k; n when none does.
int32_t band_of(const uint8_t *table, int32_t n, int32_t k) {
    for (int i = 0; i < n; ++i)
        if (k >= table[i] && k < table[i + 1]) return i;
    return n;
}

bool same(PFloat a, PFloat b) { return a.m == b.m && a.e == b.e; }

// The smoothing history of band m holds only these values: the filter gives them back.
bool history_is(const SbrChannelState &state, int32_t m, PFloat gain, PFloat noise) {
    for (int h = 0; h < SBR_SMOOTH_HISTORY; ++h)
        if (!same(state.gain_history[h][m], gain) || !same(state.noise_history[h][m], noise)) return false;
    return true;
}

struct EnvelopeGains {
    PFloat gain[SBR_QMF_BANDS];    // G_LimBoost
    PFloat noise[SBR_QMF_BANDS];   // Q_M_LimBoost
    PFloat sine[SBR_QMF_BANDS];    // S_M_Boost
};

// The smoothing history after `slots` more slots of these gains (oldest first).
void push_history(SbrChannelState &state, const EnvelopeGains &g, int32_t bands, int32_t slots) {
    slots = min32(slots, SBR_SMOOTH_HISTORY);
    if (slots <= 0) return;
    for (int m = 0; m < bands; ++m) {
        for (int h = 0; h + slots < SBR_SMOOTH_HISTORY; ++h) {
            state.gain_history[h][m] = state.gain_history[h + slots][m];
            state.noise_history[h][m] = state.noise_history[h + slots][m];
        }
        for (int h = SBR_SMOOTH_HISTORY - slots; h < SBR_SMOOTH_HISTORY; ++h) {
            state.gain_history[h][m] = g.gain[m];
            state.noise_history[h][m] = g.noise[m];
        }
    }
}

}  // namespace

void sbr_adjust_high_band(SbrChannelState &state, const SbrHeader &header, const SbrBandTables &tables,
                          const SbrChannelData &data) {
    const SbrGrid &grid = data.grid;
    const int32_t kx = tables.kx, m_count = clamp32(tables.m, 0, SBR_QMF_BANDS - kx);
    const int32_t envelopes = bounded(grid.num_envelopes, SBR_MAX_ENVELOPES);
    const int32_t n_high = bounded(tables.n_high, SBR_QMF_BANDS), n_low = bounded(tables.n_low, SBR_QMF_BANDS);
    const int32_t noise_bands = bounded(tables.n_noise, SBR_MAX_NOISE_BANDS);
    const int32_t limiter_bands = bounded(tables.n_limiter, SBR_QMF_BANDS);
    const int32_t l_a = grid.transient_envelope;
    const PFloat eps = pf_from_int(1, -40);  // 1e-12, near enough
    const PFloat max_gain = pf_from_int(100000);
    const PFloat max_boost = pf_from_int(1701927611, -30);  // 1.584893192
    PFloat limiter_gain = pf_from_int(100000);
    if (header.limiter_gains < 3) limiter_gain = pf_from_int(SBR_LIMITER_GAIN[header.limiter_gains], -29);

    uint8_t sine_index_mapped[SBR_QMF_BANDS];
    EnvelopeGains g;
    PFloat e_orig[SBR_QMF_BANDS], e_curr[SBR_QMF_BANDS], q_mapped[SBR_QMF_BANDS];
    uint8_t s_mapped[SBR_QMF_BANDS];

    for (int l = 0; l < envelopes; ++l) {
        const int32_t s0 = RATE * grid.borders[l] + SBR_HF_ADJ_DELAY;
        const int32_t s1 = clamp32(RATE * grid.borders[l + 1] + SBR_HF_ADJ_DELAY, s0, SBR_HIGH_SLOTS);
        const bool transient = l == l_a || (l == 0 && state.last_transient);
        const uint8_t *f = grid.freq_res[l] ? tables.f_high : tables.f_low;
        const int32_t n = grid.freq_res[l] ? n_high : n_low;
        int q_env = 0;
        while (q_env + 1 < grid.num_noise_envelopes && grid.borders[l] >= grid.noise_borders[q_env + 1]) ++q_env;

        // sinusoids: at the middle band of each high-resolution band that asks for one,
        // from the transient envelope on, or from the start if it was there before
        std::memset(sine_index_mapped, 0, sizeof(sine_index_mapped));
        for (int m = 0; m < SBR_QMF_BANDS; ++m) e_orig[m] = e_curr[m] = q_mapped[m] = PF_ZERO, s_mapped[m] = 0;
        if (data.add_harmonic_flag)
            for (int i = 0; i < n_high; ++i) {
                const int32_t mid = ((tables.f_high[i] + tables.f_high[i + 1]) >> 1) - kx;
                if (mid < 0 || mid >= m_count || !data.add_harmonic[i]) continue;
                if (l_a < 0 || l >= l_a || state.sine_mapped[mid]) sine_index_mapped[mid] = 1;
            }

        for (int i = 0; i < n; ++i) {
            // the band's QMF bands, held to the high band (tables never lead outside it)
            const int32_t k0 = clamp32(f[i], kx, kx + m_count), k1 = clamp32(f[i + 1], k0, kx + m_count);
            uint8_t any_sine = 0;
            for (int k = k0; k < k1; ++k) any_sine |= sine_index_mapped[k - kx];
            PFloat band_curr = PF_ZERO;
            if (!header.interpol_freq)
                band_curr = pf_div(band_energy(state, k0, k1, s0, s1), pf_from_int((s1 - s0) * (k1 - k0)));
            for (int k = k0; k < k1; ++k) {
                const int32_t m = k - kx;
                e_orig[m] = state.energy[l][i];
                s_mapped[m] = any_sine;
                e_curr[m] = header.interpol_freq
                                ? pf_div(band_energy(state, k, k + 1, s0, s1), pf_from_int(s1 - s0))
                                : band_curr;
                const int32_t j = band_of(tables.f_noise, noise_bands, k);
                q_mapped[m] = j < noise_bands ? state.noise[q_env][j] : PF_ZERO;
            }
        }

        // gains, noise and sinusoid levels per band
        for (int m = 0; m < m_count; ++m) {
            const PFloat q1 = one_plus(q_mapped[m]);
            const PFloat curr1 = one_plus(e_curr[m]);
            g.noise[m] = pf_sqrt(pf_div(pf_mul(e_orig[m], q_mapped[m]), q1));
            g.sine[m] = sine_index_mapped[m] ? pf_sqrt(pf_div(e_orig[m], q1)) : PF_ZERO;
            if (!s_mapped[m]) {
                const PFloat den = transient ? curr1 : pf_mul(curr1, q1);
                g.gain[m] = pf_sqrt(pf_div(e_orig[m], den));
            } else {
                g.gain[m] = pf_sqrt(pf_div(pf_mul(e_orig[m], q_mapped[m]), pf_mul(curr1, q1)));
            }
        }

        // limiter and boost per limiter band
        for (int j = 0; j < limiter_bands; ++j) {
            const int32_t m0 = clamp32(tables.f_limiter[j] - kx, 0, m_count);
            const int32_t m1 = clamp32(tables.f_limiter[j + 1] - kx, m0, m_count);
            PFloat sum_orig = eps, sum_curr = eps;
            for (int m = m0; m < m1; ++m) {
                sum_orig = pf_add(sum_orig, e_orig[m]);
                sum_curr = pf_add(sum_curr, e_curr[m]);
            }
            const PFloat g_max = pf_min(pf_mul(pf_sqrt(pf_div(sum_orig, sum_curr)), limiter_gain), max_gain);
            PFloat boost_den = eps;
            for (int m = m0; m < m1; ++m) {
                if (pf_cmp(g.gain[m], g_max) > 0) {
                    g.noise[m] = pf_div(pf_mul(g.noise[m], g_max), g.gain[m]);
                    g.gain[m] = g_max;
                }
                boost_den = pf_add(boost_den, pf_mul(e_curr[m], pf_mul(g.gain[m], g.gain[m])));
                boost_den = pf_add(boost_den, pf_mul(g.sine[m], g.sine[m]));
                if (pf_is_zero(g.sine[m]) && !transient)
                    boost_den = pf_add(boost_den, pf_mul(g.noise[m], g.noise[m]));
            }
            const PFloat boost = pf_min(pf_sqrt(pf_div(sum_orig, boost_den)), max_boost);
            for (int m = m0; m < m1; ++m) {
                g.gain[m] = pf_mul(g.gain[m], boost);
                g.noise[m] = pf_mul(g.noise[m], boost);
                g.sine[m] = pf_mul(g.sine[m], boost);
            }
        }

        // the smoothing history starts from the first envelope's gains
        if (!state.history_valid) {
            for (int h = 0; h < SBR_SMOOTH_HISTORY; ++h)
                for (int m = 0; m < m_count; ++m) {
                    state.gain_history[h][m] = g.gain[m];
                    state.noise_history[h][m] = g.noise[m];
                }
            state.history_valid = 1;
        }

        const bool smooth = header.smoothing_mode == 0 && !transient;
        int32_t sine_level[SBR_QMF_BANDS];
        PFloat noise_level[SBR_QMF_BANDS];
        for (int m = 0; m < m_count; ++m) {
            sine_level[m] = pf_to_fixed(g.sine[m], SAMPLE_SCALE_BITS);
            noise_level[m] = pf_scale(g.noise[m], SAMPLE_SCALE_BITS - 31);
        }
        for (int s = s0; s < s1; ++s) {
            const int32_t index_sine = state.sine_index;
            state.sine_index = (index_sine + 1) & 3;
            for (int m = 0; m < m_count; ++m) {
                PFloat gain = g.gain[m], level = noise_level[m];
                if (smooth && !history_is(state, m, gain, g.noise[m])) {
                    PFloat noise = pf_mul(g.noise[m], pf_from_int(SBR_SMOOTH_FILTER[0], -31));
                    gain = pf_mul(gain, pf_from_int(SBR_SMOOTH_FILTER[0], -31));
                    for (int h = 0; h < SBR_SMOOTH_HISTORY; ++h) {
                        const PFloat w = pf_from_int(SBR_SMOOTH_FILTER[SBR_SMOOTH_HISTORY - h], -31);
                        gain = pf_add(gain, pf_mul(state.gain_history[h][m], w));
                        noise = pf_add(noise, pf_mul(state.noise_history[h][m], w));
                    }
                    level = pf_scale(noise, SAMPLE_SCALE_BITS - 31);
                }
                const int32_t k = m + kx;
                int32_t *y = state.y[s][k];
                int32_t re = pf_apply(y[0], gain), im = pf_apply(y[1], gain);
                const int32_t index_noise = (state.noise_index + 1) & (SBR_NOISE_TABLE_SIZE - 1);
                state.noise_index = index_noise;
                if (!pf_is_zero(g.sine[m])) {
                    const int32_t sign = (k & 1) ? -1 : 1;
                    re = sat_add(re, sine_level[m] * SBR_SINE_PHASE[index_sine][0]);
                    im = sat_add(im, sine_level[m] * sign * SBR_SINE_PHASE[index_sine][1]);
                } else if (!transient) {
                    re = sat_add(re, pf_apply(SBR_NOISE_TABLE[index_noise][0], level));
                    im = sat_add(im, pf_apply(SBR_NOISE_TABLE[index_noise][1], level));
                }
                y[0] = re;
                y[1] = im;
            }
            if (smooth) push_history(state, g, m_count, 1);
        }
        if (!smooth) push_history(state, g, m_count, s1 - s0);
        if (l == envelopes - 1) std::memcpy(state.sine_mapped, sine_index_mapped, sizeof(state.sine_mapped));
    }
    state.last_transient = l_a >= 0 && l_a == envelopes;
}

}  // namespace vedover
