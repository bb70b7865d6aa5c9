// Windowing and overlap-add: spectrum row in, 1024 time samples (15 fractional bits) out.
#pragma once

#include "common/decoder_state.h"
#include "filterbank/kernels.h"

namespace vedover {

// Fails for a window sequence outside 0..3 ("Illegal block type" in `error`).
// shape_pair[0] is this frame's shape, [1] the previous one; [1] is updated. The stream's
// kernels; the portable ones unless others are given.
Status filterbank(uint8_t window_sequence, uint8_t shape_pair[2], int32_t *samples,
                  int32_t *overlap, ErrorState &error,
                  const FilterbankKernels &kernels = FILTERBANK_KERNELS_C);

}  // namespace vedover
