// SPDX-License-Identifier: BSD-2-Clause
// Dequantisation and HF adjustment of one channel for one frame.
#include "sbr/sbr_adjust.h"

#include <cstring>

#include "common/arith.h"
#include "common/pseudo_float.h"
#include "sbr/sbr_adjust_kernels.h"
#include "sbr/sbr_gain_pfloat.h"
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
constexpr PFloat pow2_steps(int32_t v, int32_t a) {
    if (a == 1) return PFloat{1 << PF_MANT_BITS, v - PF_MANT_BITS};
    const int32_t e = v >= 0 ? v / 2 : -((1 - v) / 2);  // floor(v / 2)
    return PFloat{(v - 2 * e) ? SQRT2_Q29 : (1 << PF_MANT_BITS), e - PF_MANT_BITS};
}

constexpr PFloat ONE{1 << PF_MANT_BITS, -PF_MANT_BITS};

constexpr PFloat one_plus(PFloat a) { return pf_add(ONE, a); }

// The share of a coupled pair's level that falls to one channel, level / (1 + 2^(other / a)),
// for the balances a stream can code, from a table: the quotient of the level's mantissa (one
// of two, as pow2_steps gives them) by each divisor, its exponent moved by the level's. That
// is exactly what pf_div gives, whose mantissa depends on the two mantissas alone.
constexpr int32_t SHARE_LIMIT = 64;  // |other| the table covers
struct ShareTable {
    PFloat q[2][2][2 * SHARE_LIMIT + 1];  // [the level's mantissa is sqrt(2)][a - 1][other + SHARE_LIMIT]
};
constexpr ShareTable share_table() {
    ShareTable t{};
    for (int r = 0; r < 2; ++r)
        for (int a = 1; a <= 2; ++a)
            for (int o = -SHARE_LIMIT; o <= SHARE_LIMIT; ++o) {
                const PFloat level{r ? SQRT2_Q29 : 1 << PF_MANT_BITS, 0};
                t.q[r][a - 1][o + SHARE_LIMIT] = pf_div(level, one_plus(pow2_steps(o, a)));
            }
    return t;
}
constexpr ShareTable SHARES = share_table();

// pf_div(level, one_plus(pow2_steps(other, a))) for a level pow2_steps gave
PFloat share_of(PFloat level, int32_t other, int32_t a) {
    if (other < -SHARE_LIMIT || other > SHARE_LIMIT) return pf_div(level, one_plus(pow2_steps(other, a)));
    const PFloat q = SHARES.q[level.m == SQRT2_Q29][a - 1][other + SHARE_LIMIT];
    const int32_t e = q.e + level.e;
    return e < PF_MIN_EXP ? PF_ZERO : PFloat{q.m, e};
}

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
            state.energy[l][i] = share_of(pow2_steps(e + 7 * a, a), other, ab);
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
            state.noise[q][i] = share_of(pow2_steps(7 - v, 1), other, 1);
        }
    }
}

