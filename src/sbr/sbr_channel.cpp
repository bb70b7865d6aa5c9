// SPDX-License-Identifier: BSD-2-Clause
// The replication of one channel's high band for one frame: analysis of the core into the
// low band, HF generation into the high band, HF adjustment, synthesis at twice the rate.
#include "sbr/sbr_channel.h"

#include <cstring>

#include "common/arith.h"
#include "sbr/sbr_adjust.h"
#include "sbr/sbr_conceal.h"
#include "sbr/sbr_hf_generate.h"
#include "sbr/sbr_kernels.h"
#include "sbr/sbr_qmf.h"

namespace vedover {

namespace {

// The slots past the frame move to its start; the rest is empty until generated. Only the
// bands [kx, kx + m) of the tables in use are ever written (the patches and the adjustment
// stay within them), and the state's kx and m change to a frame's tables only after this. So
// the slots cleared here hold nothing outside the last tables' bands: below kx nothing was
// written, and above them the clear of the frame that took those tables left zeros.
void advance_high_band(SbrChannelState &state) {
    constexpr int carried = SBR_HIGH_SLOTS - SBR_SLOTS;
    std::memmove(state.y[0], state.y[SBR_SLOTS], sizeof(state.y[0]) * carried);
    const int32_t kx = clamp32(state.kx, 0, SBR_QMF_BANDS), end = clamp32(state.kx + state.m, kx, SBR_QMF_BANDS);
    for (int s = carried; s < SBR_HIGH_SLOTS; ++s) std::memset(state.y[s][kx], 0, sizeof(state.y[s][0]) * (end - kx));
}

// The slots the next frame keeps of the low band hold only the bands below this frame's kx:
// where the next frame's tables start higher, its prediction and its low band see nothing
// above the old crossover in them (as the float reference has it).
void keep_low_band_only(SbrChannelState &state, int32_t kx) {
    kx = clamp32(kx, 0, SBR_ANALYSIS_BANDS);
    for (int s = SBR_SLOTS; s < SBR_LOW_SLOTS; ++s)
        std::memset(state.x_low[s][kx], 0, sizeof(int32_t) * 2 * (SBR_ANALYSIS_BANDS - kx));
}

bool tables_usable(const SbrBandTables &t) {
    return t.valid && t.kx <= SBR_ANALYSIS_BANDS && t.m > 0 && t.kx + t.m <= SBR_QMF_BANDS &&
           t.n_high > 0 && t.n_low > 0 && t.n_noise > 0 && t.n_noise <= SBR_MAX_NOISE_BANDS &&
           t.n_limiter > 0;
}

bool grid_usable(const SbrGrid &g) {
    if (g.num_envelopes < 1 || g.num_envelopes > SBR_MAX_ENVELOPES) return false;
    if (g.num_noise_envelopes < 1 || g.num_noise_envelopes > SBR_MAX_NOISE_ENVELOPES) return false;
    for (int l = 0; l < g.num_envelopes; ++l)
        if (g.borders[l] >= g.borders[l + 1]) return false;
    return 2 * g.borders[g.num_envelopes] + SBR_HF_ADJ_DELAY <= SBR_HIGH_SLOTS;
}

}  // namespace

SbrBandsOut replicate_channel_bands(SbrChannelState &state, const SbrHeader &header, const SbrBandTables &tables,
                                    const SbrChannelData *data, const SbrChannelData *pair, int32_t channel_in_pair,
                                    const int32_t *core, CpuPath path) {
    const SbrKernels &kernels = sbr_kernels_for(path);
    const bool usable = tables_usable(tables);
    sbr_analysis(state, core, usable ? tables.kx : SBR_ANALYSIS_BANDS, kernels);
    advance_high_band(state);
    if (!usable) return SbrBandsOut{tables.valid ? tables.kx : SBR_ANALYSIS_BANDS, 0};
    if (state.kx != tables.kx || state.m != tables.m || (data && data->reset)) {
        // new band tables: the history of gains and sinusoids belongs to the old ones
        state.kx = tables.kx;
        state.m = tables.m;
        state.history_valid = 0;
        std::memset(state.sine_mapped, 0, sizeof(state.sine_mapped));
    }

    SbrChannelData &concealed = state.concealed;
    const SbrChannelData *use = data, *use_pair = pair;
    if (data && grid_usable(data->grid)) {
        state.last_data = *data;
        state.last_data_coupled = pair != nullptr;
        if (pair) state.last_pair = *pair;
        state.have_data = 1;
        state.concealed_run = 0;
    } else if (state.have_data) {
        if (state.concealed_run < UINT8_MAX) state.concealed_run += 1;
        sbr_conceal_data(state.last_data, state.last_border, concealed);
        use = sbr_conceal_faded_out(state.concealed_run) ? nullptr : &concealed;
        use_pair = nullptr;
    } else {
        use = nullptr;
    }
    if (!use) return SbrBandsOut{tables.kx, 0};
    SbrChannelData &concealed_pair = state.concealed_pair;
    if (use == &concealed && state.last_data_coupled) {
        // a coupled pair's channels are concealed from their own last level and balance
        sbr_conceal_data(state.last_pair, state.last_border, concealed_pair);
        use_pair = &concealed_pair;
    }
    if (use == &concealed)
        sbr_conceal_fade(state.last_data_coupled && channel_in_pair == 1 ? concealed_pair : concealed, state.concealed_run);

    const SbrGrid &grid = use->grid;
    sbr_update_chirp(state, tables, use->invf_mode);
    sbr_generate_high_band(state, tables, 2 * grid.borders[0], 2 * grid.borders[grid.num_envelopes], path);
    sbr_dequantize(state, tables, *use, use_pair, channel_in_pair);
    sbr_adjust_high_band(state, header, tables, *use, path);
    state.last_border = grid.borders[grid.num_envelopes];
    state.started = 1;
    // (the synthesis reads no band of the low band at or above kx)
    keep_low_band_only(state, tables.kx);
    return SbrBandsOut{tables.kx, tables.m};
}

void replicate_channel(SbrChannelState &state, const SbrHeader &header, const SbrBandTables &tables,
                       const SbrChannelData *data, const SbrChannelData *pair, int32_t channel_in_pair,
                       const int32_t *core, int32_t *out, CpuPath path) {
    const SbrBandsOut bands = replicate_channel_bands(state, header, tables, data, pair, channel_in_pair, core, path);
    sbr_synthesis(state, bands.kx, bands.m, out, sbr_kernels_for(path));
}

}  // namespace vedover
