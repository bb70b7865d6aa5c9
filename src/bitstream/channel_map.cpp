// Program configuration element, and the binding of elements to the two channel slots.
#include "bitstream/channel_map.h"

#include "bitstream/bit_reader.h"
#include "common/arith.h"
#include "common/messages.h"

namespace vedover {

namespace {

constexpr int32_t LIST_CAPACITY = 16;

void read_mixdowns(BitReader &reader, ProgramConfig &pce) {
    pce.mono_mixdown_present = read_field(reader, 1);
    pce.mono_mixdown_element_number = pce.mono_mixdown_present ? read_field(reader, 4) : 0;
    pce.stereo_mixdown_present = read_field(reader, 1);
    pce.stereo_mixdown_element_number = pce.stereo_mixdown_present ? read_field(reader, 4) : 0;
    pce.matrix_mixdown_idx_present = read_field(reader, 1);
    pce.matrix_mixdown_idx = 0;
    pce.pseudo_surround_enable = 0;
    if (pce.matrix_mixdown_idx_present) {
        pce.matrix_mixdown_idx = read_field(reader, 2);
        pce.pseudo_surround_enable = read_field(reader, 1);
    }
}

// The lists follow the counts; only front, side, back and LFE carry output channels.
int32_t read_lists(BitReader &reader, ProgramConfig &pce) {
    int32_t channels = read_element_list(reader, pce.front, 1);
    channels += read_element_list(reader, pce.side, 1);
    channels += read_element_list(reader, pce.back, 1);
    channels += read_element_list(reader, pce.lfe, 0);
    read_element_list(reader, pce.assoc_data, 0);
    read_element_list(reader, pce.coupling, 1);
    return channels;
}

void read_comment(BitReader &reader, ProgramConfig &pce) {
    // 8-bit length: at most 255 bytes and the terminating zero fit the 256
    const int32_t length = read_field(reader, 8);
    for (int32_t i = 0; i < length; ++i) pce.comment[i] = static_cast<char>(read_field(reader, 8));
    pce.comment[length] = '\0';
}

Status place_list(const ElementList &list, char position, ChannelMap &map, ErrorState &error) {
    for (int32_t i = 0; i < bounded(list.count, LIST_CAPACITY); ++i) {
        int32_t channel = -1;
        if (assign_element(list.is_cpe[i], list.tag[i], position, map, channel, error) != STATUS_OK)
            return STATUS_FAILED;
    }
    return STATUS_OK;
}

Status refuse_mixdowns(const ProgramConfig &pce, ErrorState &error) {
    if (pce.mono_mixdown_present == 1) {
        report_error(error, msg::MONO_MIXDOWN);
    } else if (pce.stereo_mixdown_present == 1) {
        report_error(error, msg::STEREO_MIXDOWN);
    } else if (pce.matrix_mixdown_idx_present == 1) {
        report_error(error, msg::MATRIX_MIXDOWN);
    } else {
        return STATUS_OK;
    }
    return STATUS_FAILED;
}

void set_single(ChannelInfo &info, int32_t tag) {
    // first_of_pair and partner mean nothing outside a pair and are left as they were
    info.in_use = 1;
    info.element_tag = tag;
    info.in_pair = 0;
}

void set_paired(ChannelInfo &info, int32_t tag, int32_t first_of_pair, int32_t partner) {
    info.in_use = 1;
    info.element_tag = tag;
    info.in_pair = 1;
    info.first_of_pair = first_of_pair;
    info.partner = partner;
}

Status look_up(int32_t is_cpe, int32_t tag, ChannelMap &map, int32_t &channel) {
    const int32_t c = find_channel(map, is_cpe, tag);
    if (c < 0 || (is_cpe && c + 1 >= MAX_CHANNELS)) return STATUS_FAILED;
    channel = c;
    return STATUS_OK;
}

Status place_front(int32_t is_cpe, int32_t tag, ChannelMap &map, int32_t &channel,
                    ErrorState &error) {
    const int32_t c = map.channel_count;
    if (c < 0 || c + 1 + is_cpe > MAX_CHANNELS) {
        report_error(error, msg::FRONT_CHANNEL);
        return STATUS_FAILED;
    }
    map.channel_count = c + 1 + is_cpe;
    if (is_cpe) {
        set_paired(map.channels[c], tag, 1, c + 1);
        set_paired(map.channels[c + 1], tag, 0, c);
    } else {
        set_single(map.channels[c], tag);
    }
    channel = c;
    return STATUS_OK;
}

}  // namespace

Status read_program_config(DecoderState &state, ProgramConfig &pce) {
    BitReader &reader = state.frame.reader;
    const int32_t tag = read_field(reader, 4);
    pce.profile = read_field(reader, 2);
    pce.sample_rate_index = read_field(reader, 4);
    pce.front.count = read_field(reader, 4);
    pce.side.count = read_field(reader, 4);
    pce.back.count = read_field(reader, 4);
    pce.lfe.count = read_field(reader, 2);
    pce.assoc_data.count = read_field(reader, 3);
    pce.coupling.count = read_field(reader, 4);
    read_mixdowns(reader, pce);
    pce.channel_count = read_lists(reader, pce);
    byte_align(reader);
    read_comment(reader, pce);

    // the first program seen in the stream is the one decoded; others are skipped
    int32_t &selected = state.history.selected_pce_tag;
    if (selected < 0) selected = tag;
    else if (tag != selected) return STATUS_OK;
    ChannelMap &map = state.history.channel_map;
    if (build_map_from_pce(state, map, pce) != STATUS_OK) return STATUS_FAILED;
    map.no_pce = 0;
    return STATUS_OK;
}

int32_t read_element_list(BitReader &reader, ElementList &list, int with_pair_bit) {
    int32_t channels = 0;
    for (int32_t i = 0; i < bounded(list.count, LIST_CAPACITY); ++i) {
        list.is_cpe[i] = with_pair_bit ? read_field(reader, 1) : 0;
        list.tag[i] = read_field(reader, 4);
        channels += list.is_cpe[i] ? 2 : 1;
    }
    return channels;
}

Status build_map_from_pce(DecoderState &state, ChannelMap &map, const ProgramConfig &pce) {
    ErrorState &error = state.frame.reader.error;
    map.channel_count = 0;
    state.config.profile = pce.profile;
    state.config.sample_rate_index = pce.sample_rate_index;
    if (place_list(pce.front, 'f', map, error) != STATUS_OK || place_list(pce.side, 's', map, error) != STATUS_OK ||
        place_list(pce.back, 'b', map, error) != STATUS_OK || place_list(pce.lfe, 'l', map, error) != STATUS_OK)
        return STATUS_FAILED;
    if (refuse_mixdowns(pce, error) != STATUS_OK) return STATUS_FAILED;
    check_channel_config(map, state.history.saved_channels, 1, error);
    return STATUS_OK;
}

Status assign_element(int32_t is_cpe, int32_t tag, char position, ChannelMap &map,
                       int32_t &channel, ErrorState &error) {
    const int32_t pair = is_cpe ? 1 : 0;
    channel = -1;
    switch (position) {
    case 0: return look_up(pair, tag, map, channel);
    case 'f': return place_front(pair, tag, map, channel, error);
    // this decoder has only the two front slots
    case 's': report_error(error, msg::SIDE_CHANNEL); return STATUS_FAILED;
    case 'b': report_error(error, msg::BACK_CHANNEL); return STATUS_FAILED;
    case 'l': report_error(error, msg::LFE_CHANNEL); return STATUS_FAILED;
    default: return STATUS_FAILED;
    }
}

int32_t assign_frame_element(int32_t element_id, int32_t tag, ChannelMap &map, ErrorState &error) {
    const int32_t is_cpe = element_id == ID_CPE ? 1 : 0;
    int32_t channel = -1;
    int32_t refused = 1;
    if (map.no_pce == 0) {
        refused = assign_element(is_cpe, tag, 0, map, channel, error);
    } else if (element_id == ID_LFE) {
        refused = assign_element(0, tag, 'l', map, channel, error);
    } else if (element_id == ID_SCE || element_id == ID_CPE) {
        char position = 'f';
        if (map.channel_count >= MAX_CHANNELS) {
            // a third element: only a repeat of one already placed can still be decoded
            report_fatal(error, msg::EXTRA_CHANNEL);
            position = 0;
        }
        refused = assign_element(is_cpe, tag, position, map, channel, error);
    }
    return refused ? -1 : channel;
}

int32_t find_channel(const ChannelMap &map, int32_t is_cpe, int32_t tag) {
    for (int32_t c = 0; c < bounded(map.channel_count, MAX_CHANNELS); ++c) {
        const ChannelInfo &info = map.channels[c];
        if (info.in_use && info.in_pair == is_cpe && info.element_tag == tag) return c;
    }
    return -1;
}

void reset_channel_map(ChannelMap &map) {
    if (map.no_pce != 1) return;
    map.channel_count = 0;
    for (ChannelInfo &info : map.channels) {
        info.in_use = 0;
        info.in_pair = 0;
        info.first_of_pair = 0;
        info.partner = 0;
    }
}

void check_channel_config(const ChannelMap &map, SavedChannel saved_channels[MAX_CHANNELS],
                          int32_t save, ErrorState &error) {
    const int32_t count = bounded(map.channel_count, MAX_CHANNELS);
    bool differs = false;
    for (int32_t c = 0; c < count; ++c) {
        const ChannelInfo &info = map.channels[c];
        SavedChannel &saved = saved_channels[c];
        if (save) {
            saved = {info.in_use, info.in_pair, info.first_of_pair, info.partner};
            continue;
        }
        if (info.in_use != saved.in_use) differs = true;
        else if (saved.in_use && (info.in_pair != saved.in_pair ||
                                  info.first_of_pair != saved.first_of_pair ||
                                  info.partner != saved.partner))
            differs = true;
    }
    if (differs) report_fatal(error, msg::INCONSISTENT_CHANNELS);
}

}  // namespace vedover
