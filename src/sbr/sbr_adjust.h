// SPDX-License-Identifier: BSD-2-Clause
// Dequantisation of a frame's envelopes and noise floors, and the HF adjustment of one
// channel: gains from the coded and the generated energy, with limiter and boost, smoothed
// over time, the noise floor and the inserted sinusoids, applied to X_high in place.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/sbr_state.h"

namespace vedover {

// state.energy and state.noise from the frame's quantised values. pair: the other channel's
// data when the pair is coupled (the level is the first channel's, the balance the second's;
// channel_in_pair says which one this is), else null.
void sbr_dequantize(SbrChannelState &state, const SbrBandTables &tables, const SbrChannelData &data,
                    const SbrChannelData *pair, int32_t channel_in_pair);

// Adjusts the y slots the frame's envelopes cover (2 t_E(0) + 2 .. 2 t_E(L_E) + 2), which hold
// X_high, into Y, and carries the adjustment's state on; path chooses the kernels.
void sbr_adjust_high_band(SbrChannelState &state, const SbrHeader &header, const SbrBandTables &tables,
                          const SbrChannelData &data, CpuPath path);

}  // namespace vedover
