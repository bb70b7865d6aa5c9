// SPDX-License-Identifier: BSD-2-Clause
// Spectral data of one channel stream: Huffman values, pulses, short-block reordering,
// inverse quantisation and scale factors, into the channel's spectrum row.
#pragma once

#include "common/decoder_state.h"

namespace vedover {

inline constexpr int32_t MAX_QUANT = 8191;

// The power of two that carries a dequantised value into the coefficient scale: 2^5 in a long
// block, 2^8 in a short one (both 2/N times 2^15 with the transform's N).
constexpr int32_t coefficient_shift(const WindowInfo &layout) { return layout.is_long ? 5 : 8; }

void decode_spectral_data(DecoderState &state, const WindowInfo &ics_layout,
                             int32_t num_sections, const Section *sections,
                             const int16_t *scale_factors, const PulseInfo &pulse,
                             int32_t *spectrum);
void apply_pulses(int32_t quant[FRAME_LENGTH], const PulseInfo &info, const WindowInfo &layout);
void deinterleave_short(const int32_t *source, int32_t *target, int32_t num_groups,
                        const int16_t *group_length, int32_t bands, const int16_t *short_band_width);
int32_t inverse_quantize(int32_t q);

}  // namespace vedover
