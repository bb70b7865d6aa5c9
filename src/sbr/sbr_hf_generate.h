// SPDX-License-Identifier: BSD-2-Clause
// HF generation of one channel for one frame: the chirp factors from the inverse-filtering
// levels, second-order linear prediction of each low band from its covariance, and the
// patches that copy the predicted-and-whitened low band up into the high band.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/sbr_state.h"

namespace vedover {

// New chirp factors (Q31) of the frame's noise bands from its levels and the last frame's.
void sbr_update_chirp(SbrChannelState &state, const SbrBandTables &tables, const uint8_t *invf_mode);

// alpha0 and alpha1 of low band p (Q29, (re, im)) from the covariance of x_low; zero where the
// prediction is unstable or the band is silent.
void sbr_predict_band(const SbrChannelState &state, int32_t p, int32_t alpha0[2], int32_t alpha1[2]);

// X_high in y slots [first + 2, end + 2) for the bands kx..kx + m - 1 (slots in QMF slots of
// the frame, 0..39); path chooses the kernels.
void sbr_generate_high_band(SbrChannelState &state, const SbrBandTables &tables, int32_t first,
                            int32_t end, CpuPath path);

}  // namespace vedover
