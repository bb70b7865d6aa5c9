// SPDX-License-Identifier: BSD-2-Clause
// Windowing and overlap-add: spectrum row in, 1024 time samples (15 fractional bits) out.
#pragma once

#include "common/decoder_state.h"
#include "filterbank/kernels.h"

namespace vedover {

// The window sequence is the stream's two-bit field (its low two bits are taken); `shape` is
// this frame's window shape, `previous_shape` the last frame's. The stream's kernels; the
// portable ones unless others are given.
void filterbank(uint8_t window_sequence, uint8_t shape, uint8_t previous_shape, int32_t *samples,
                int32_t *overlap, const FilterbankKernels &kernels = FILTERBANK_KERNELS_C);

}  // namespace vedover
