// Program configuration element and the map that binds elements to channel slots 0 and 1.
#pragma once

#include "common/decoder_state.h"

namespace vedover {

// Read, and applied or ignored; refused with the message in the reader's error record. The first
// program a stream carries is the one decoded (history.selected_pce_tag).
Status read_program_config(DecoderState &state, ProgramConfig &pce);
// Reads one list whose count is set; returns the channels it declares.
int32_t read_element_list(BitReader &reader, ElementList &list, int with_pair_bit);
// Applies a program to the stream: its profile and rate, and its map.
Status build_map_from_pce(DecoderState &state, ChannelMap &map, const ProgramConfig &pce);
// position: 'f', 's', 'b', 'l', or 0 for a look-up.
Status assign_element(int32_t is_cpe, int32_t tag, char position, ChannelMap &map,
                       int32_t &channel, ErrorState &error);
// Channel of a frame's element, or negative when it cannot be placed.
int32_t assign_frame_element(int32_t element_id, int32_t tag, ChannelMap &map, ErrorState &error);
int32_t find_channel(const ChannelMap &map, int32_t is_cpe, int32_t tag);
void reset_channel_map(ChannelMap &map);
// save: keep the map's layout in `saved`; else compare with it ("Channel configuration
// inconsistency", fatal, when it differs).
void check_channel_config(const ChannelMap &map, SavedChannel saved[MAX_CHANNELS], int32_t save,
                          ErrorState &error);

}  // namespace vedover