namespace {

// The band of `table` (n + 1 borders) that holds QMF band k; n when none does.
int32_t band_of(const uint8_t *table, int32_t n, int32_t k) {
    for (int i = 0; i < n; ++i)
        if (k >= table[i] && k < table[i + 1]) return i;
    return n;
}

// The shift that brings samples whose largest magnitude is `peak` below 2^24.
int32_t energy_shift(uint32_t peak) {
    const int32_t top = peak ? pf_top_bit(peak) : 0;
    return top > 23 ? top - 23 : 0;
}

// Sum of |x|^2 over QMF bands [k0, k1) and y slots [s0, s1), the samples shifted down by
// `shift` first (wrapping as 64-bit sums do, so the order of the terms does not matter).
int64_t sum_squares(const SbrChannelState &state, int32_t k0, int32_t k1, int32_t s0, int32_t s1, int32_t shift) {
    int64_t sum = 0;
    for (int s = s0; s < s1; ++s)
        for (int k = k0; k < k1; ++k) {
            const int32_t re = shr_guarded(state.y[s][k][0], shift), im = shr_guarded(state.y[s][k][1], shift);
            sum = mac64(mac64(sum, re, re), im, im);
        }
    return sum;
}

// energy / count (count > 0) for an energy of pf_from_int64 (zero or normalised): a count that
// is a power of two, as most envelopes' slot counts are, only moves the exponent, which is
// exactly what the division gives (a mantissa over 2^29 divides without remainder).
PFloat mean_over(PFloat energy, int32_t count) {
    if (count > 0 && (count & (count - 1)) == 0) return pf_scale(energy, -pf_top_bit(static_cast<uint32_t>(count)));
    return pf_div(energy, pf_from_int(count));
}

// The mean energy of the generated high band, per QMF band above kx (m = k - kx), over y slots
// [s0, s1): each QMF band's own (interpolated) or that of the band of f (n bands) holding it.
// Bands no band of f covers keep zero. In PCM units squared.
void estimate_energies(const SbrChannelState &state, const uint8_t *f, int32_t n, int32_t kx, int32_t m_count,
                       int32_t s0, int32_t s1, bool interpolate, const SbrAdjustKernels &kernels, PFloat *e_curr) {
    const int32_t *rows = &state.y[0][0][0] + s0 * SBR_HIGH_ROW + 2 * kx;
    // each QMF band's peak and unshifted sum; with interpolation, a band loud enough to need
    // its shift summed again
    uint32_t peak[SBR_QMF_BANDS];
    int64_t own[SBR_QMF_BANDS];
    kernels.band_peaks_sums(rows, s1 - s0, m_count, peak, own);
    if (interpolate)
        for (int m = 0; m < m_count; ++m) {
            const int32_t shift = energy_shift(peak[m]);
            if (shift > 0) kernels.band_sums(rows + 2 * m, s1 - s0, 1, &shift, own + m);
        }
    for (int m = 0; m < m_count; ++m) e_curr[m] = PF_ZERO;
    for (int i = 0; i < n; ++i) {
        const int32_t k0 = clamp32(f[i], kx, kx + m_count), k1 = clamp32(f[i + 1], k0, kx + m_count);
        if (interpolate) {
            for (int k = k0; k < k1; ++k)
                e_curr[k - kx] = mean_over(pf_from_int64(own[k - kx], 2 * energy_shift(peak[k - kx]) - 2 * SAMPLE_SCALE_BITS),
                                           s1 - s0);
            continue;
        }
        uint32_t band_peak = 0;
        for (int k = k0; k < k1; ++k) band_peak = peak[k - kx] > band_peak ? peak[k - kx] : band_peak;
        const int32_t shift = energy_shift(band_peak);
        // unshifted, the sum over the band is that of its QMF bands' sums (wrapping alike)
        int64_t sum = 0;
        if (shift == 0)
            for (int k = k0; k < k1; ++k) sum = wrap_add64(sum, own[k - kx]);
        else
            sum = sum_squares(state, k0, k1, s0, s1, shift);
        const PFloat energy = pf_from_int64(sum, 2 * shift - 2 * SAMPLE_SCALE_BITS);
        const PFloat mean = mean_over(energy, (s1 - s0) * (k1 - k0));
        for (int k = k0; k < k1; ++k) e_curr[k - kx] = mean;
    }
}

bool same(PFloat a, PFloat b) { return a.m == b.m && a.e == b.e; }

struct EnvelopeGains {
    PFloat gain[SBR_QMF_BANDS];    // G_LimBoost
    PFloat noise[SBR_QMF_BANDS];   // Q_M_LimBoost
    PFloat sine[SBR_QMF_BANDS];    // S_M_Boost
};

// The gains, noise levels and sinusoid levels of bands 0 .. bands - 1 before the limiter.
// Neighbouring bands of one envelope band and one noise band share their inputs, and so
// their results: those are computed once per run.
void band_gains(const PFloat *e_orig, const PFloat *e_curr, const PFloat *q_mapped, const uint8_t *s_mapped,
                const uint8_t *sine_mapped, int32_t bands, bool transient, EnvelopeGains &g) {
    PFloat q1 = PF_ZERO, noise = PF_ZERO, gain = PF_ZERO;
    for (int m = 0; m < bands; ++m) {
        const bool first = m == 0, same_q = !first && same(q_mapped[m], q_mapped[m - 1]);
        const bool same_noise = same_q && same(e_orig[m], e_orig[m - 1]);
        const bool same_gain = same_noise && same(e_curr[m], e_curr[m - 1]) && s_mapped[m] == s_mapped[m - 1];
        if (!same_q) q1 = pf_add_pos(ONE, q_mapped[m]);
        if (!same_noise) noise = pf_sqrt_pos(pf_div_pos(pf_mul_pos(e_orig[m], q_mapped[m]), q1));
        if (!same_gain) {
            const PFloat curr1 = pf_add_pos(ONE, e_curr[m]);
            if (!s_mapped[m]) {
                const PFloat den = transient ? curr1 : pf_mul_pos(curr1, q1);
                gain = pf_sqrt_pos(pf_div_pos(e_orig[m], den));
            } else {
                gain = pf_sqrt_pos(pf_div_pos(pf_mul_pos(e_orig[m], q_mapped[m]), pf_mul_pos(curr1, q1)));
            }
        }
        g.noise[m] = noise;
        g.gain[m] = gain;
        g.sine[m] = sine_mapped[m] ? pf_sqrt_pos(pf_div_pos(e_orig[m], q1)) : PF_ZERO;
    }
}

// f(a) for the last a given: neighbouring bands often share their values.
struct Memo {
    bool valid = false;
    PFloat key{}, value{};
};

template <typename F>
PFloat remembered(Memo &memo, PFloat key, F f) {
    if (!memo.valid || !same(memo.key, key)) memo = Memo{true, key, f()};
    return memo.value;
}

// The limiter and boost of the bands [m0, m1) of one limiter band.
void limit_and_boost(const PFloat *e_orig, const PFloat *e_curr, int32_t m0, int32_t m1, PFloat limiter_gain,
                     bool transient, EnvelopeGains &g) {
    const PFloat eps = pf_from_int(1, -40);  // 1e-12, near enough
    const PFloat max_gain = pf_from_int(100000);
    const PFloat max_boost = pf_from_int(1701927611, -30);  // 1.584893192
    PFloat sum_orig = eps, sum_curr = eps;
    for (int m = m0; m < m1; ++m) {
        sum_orig = pf_add_pos(sum_orig, e_orig[m]);
        sum_curr = pf_add_pos(sum_curr, e_curr[m]);
    }
    const PFloat g_max = pf_lesser(pf_mul_pos(pf_sqrt_pos(pf_div_pos(sum_orig, sum_curr)), limiter_gain), max_gain);
    PFloat boost_den = eps;
    Memo gain_squared, noise_squared;
    for (int m = m0; m < m1; ++m) {
        if (pf_order(g.gain[m], g_max) > 0) {
            g.noise[m] = pf_div_pos(pf_mul_pos(g.noise[m], g_max), g.gain[m]);
            g.gain[m] = g_max;
        }
        const PFloat gain = g.gain[m], noise = g.noise[m];
        boost_den = pf_add_pos(boost_den, pf_mul_pos(e_curr[m], remembered(gain_squared, gain, [&] { return pf_mul_pos(gain, gain); })));
        // a band without a sinusoid adds nothing for it (the sum plus zero is the sum)
        if (!pf_is_zero(g.sine[m]))
            boost_den = pf_add_pos(boost_den, pf_mul_pos(g.sine[m], g.sine[m]));
        else if (!transient)
            boost_den = pf_add_pos(boost_den, remembered(noise_squared, noise, [&] { return pf_mul_pos(noise, noise); }));
    }
    const PFloat boost = pf_lesser(pf_sqrt_pos(pf_div_pos(sum_orig, boost_den)), max_boost);
    Memo boosted_gain, boosted_noise;
    for (int m = m0; m < m1; ++m) {
        const PFloat gain = g.gain[m], noise = g.noise[m];
        g.gain[m] = remembered(boosted_gain, gain, [&] { return pf_mul_pos(gain, boost); });
        g.noise[m] = remembered(boosted_noise, noise, [&] { return pf_mul_pos(noise, boost); });
        if (!pf_is_zero(g.sine[m])) g.sine[m] = pf_mul_pos(g.sine[m], boost);
    }
}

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

// A pseudo-float multiplier taken apart once for the samples it scales: x * a is
// (x * m) >> s rounded, (m, s) = (mantissa, -exponent).
struct Multiplier {
    int32_t m, s;
};

Multiplier multiplier_of(PFloat a) { return Multiplier{a.m, -a.e}; }

// The product is then one rounding shift: zero, or a shift of at least one bit (a shift past
// 62 bits leaves nothing of a product below 2^61, as round_shift64 at 62 bits does too).
bool is_plain(Multiplier a) { return a.m == 0 || a.s >= 1; }

// What one slot applies to each band m = k - kx: the gain, the noise floor's level (zero where
// the band takes no noise) and the sinusoid's amplitude (zero where it has none).
struct SlotLevels {
    Multiplier gain[SBR_QMF_BANDS];
    Multiplier noise[SBR_QMF_BANDS];
    int32_t sine[SBR_QMF_BANDS];
    bool plain;  // every gain and noise multiplier is_plain
};

bool levels_plain(const SlotLevels &lv, int32_t bands) {
    bool plain = true;
    for (int m = 0; m < bands; ++m) plain = plain && is_plain(lv.gain[m]) && is_plain(lv.noise[m]);
    return plain;
}

// One y slot of bands kx .. kx + bands - 1 by the exact pseudo-float products, for levels
// that are not plain (a multiplier of 2^30 or more: out of any real stream's range).
// noise_index: f_IndexNoise before the slot's first band; sine_index: f_IndexSine of the slot.
void adjust_slot_exact(int32_t *y, const SlotLevels &lv, int32_t kx, int32_t bands, int32_t noise_index,
                       int32_t sine_index) {
    const auto apply = [](int32_t x, Multiplier a) { return pf_apply(x, PFloat{a.m, -a.s}); };
    const int32_t phase_re = SBR_SINE_PHASE[sine_index][0], phase_im = SBR_SINE_PHASE[sine_index][1];
    for (int m = 0; m < bands; ++m) {
        const int32_t n = (noise_index + 1 + m) & (SBR_NOISE_TABLE_SIZE - 1);
        const int32_t im_phase = ((m + kx) & 1) ? -phase_im : phase_im;
        const int32_t re = sat_add(apply(y[2 * m], lv.gain[m]), apply(SBR_NOISE_TABLE[n][0], lv.noise[m]));
        const int32_t im = sat_add(apply(y[2 * m + 1], lv.gain[m]), apply(SBR_NOISE_TABLE[n][1], lv.noise[m]));
        y[2 * m] = sat_add(re, lv.sine[m] * phase_re);
        y[2 * m + 1] = sat_add(im, lv.sine[m] * im_phase);
    }
}

// Plain levels as the kernels take them: a zero mantissa or a shift of 1 to 62 bits (past 62
// bits nothing of a product below 2^62 is left, as at 62 bits).
void kernel_levels(const SlotLevels &lv, int32_t bands, SbrSlotLevels &out) {
    for (int m = 0; m < bands; ++m) {
        out.gain[m] = lv.gain[m].m;
        out.gain_shift[m] = clamp32(lv.gain[m].s, 1, 62);
        out.noise[m] = lv.noise[m].m;
        out.noise_shift[m] = clamp32(lv.noise[m].s, 1, 62);
        out.sine[m] = lv.sine[m];
    }
}

void adjust_slot(int32_t *y, const SlotLevels &lv, const SbrSlotLevels &plain, int32_t kx, int32_t bands,
                 int32_t noise_index, int32_t sine_index, const SbrAdjustKernels &kernels) {
    if (!lv.plain) return adjust_slot_exact(y, lv, kx, bands, noise_index, sine_index);
    const int32_t phase_im = SBR_SINE_PHASE[sine_index][1];
    kernels.adjust_slot(y, plain, bands, (noise_index + 1) & (SBR_NOISE_TABLE_SIZE - 1), SBR_SINE_PHASE[sine_index][0],
                        (kx & 1) ? -phase_im : phase_im);
}

// The noise floor's level for the samples of the noise table, and whether a band takes it.
Multiplier noise_multiplier(PFloat noise, bool takes_noise) {
    return takes_noise ? multiplier_of(pf_scale(noise, SAMPLE_SCALE_BITS - 31)) : Multiplier{0, 1};
}

// Slot j of an envelope that smooths its gains: the smoothing history, as it stands at that
// slot, is the `SBR_SMOOTH_HISTORY - j` oldest entries of the envelope's start shifted on by j,
// then the envelope's own gains. A band whose history holds only its own gains keeps them.
void smoothed_levels(const SbrChannelState &state, const EnvelopeGains &g, int32_t bands, int32_t j,
                     SlotLevels &lv) {
    for (int m = 0; m < bands; ++m) {
        bool uniform = true;
        for (int h = j; h < SBR_SMOOTH_HISTORY; ++h)
            uniform = uniform && same(state.gain_history[h][m], g.gain[m]) && same(state.noise_history[h][m], g.noise[m]);
        if (uniform) continue;
        const PFloat w0 = pf_from_int(SBR_SMOOTH_FILTER[0], -31);
        PFloat noise = pf_mul_pos(g.noise[m], w0), gain = pf_mul_pos(g.gain[m], w0);
        for (int h = 0; h < SBR_SMOOTH_HISTORY; ++h) {
            const PFloat w = pf_from_int(SBR_SMOOTH_FILTER[SBR_SMOOTH_HISTORY - h], -31);
            const bool old = h + j < SBR_SMOOTH_HISTORY;
            gain = pf_add_pos(gain, pf_mul_pos(old ? state.gain_history[h + j][m] : g.gain[m], w));
            noise = pf_add_pos(noise, pf_mul_pos(old ? state.noise_history[h + j][m] : g.noise[m], w));
        }
        lv.gain[m] = multiplier_of(gain);
        lv.noise[m] = noise_multiplier(noise, pf_is_zero(g.sine[m]));
    }
}

}  // namespace

