// SPDX-License-Identifier: BSD-2-Clause
// Program configuration element and the map that binds elements to channel slots.
#pragma once

#include "common/decoder_state.h"

namespace vedover {

// Read, and applied or ignored; refused with the message in the reader's error record. The first
// program a stream carries is the one decoded (history.selected_pce_tag).
Status read_program_config(DecoderState &state, ProgramConfig &pce);
// Reads one list whose count is set; returns the channels it declares.
int32_t read_element_list(BitReader &reader, ElementList &list, int with_pair_bit);
// Applies a program to the stream: its profile and rate, and its map. A stream opened for
// more channels takes a program that needs them as its multichannel layout.
Status build_map_from_pce(DecoderState &state, ChannelMap &map, const ProgramConfig &pce);
// The multichannel layout of channel configuration 3 to 7 (configuration_layout), with
// elements of any tag; fails for more channels than a context holds.
Status build_configuration_layout(ChannelMap &map, int32_t configuration);
// position: 'f', 's', 'b', 'l', or 0 for a look-up.
Status assign_element(int32_t is_cpe, int32_t tag, char position, ChannelMap &map,
                       int32_t &channel, ErrorState &error);
// Channel of a frame's element, or negative when it cannot be placed. A multichannel
// layout takes the element into the first free slot of its kind and tag.
int32_t assign_frame_element(int32_t element_id, int32_t tag, ChannelMap &map, ErrorState &error);
int32_t find_channel(const ChannelMap &map, int32_t is_cpe, int32_t tag);
void reset_channel_map(ChannelMap &map);
// save: keep the map's layout in `saved`; else compare with it ("Channel configuration
// inconsistency", fatal, when it differs). A multichannel layout must be filled.
void check_channel_config(const ChannelMap &map, SavedChannel saved[MAX_CHANNELS], int32_t save,
                          ErrorState &error);

}  // namespace vedover
