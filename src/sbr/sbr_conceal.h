// SPDX-License-Identifier: BSD-2-Clause
// The data a frame without usable SBR data replicates its high band from: the last good
// frame's, held over the whole frame, fading out over a long run of such frames.
#pragma once

#include "common/sbr_state.h"

namespace vedover {

// The last frame's data of one channel stretched over this frame: one envelope from where the
// last frame's grid ended to the frame's end, with the last envelope's and noise floor's
// values, the same inverse filtering and sinusoids, no transient.
void sbr_conceal_data(const SbrChannelData &last, int32_t last_border, SbrChannelData &out);

// A run of concealed frames: the first SBR_CONCEAL_HOLD_FRAMES keep the last good level, each
// later one is 6 dB below the one before, and after SBR_CONCEAL_FADE_FRAMES of those (48 dB)
// the high band is left out until good data comes again. The core is never touched.
inline constexpr int32_t SBR_CONCEAL_HOLD_FRAMES = 2;
inline constexpr int32_t SBR_CONCEAL_FADE_FRAMES = 8;

// Whether frame `run` of a run of concealed frames (1 for the first) has no high band left.
bool sbr_conceal_faded_out(int32_t run);

// Lowers the level of concealed data (an uncoupled channel's envelope, or the level channel
// of a coupled pair; a balance stays as it is) as frame `run` of the run takes it.
void sbr_conceal_fade(SbrChannelData &level, int32_t run);

}  // namespace vedover
