// SPDX-License-Identifier: BSD-2-Clause
// Program configuration element, and the binding of elements to channel slots: in turn as
// front channels for a stream opened the two-channel way, into the fixed places of its
// layout for a multichannel stream.
#include "bitstream/channel_map.h"

#include <utility>

#include "bitstream/bit_reader.h"
#include "bitstream/speakers.h"
#include "common/arith.h"
#include "common/messages.h"

namespace vedover {

namespace {

// Turns a program configuration element into a map of channel slots and finds the slot for each
// element of a frame. read_program_config parses the program and hands it to build_map_from_pce,
// which either appends front channels or builds a fixed layout with speakers. assign_frame_element
// then places or looks up elements in that map, reset_channel_map prepares it for reuse, and
// check_channel_config tests it against the expected layout. While a map is being built,
// channel_count is also the index of the next free slot.
constexpr int32_t LIST_CAPACITY = 16;

// A value follows its flag only when the flag is set, so nothing is read for an absent one. Absent
// values are stored as 0, because the record may still hold those of an earlier program.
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
    // The order of the calls is the order of the lists in the stream. A front single and a front
    // pair, one back pair and one LFE give 3 + 2 + 1 = 6 channels.
    int32_t channels = read_element_list(reader, pce.front, 1);
    channels += read_element_list(reader, pce.side, 1);
    channels += read_element_list(reader, pce.back, 1);
    channels += read_element_list(reader, pce.lfe, 0);
    // These two lists are read to move the reader past them; their channel counts are dropped.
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

// An empty list succeeds, which is how a two-channel program gets past its side, back and LFE
// lists; one entry in any of those makes assign_element refuse the program. Counts come from
// fields of at most 4 bits, so they stay below LIST_CAPACITY.
Status place_list(const ElementList &list, char position, ChannelMap &map, ErrorState &error) {
    for (int32_t i = 0; i < bounded(list.count, LIST_CAPACITY); ++i) {
        int32_t channel = -1;
        if (assign_element(list.is_cpe[i], list.tag[i], position, map, channel, error) != STATUS_OK)
            return STATUS_FAILED;
    }
    return STATUS_OK;
}

// Reports one mixdown even when several are present, in the order mono, stereo, matrix.
Status refuse_mixdowns(const ProgramConfig &pce, ErrorState &error) {
    if (pce.mono_mixdown_present == 1) {
        report_error(error, msg::MONO_MIXDOWN, VEDOVER_FAIL_MIXDOWN);
    } else if (pce.stereo_mixdown_present == 1) {
        report_error(error, msg::STEREO_MIXDOWN, VEDOVER_FAIL_MIXDOWN);
    } else if (pce.matrix_mixdown_idx_present == 1) {
        report_error(error, msg::MATRIX_MIXDOWN, VEDOVER_FAIL_MIXDOWN);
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

// A pair needs its second slot as well, hence the test of c + 1. On failure the caller's channel
// is left untouched.
Status look_up(int32_t is_cpe, int32_t tag, ChannelMap &map, int32_t &channel) {
    const int32_t c = find_channel(map, is_cpe, tag);
    if (c < 0 || (is_cpe && c + 1 >= MAX_CHANNELS)) return STATUS_FAILED;
    channel = c;
    return STATUS_OK;
}

Status place_front(int32_t is_cpe, int32_t tag, ChannelMap &map, int32_t &channel,
                    ErrorState &error) {
    const int32_t c = map.channel_count;
    // is_cpe is used as a number here and must be 0 or 1. With one single placed, a pair would
    // need 1 + 1 + 1 = 3 slots and is refused. The test precedes the writes, so a refusal leaves
    // the map as it was.
    if (c < 0 || c + 1 + is_cpe > STEREO_CHANNELS) {
        report_error(error, msg::FRONT_CHANNEL, VEDOVER_FAIL_CHANNELS);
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

// ---- multichannel layouts -----------------------------------------------------------------

void start_layout(ChannelMap &map) {
    // Clears every slot, including those beyond the new layout. The speaker mask has to start
    // empty too, since program_speakers is given the speakers taken so far.
    for (ChannelInfo &info : map.channels) info = ChannelInfo{0, 0, 0, 0, 0, NO_SPEAKER};
    map.channel_count = 0;
    map.multichannel = 1;
    map.speaker_mask = 0;
    map.no_pce = 0;
}

// Appends the slots of one element (tag -1: any) with their speakers; failing when they do not fit.
Status add_slots(ChannelMap &map, int32_t is_cpe, int32_t tag, const int8_t speakers[2]) {
    const int32_t c = map.channel_count;
    if (c + 1 + is_cpe > MAX_CHANNELS) return STATUS_FAILED;
    map.channel_count = c + 1 + is_cpe;
    // A slot is reserved here but not in use until place_in_layout fills it. With one single in
    // slot 0, a pair gets slots 1 and 2, each naming the other as partner, and the count becomes
    // 3; a single is its own partner.
    map.channels[c] = ChannelInfo{0, tag, is_cpe, is_cpe, is_cpe ? c + 1 : c, speakers[0]};
    map.speaker_mask |= speaker_bit(speakers[0]);
    if (!is_cpe) return STATUS_OK;
    map.channels[c + 1] = ChannelInfo{0, tag, 1, 0, c, speakers[1]};
    map.speaker_mask |= speaker_bit(speakers[1]);
    return STATUS_OK;
}

const char *unanticipated(char position) {
    switch (position) {
    case 'f': return msg::FRONT_CHANNEL;
    case 's': return msg::SIDE_CHANNEL;
    case 'b': return msg::BACK_CHANNEL;
    default: return msg::LFE_CHANNEL;
    }
}

Status place_program_list(const ElementList &list, char position, ChannelMap &map, ErrorState &error) {
    for (int32_t i = 0; i < bounded(list.count, LIST_CAPACITY); ++i) {
        const int32_t is_cpe = list.is_cpe[i] ? 1 : 0;
        int8_t speakers[2] = {NO_SPEAKER, NO_SPEAKER};
        // The mask already holds the speakers of earlier elements, so the order of elements and of
        // lists affects which speakers are given out. A failure leaves the elements placed before
        // it in the map.
        if (program_speakers(position, is_cpe, map.speaker_mask, speakers) != STATUS_OK) {
            report_error(error, unanticipated(position), VEDOVER_FAIL_CHANNELS);
            return STATUS_FAILED;
        }
        if (add_slots(map, is_cpe, list.tag[i], speakers) != STATUS_OK) {
            report_error(error, msg::MULTI_CHANNEL, VEDOVER_FAIL_CHANNELS);
            return STATUS_FAILED;
        }
    }
    return STATUS_OK;
}

// The layout of a program; its mixdown fields are left to the host. The LFE list goes
// before the side list, so that a single side element takes the LFE speaker only when no
// LFE element has it.
Status build_program_layout(DecoderState &state, ChannelMap &map, const ProgramConfig &pce) {
    ErrorState &error = state.frame.reader.error;
    start_layout(map);
    // Slots are numbered in this order, front, back, LFE, side, which differs from the order in
    // which the lists are read.
    for (const auto &[list, position] : {std::pair{&pce.front, 'f'}, {&pce.back, 'b'}, {&pce.lfe, 'l'}, {&pce.side, 's'}})
        if (place_program_list(*list, position, map, error) != STATUS_OK) return STATUS_FAILED;
    // a program in a frame cannot change the channels the stream opened with
    if (state.config.channel_mask != 0 && map.speaker_mask != state.config.channel_mask)
        report_fatal(error, msg::INCONSISTENT_CHANNELS, VEDOVER_FAIL_CHANNEL_LAYOUT);
    // A mask that differs is signalled by the abort flag in the error record, not by this status.
    return STATUS_OK;
}

// Whether a program needs more than the two front channels of a stereo decoder.
bool needs_multichannel(const ProgramConfig &pce) {
    // The channel total catches programs with front elements alone: a front single plus a front
    // pair makes 3.
    return pce.side.count > 0 || pce.back.count > 0 || pce.lfe.count > 0 || pce.channel_count > STEREO_CHANNELS;
}

// Two passes over the free slots: first one of the element's own kind (an LFE element to
// the LFE speaker, any other single elsewhere), then any single.
int32_t find_free_slot(const ChannelMap &map, int32_t element_id, int32_t tag) {
    const int32_t is_cpe = element_id == ID_CPE ? 1 : 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t c = 0; c < bounded(map.channel_count, MAX_CHANNELS); ++c) {
            const ChannelInfo &info = map.channels[c];
            // Only the first half of a pair is offered, so the caller can take c + 1 as the second
            // half.
            if (info.in_use || info.in_pair != is_cpe || (info.in_pair && !info.first_of_pair)) continue;
            // A slot with tag -1, as build_configuration_layout makes them, accepts any tag; one
            // from a program accepts just its own.
            if (info.element_tag >= 0 && info.element_tag != tag) continue;
            // With a free front single in slot 0 and the LFE slot at 3, an LFE element skips 0 and
            // takes 3. If slot 3 is already filled, the second pass gives it slot 0, provided the
            // tag fits.
            if (pass == 0 && !is_cpe && (info.speaker == SPEAKER_LFE) != (element_id == ID_LFE)) continue;
            return c;
        }
    }
    return -1;
}

int32_t place_in_layout(int32_t element_id, int32_t tag, ChannelMap &map, ErrorState &error) {
    const int32_t c = find_free_slot(map, element_id, tag);
    if (c < 0) {
        report_fatal(error, msg::EXTRA_CHANNEL, VEDOVER_FAIL_CHANNEL_LAYOUT);
        return -1;
    }
    // A filled slot is passed over by find_free_slot, so a repeated element cannot land on it
    // until reset_channel_map frees it. Both halves of a pair are marked, as check_channel_config
    // expects every slot filled.
    map.channels[c].in_use = 1;
    if (element_id == ID_CPE) map.channels[c + 1].in_use = 1;
    return c;
}

}  // namespace

Status build_configuration_layout(ChannelMap &map, int32_t configuration) {
    start_layout(map);
    const ConfigurationLayout &layout = configuration_layout(configuration);
    for (int32_t i = 0; i < layout.count; ++i) {
        const ElementPlace &place = layout.elements[i];
        // Tag -1 leaves the tags open, so elements are matched by kind and arrival, in the order
        // of the table. A failure leaves the map partly built.
        if (add_slots(map, place.element_id == ID_CPE ? 1 : 0, -1, place.speakers) != STATUS_OK) return STATUS_FAILED;
    }
    return STATUS_OK;
}

Status read_program_config(DecoderState &state, ProgramConfig &pce) {
    BitReader &reader = state.frame.reader;
    const int32_t tag = read_field(reader, 4);
    pce.profile = read_field(reader, 2);
    pce.sample_rate_index = read_field(reader, 4);
    // All counts precede the mixdown fields and the lists, and read_element_list takes its loop
    // bound from them, so they must be stored before read_lists runs.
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
    // A negative value means no program has been chosen yet. If tag 3 comes first, a later program
    // with tag 5 is still read to its end, so the reader stands after it, but the map stays as it
    // is. The choice is stored before the map is built and remains even if building fails.
    if (selected < 0) selected = tag;
    else if (tag != selected) return STATUS_OK;
    ChannelMap &map = state.history.channel_map;
    if (build_map_from_pce(state, map, pce) != STATUS_OK) return STATUS_FAILED;
    // From here on a two-channel stream has its elements looked up by tag instead of placed in
    // turn, and reset_channel_map keeps their slots bound.
    map.no_pce = 0;
    return STATUS_OK;
}

int32_t read_element_list(BitReader &reader, ElementList &list, int with_pair_bit) {
    int32_t channels = 0;
    for (int32_t i = 0; i < bounded(list.count, LIST_CAPACITY); ++i) {
        // Without the pair bit an entry is the 4-bit tag alone, and the flag is cleared so that no
        // earlier value survives in the record.
        list.is_cpe[i] = with_pair_bit ? read_field(reader, 1) : 0;
        list.tag[i] = read_field(reader, 4);
        channels += list.is_cpe[i] ? 2 : 1;
    }
    return channels;
}

Status build_map_from_pce(DecoderState &state, ChannelMap &map, const ProgramConfig &pce) {
    ErrorState &error = state.frame.reader.error;
    // Profile and rate are taken over before the channels are examined, so they change even when
    // the program is then refused.
    state.config.profile = pce.profile;
    state.config.sample_rate_index = pce.sample_rate_index;
    const bool multichannel = state.config.multichannel_open != 0;
    // Once the map is a multichannel layout it stays one: a later program that needs just two
    // channels is laid out the same way.
    if (multichannel && (map.multichannel || needs_multichannel(pce))) return build_program_layout(state, map, pce);
    // place_front appends at channel_count, so the count must return to 0 before the lists are
    // placed.
    map.channel_count = 0;
    map.multichannel = 0;
    if (place_list(pce.front, 'f', map, error) != STATUS_OK || place_list(pce.side, 's', map, error) != STATUS_OK ||
        place_list(pce.back, 'b', map, error) != STATUS_OK || place_list(pce.lfe, 'l', map, error) != STATUS_OK)
        return STATUS_FAILED;
    // a host that opened for more channels mixes down itself if it wants to
    if (!multichannel && refuse_mixdowns(pce, error) != STATUS_OK) return STATUS_FAILED;
    // Saves the new layout as the reference that later calls with save 0 compare against.
    check_channel_config(map, state.history.saved_channels, 1, error);
    return STATUS_OK;
}

Status assign_element(int32_t is_cpe, int32_t tag, char position, ChannelMap &map,
                       int32_t &channel, ErrorState &error) {
    // Reduced to 0 or 1, because place_front adds it to a slot count and find_channel compares it
    // with in_pair.
    const int32_t pair = is_cpe ? 1 : 0;
    channel = -1;
    switch (position) {
    case 0:
        // an element the program does not name
        if (look_up(pair, tag, map, channel) == STATUS_OK) return STATUS_OK;
        // Only the reason is recorded; the error text stays as it is.
        note_reason(error, VEDOVER_FAIL_CHANNEL_LAYOUT);
        return STATUS_FAILED;
    case 'f': return place_front(pair, tag, map, channel, error);
    // this decoder has only the two front slots
    case 's': report_error(error, msg::SIDE_CHANNEL, VEDOVER_FAIL_CHANNELS); return STATUS_FAILED;
    case 'b': report_error(error, msg::BACK_CHANNEL, VEDOVER_FAIL_CHANNELS); return STATUS_FAILED;
    case 'l': report_error(error, msg::LFE_CHANNEL, VEDOVER_FAIL_CHANNELS); return STATUS_FAILED;
    default: return STATUS_FAILED;
    }
}

int32_t assign_frame_element(int32_t element_id, int32_t tag, ChannelMap &map, ErrorState &error) {
    if (map.multichannel) return place_in_layout(element_id, tag, map, error);
    const int32_t is_cpe = element_id == ID_CPE ? 1 : 0;
    int32_t channel = -1;
    // Starts as refused, so without a program an element that is neither single, pair nor LFE
    // yields -1 and reports nothing.
    int32_t refused = 1;
    if (map.no_pce == 0) {
        refused = assign_element(is_cpe, tag, 0, map, channel, error);
    } else if (element_id == ID_LFE) {
        refused = assign_element(0, tag, 'l', map, channel, error);
    } else if (element_id == ID_SCE || element_id == ID_CPE) {
        // Elements are placed by arrival and their tags are not compared: two singles with the
        // same tag take slots 0 and 1.
        char position = 'f';
        if (map.channel_count >= STEREO_CHANNELS) {
            // a third element: only a repeat of one already placed can still be decoded
            report_fatal(error, msg::EXTRA_CHANNEL, VEDOVER_FAIL_CHANNEL_LAYOUT);
            // Position 0 turns the call into a look-up. With singles tagged 0 and 1 placed, a
            // third with tag 1 gets channel 1 and one with tag 2 gets -1; the frame is already
            // marked fatal in both cases.
            position = 0;
        }
        refused = assign_element(is_cpe, tag, position, map, channel, error);
    }
    return refused ? -1 : channel;
}

int32_t find_channel(const ChannelMap &map, int32_t is_cpe, int32_t tag) {
    for (int32_t c = 0; c < bounded(map.channel_count, MAX_CHANNELS); ++c) {
        const ChannelInfo &info = map.channels[c];
        // Both halves of a pair carry the same tag, so the rising scan returns the first half.
        if (info.in_use && info.in_pair == is_cpe && info.element_tag == tag) return c;
    }
    return -1;
}

void reset_channel_map(ChannelMap &map) {
    if (map.multichannel) {
        // Tags, speakers and pairing stay, so the next frame fills the same layout again.
        for (ChannelInfo &info : map.channels) info.in_use = 0;
        return;
    }
    // Slots bound by a program are kept. Without one they are dropped, and place_front starts
    // again at slot 0; old tags may remain, as find_channel ignores slots not in use.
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
    if (map.multichannel) {
        // a fixed layout: every frame fills all of its slots
        for (int32_t c = 0; c < count; ++c) differs = differs || map.channels[c].in_use == 0;
        if (differs) report_fatal(error, msg::INCONSISTENT_CHANNELS, VEDOVER_FAIL_CHANNEL_LAYOUT);
        return;
    }
    for (int32_t c = 0; c < count; ++c) {
        const ChannelInfo &info = map.channels[c];
        SavedChannel &saved = saved_channels[c];
        // Saving overwrites the reference and cannot report a difference.
        if (save) {
            saved = {info.in_use, info.in_pair, info.first_of_pair, info.partner};
            continue;
        }
        // Slots unused on both sides count as equal whatever their other fields hold. A saved pair
        // followed by two singles differs through in_pair, while a change of tag alone is
        // accepted, since tags are not saved.
        if (info.in_use != saved.in_use) differs = true;
        else if (saved.in_use && (info.in_pair != saved.in_pair ||
                                  info.first_of_pair != saved.first_of_pair ||
                                  info.partner != saved.partner))
            differs = true;
    }
    if (differs) report_fatal(error, msg::INCONSISTENT_CHANNELS, VEDOVER_FAIL_CHANNEL_LAYOUT);
}

}  // namespace vedover
