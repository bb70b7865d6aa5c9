// SPDX-License-Identifier: BSD-2-Clause
// Mid/side and intensity stereo of a channel pair, in place on the spectra, through the
// stream's kernel record.
#pragma once

#include "common/decoder_state.h"
#include "stereo/stereo_kernels.h"

namespace vedover {

void prepare_ms_mask(const WindowInfo &layout, const WindowGroups &groups,
                     uint8_t ms_used[MAX_BANDS], uint8_t second_band_codebook[MAX_BANDS]);
// M/S is never applied to a noise band: clears the flag of every group and band that is noise
// in either channel (a set flag there has already made the pair share its noise).
void exclude_noise_bands(uint8_t ms_used[MAX_BANDS], const uint8_t first_band_codebook[MAX_BANDS],
                         const uint8_t second_band_codebook[MAX_BANDS]);
void apply_ms(const WindowInfo &layout, const WindowGroups &groups,
              const uint8_t ms_used[MAX_BANDS], int32_t *second, int32_t *first, const StereoKernels &kernels);
void apply_intensity(const ChannelMap &map, const WindowInfo &layout, int c,
                     const WindowGroups &groups, const uint8_t band_codebook[MAX_BANDS],
                     const int16_t scale_factors[MAX_BANDS],
                     int32_t spectrum[MAX_CHANNELS][FRAME_LENGTH], const StereoKernels &kernels);

}  // namespace vedover
