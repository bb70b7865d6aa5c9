// SPDX-License-Identifier: BSD-2-Clause
// The complex QMF banks of one channel for one frame: the 32-band analysis of the core
// output into the low band, and the 64-band synthesis of low and high band at twice the rate.
#pragma once

#include <cstdint>

#include "common/sbr_state.h"
#include "sbr/sbr_kernels.h"

namespace vedover {

// The frame's 1024 core samples (Q15) into x_low slots 8..39, after the last frame's slots
// 32..39 have moved to 0..7; the bands from `bands` on are left zero (nothing reads them).
void sbr_analysis(SbrChannelState &state, const int32_t *core, int32_t bands, const SbrKernels &kernels);

// 2048 samples (Q15) from the low band below kx (x_low, slot l + 2) and the adjusted high band
// from kx to kx + m (y, slot l + 2), for the frame's 32 slots l.
void sbr_synthesis(SbrChannelState &state, int32_t kx, int32_t m, int32_t *out,
                   const SbrKernels &kernels);

// The synthesis of SBR_SYNTHESIS_BATCH slots from `first` on (a multiple of the batch) into
// the bank's values v (SbrChannelState::synthesis_v) and 64 samples each at out: bands
// [slot][64][2] holds each slot's subband samples, zero above the last band in use. Between
// frames v holds the newest slot first; within the frame it is a ring, and the batch that
// ends the frame's SBR_SLOTS slots turns it back.
void sbr_synthesis_batch(int32_t *v, int32_t first, const int32_t *bands, int32_t *out, const SbrKernels &kernels);

}  // namespace vedover
