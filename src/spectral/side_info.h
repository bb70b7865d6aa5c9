// SPDX-License-Identifier: BSD-2-Clause
// Channel elements (SCE, CPE, LFE) and the side information of each channel stream.
#pragma once

#include "common/decoder_state.h"

namespace vedover {

// element_id: ID_SCE, ID_CPE or ID_LFE.
Status read_channel_element(DecoderState &state, int32_t element_id);
// Reads ics_info into `ics`.
Status read_ics_info(DecoderState &state, IcsInfo &ics);
// Returns the ms_mask_present value to store (0, 1 or 2).
int32_t read_ms_mask(BitReader &reader, const WindowInfo &layout, const WindowGroups &groups,
                     int32_t max_sfb, uint8_t ms_used[MAX_BANDS]);
// Channel stream of channel c, with the ics_info its ChannelFrame::ics points at (read here
// unless the pair has a common window).
Status read_ics(DecoderState &state, WindowInfo &ics_layout, int32_t common_window, int c);
// The section list and its length; fails when it does not add up to `total` bands.
Status read_section_data(BitReader &reader, Section sections[MAX_SECTIONS], int32_t section_bits,
                         int32_t total, int32_t bands, int32_t max_sfb, int32_t &num_sections);
Status read_scale_factors(DecoderState &state, const WindowInfo &ics_layout,
                          const WindowGroups &groups, const Section *sections,
                          int32_t num_sections, int32_t global_gain,
                          int16_t scale_factors[MAX_BANDS]);
// The same from the codebook of every group and band, as the section list expands to.
Status read_scale_factors(DecoderState &state, const WindowInfo &ics_layout,
                          const WindowGroups &groups, const uint8_t codebook[MAX_BANDS],
                          int32_t global_gain, int16_t scale_factors[MAX_BANDS]);
void read_pulse_data(BitReader &reader, PulseInfo &info);
void read_tns_data(BitReader &reader, const WindowInfo &ics_layout, TnsInfo &tns);
void clear_tns_data(const WindowInfo &ics_layout, TnsInfo &tns);

}  // namespace vedover
