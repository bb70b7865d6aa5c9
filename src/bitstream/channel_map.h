// Program configuration element and the map that binds elements to channel slots 0 and 1.
#pragma once

#include "common/decoder_state.h"

namespace vedover {

// Process-wide: the program tag in use (negative: none) and the configuration saved
// by the consistency check.
extern int32_t selected_pce_tag;
struct SavedChannel {
    int32_t in_use, in_pair, first_of_pair, partner;
};
extern SavedChannel saved_channels[MAX_CHANNELS];

// Open calls this before reading a header: no program selected, nothing saved.
void reset_program_selection();

// 0: read (applied or ignored); 1: refused, message in ErrorText.
int32_t read_program_config(DecoderState &state, ProgramConfig &pce);
// Reads one list whose count is set; returns the channels it declares.
int32_t read_element_list(BitReader &reader, ElementList &list, int with_pair_bit);
int32_t build_map_from_pce(DecoderState &state, ChannelMap &map, const ProgramConfig &pce);
// position: 'f', 's', 'b', 'l', or 0 for a look-up. 0 success, 1 refused.
int32_t assign_element(int32_t is_cpe, int32_t tag, char position, int32_t common_window,
                       ChannelMap &map, int32_t &channel);
// Channel of a frame's element, or negative when it cannot be placed.
int32_t assign_frame_element(int32_t element_id, int32_t tag, int32_t common_window,
                             ChannelMap &map);
int32_t find_channel(const ChannelMap &map, int32_t is_cpe, int32_t tag);
void reset_channel_map(ChannelMap &map);
void check_channel_config(ChannelMap &map, int32_t save);

}  // namespace vedover
