// SPDX-License-Identifier: BSD-2-Clause
// Concealment of a frame without usable SBR data.
#include "sbr/sbr_conceal.h"

#include <cstring>

#include "common/arith.h"

namespace vedover {

void sbr_conceal_data(const SbrChannelData &last, int32_t last_border, SbrChannelData &out) {
    out = last;
    const SbrGrid &g = last.grid;
    const int32_t last_env = bounded(g.num_envelopes, SBR_MAX_ENVELOPES) - 1;
    const int32_t last_noise = bounded(g.num_noise_envelopes, SBR_MAX_NOISE_ENVELOPES) - 1;
    const int32_t start = clamp32(last_border - SBR_TIME_SLOTS, 0, SBR_TIME_SLOTS - 1);
    out.grid.frame_class = SBR_FIXFIX;
    out.grid.num_envelopes = 1;
    out.grid.num_noise_envelopes = 1;
    out.grid.borders[0] = static_cast<uint8_t>(start);
    out.grid.borders[1] = SBR_TIME_SLOTS;
    out.grid.noise_borders[0] = static_cast<uint8_t>(start);
    out.grid.noise_borders[1] = SBR_TIME_SLOTS;
    out.grid.freq_res[0] = last_env >= 0 ? g.freq_res[last_env] : 1;
    out.grid.transient_envelope = -1;
    if (last_env >= 0) std::memcpy(out.envelope[0], last.envelope[last_env], sizeof(out.envelope[0]));
    if (last_noise >= 0) std::memcpy(out.noise[0], last.noise[last_noise], sizeof(out.noise[0]));
}

bool sbr_conceal_faded_out(int32_t run) { return run > SBR_CONCEAL_HOLD_FRAMES + SBR_CONCEAL_FADE_FRAMES; }

void sbr_conceal_fade(SbrChannelData &level, int32_t run) {
    const int32_t fades = clamp32(run - SBR_CONCEAL_HOLD_FRAMES, 0, SBR_CONCEAL_FADE_FRAMES);
    if (fades == 0) return;
    // an envelope value is a step of 1.5 dB (amp_res 0) or 3 dB of energy: 6 dB is 4 or 2 steps;
    // the noise floor and the sinusoids follow the envelope's energy
    const int32_t drop = fades * (level.amp_res ? 2 : 4);
    const int32_t envelopes = bounded(level.grid.num_envelopes, SBR_MAX_ENVELOPES);
    for (int32_t l = 0; l < envelopes; ++l)
        for (int16_t &e : level.envelope[l]) e = static_cast<int16_t>(e - drop);
}

}  // namespace vedover