void sbr_adjust_high_band(SbrChannelState &state, const SbrHeader &header, const SbrBandTables &tables,
                          const SbrChannelData &data, CpuPath path) {
    const SbrAdjustKernels &kernels = sbr_adjust_kernels_for(path);
    const SbrGrid &grid = data.grid;
    const int32_t kx = tables.kx, m_count = clamp32(tables.m, 0, SBR_QMF_BANDS - kx);
    const int32_t envelopes = bounded(grid.num_envelopes, SBR_MAX_ENVELOPES);
    const int32_t n_high = bounded(tables.n_high, SBR_QMF_BANDS), n_low = bounded(tables.n_low, SBR_QMF_BANDS);
    const int32_t noise_bands = bounded(tables.n_noise, SBR_MAX_NOISE_BANDS);
    const int32_t limiter_bands = bounded(tables.n_limiter, SBR_QMF_BANDS);
    const int32_t l_a = grid.transient_envelope;
    PFloat limiter_gain = pf_from_int(100000);
    if (header.limiter_gains < 3) limiter_gain = pf_from_int(SBR_LIMITER_GAIN[header.limiter_gains], -29);

    uint8_t noise_band[SBR_QMF_BANDS];  // per band m, its noise band (noise_bands for none)
    for (int m = 0; m < m_count; ++m) noise_band[m] = static_cast<uint8_t>(band_of(tables.f_noise, noise_bands, m + kx));

    uint8_t sine_index_mapped[SBR_QMF_BANDS];
    EnvelopeGains g;
    PFloat e_orig[SBR_QMF_BANDS], e_curr[SBR_QMF_BANDS], q_mapped[SBR_QMF_BANDS];
    uint8_t s_mapped[SBR_QMF_BANDS];
    SlotLevels steady, smoothed;
    SbrSlotLevels steady_plain, smoothed_plain;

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
        for (int m = 0; m < m_count; ++m) {
            e_orig[m] = PF_ZERO;
            q_mapped[m] = PF_ZERO;
            s_mapped[m] = 0;
        }
        if (data.add_harmonic_flag)
            for (int i = 0; i < n_high; ++i) {
                const int32_t mid = ((tables.f_high[i] + tables.f_high[i + 1]) >> 1) - kx;
                if (mid < 0 || mid >= m_count || !data.add_harmonic[i]) continue;
                if (l_a < 0 || l >= l_a || state.sine_mapped[mid]) sine_index_mapped[mid] = 1;
            }

        estimate_energies(state, f, n, kx, m_count, s0, s1, header.interpol_freq != 0, kernels, e_curr);
        for (int i = 0; i < n; ++i) {
            // the band's QMF bands, held to the high band (tables never lead outside it)
            const int32_t k0 = clamp32(f[i], kx, kx + m_count), k1 = clamp32(f[i + 1], k0, kx + m_count);
            uint8_t any_sine = 0;
            if (data.add_harmonic_flag)
                for (int k = k0; k < k1; ++k) any_sine |= sine_index_mapped[k - kx];
            for (int k = k0; k < k1; ++k) {
                const int32_t m = k - kx;
                e_orig[m] = state.energy[l][i];
                s_mapped[m] = any_sine;
                const int32_t j = noise_band[m];
                q_mapped[m] = j < noise_bands ? state.noise[q_env][j] : PF_ZERO;
            }
        }
        band_gains(e_orig, e_curr, q_mapped, s_mapped, sine_index_mapped, m_count, transient, g);

        for (int j = 0; j < limiter_bands; ++j) {
            const int32_t m0 = clamp32(tables.f_limiter[j] - kx, 0, m_count);
            const int32_t m1 = clamp32(tables.f_limiter[j + 1] - kx, m0, m_count);
            limit_and_boost(e_orig, e_curr, m0, m1, limiter_gain, transient, g);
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
        for (int m = 0; m < m_count; ++m) {
            steady.gain[m] = multiplier_of(g.gain[m]);
            steady.noise[m] = noise_multiplier(g.noise[m], pf_is_zero(g.sine[m]) && !transient);
            steady.sine[m] = pf_to_fixed(g.sine[m], SAMPLE_SCALE_BITS);
        }
        steady.plain = levels_plain(steady, m_count);
        if (steady.plain) kernel_levels(steady, m_count, steady_plain);
        const int32_t slots = s1 - s0, smoothed_slots = smooth ? min32(slots, SBR_SMOOTH_HISTORY) : 0;
        for (int j = 0; j < slots; ++j) {
            const SlotLevels *lv = &steady;
            const SbrSlotLevels *plain = &steady_plain;
            if (j < smoothed_slots) {
                smoothed = steady;
                smoothed_levels(state, g, m_count, j, smoothed);
                smoothed.plain = levels_plain(smoothed, m_count);
                if (smoothed.plain) kernel_levels(smoothed, m_count, smoothed_plain);
                lv = &smoothed;
                plain = &smoothed_plain;
            }
            adjust_slot(&state.y[0][0][0] + (s0 + j) * SBR_HIGH_ROW + 2 * kx, *lv, *plain, kx, m_count, state.noise_index, state.sine_index, kernels);
            state.noise_index = (state.noise_index + m_count) & (SBR_NOISE_TABLE_SIZE - 1);
            state.sine_index = (state.sine_index + 1) & 3;
        }
        push_history(state, g, m_count, slots);
        if (l == envelopes - 1) std::memcpy(state.sine_mapped, sine_index_mapped, sizeof(state.sine_mapped));
    }
    state.last_transient = l_a >= 0 && l_a == envelopes;
}

}  // namespace vedover
