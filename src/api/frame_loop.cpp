// Decoding one frame: header, elements up to ID_END, joint stereo, TNS, filterbank, PCM.
#include <cstring>

#include "api/decoder.h"
#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "bitstream/headers.h"
#include "common/arith.h"
#include "filterbank/filterbank.h"
#include "filterbank/kernels.h"
#include "spectral/side_info.h"
#include "stereo/stereo.h"
#include "tns/tns.h"

namespace vedover {

namespace {

int32_t read_elements(DecoderState &state, char *message);
void skip_data_stream_element(BitReader &reader);
void skip_fill_element(BitReader &reader);
void undo_joint_stereo(DecoderState &state);
int32_t synthesise_channels(DecoderState &state, char *message);
void write_pcm(const DecoderState &state, int16_t *pcm);

bool channel_in_use(const DecoderState &state, int c) {
    return state.channel_map.channels[c].in_use != 0;
}

const WindowInfo &layout_of(const DecoderState &state, int w) {
    return *state.layout_by_sequence[state.window_sequence[w] & 3];
}

void copy_error_text(char *message) { write_message(message, "%s", ErrorText); }

// Returns 0 when the loop reached ID_END (or AbortFlag stopped it), 1 when an element failed.
int32_t read_elements(DecoderState &state, char *message) {
    BitReader &reader = state.reader;
    for (;;) {
        const int32_t id = static_cast<int32_t>(get_bits(reader, 3));
        if (id == ID_END || AbortFlag != 0) return 0;
        switch (id) {
        case ID_SCE:
        case ID_CPE:
        case ID_LFE:
            if (huffdecode(state, id) != 0) {
                write_message(message, "Failed to call huffdecode");
                return 1;
            }
            break;
        case ID_CCE:
            write_message(message, "nonsupport coupling channel");
            return 1;
        case ID_DSE: skip_data_stream_element(reader); break;
        case ID_PCE:
            if (read_program_config(state, state.pce) != 0) {
                copy_error_text(message);
                return 1;
            }
            break;
        case ID_FIL: skip_fill_element(reader); break;
        default: break;
        }
    }
}

// getdata: tag, align flag, count (255 extends by 8 bits), then the data bytes.
void skip_data_stream_element(BitReader &reader) {
    get_bits(reader, 4);
    const uint32_t align = get_bits(reader, 1);
    uint32_t count = get_bits(reader, 8);
    if (count == 255) count += get_bits(reader, 8);
    if (align != 0) byte_align(reader);
    for (uint32_t i = 0; i < count; ++i) get_bits(reader, 8);
}

void skip_fill_element(BitReader &reader) {
    uint32_t count = get_bits(reader, 4);
    if (count == 15) count += get_bits(reader, 8) - 1;
    for (uint32_t i = 0; i < count; ++i) get_bits(reader, 8);
}

void undo_joint_stereo(DecoderState &state) {
    const ChannelMap &map = state.channel_map;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        const ChannelInfo &info = map.channels[c];
        if (!info.in_use || !info.in_pair || !info.first_of_pair) continue;
        const int w = info.window_channel & 1;
        const int p = info.partner & 1;
        if (state.ms_mask_present[w] == 0) continue;
        const WindowInfo &layout = layout_of(state, w);
        if (state.ms_mask_present[w] == 1)
            prepare_ms_mask(layout, state.group_end[w], state.ms_used[w], state.band_codebook[p]);
        apply_ms(layout, state.group_end[w], state.ms_used[w], state.spectrum[p], state.spectrum[c]);
    }
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        if (!channel_in_use(state, c)) continue;
        const int w = map.channels[c].window_channel & 1;
        apply_intensity(map, layout_of(state, w), c, state.group_end[w], state.band_codebook[c],
                        state.scale_factors[c], state.spectrum);
    }
}

void apply_tns(DecoderState &state, int c, int w) {
    const WindowInfo &layout = layout_of(state, w);
    const TnsInfo &tns = state.tns[c];
    int32_t offset = 0;
    for (int j = 0; j < tns.num_windows && j < layout.num_windows; ++j) {
        apply_tns_window(state.channel_map, state.spectrum[c] + offset, state.max_sfb[w],
                         layout.band_end[j], layout.is_long, tns.windows[j]);
        offset += layout.window_length[j];
    }
}

// A channel's previous window shape stays in its own row, whichever row its window
// information came from this frame: both channels of a common-window pair then start with
// their own previous shape, and a pair that drops its common window keeps it as well.
int32_t synthesise_channels(DecoderState &state, char *message) {
    bool filtered[MAX_CHANNELS] = {false, false};
    int32_t result = 0;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        if (!channel_in_use(state, c)) continue;
        const int w = state.channel_map.channels[c].window_channel & 1;
        apply_tns(state, c, w);
        if (state.channel_map.profile == PROFILE_SSR) {
            write_message(message, "nonsupport SSR profile");
            result = 1;
            break;
        }
        uint8_t shapes[2] = {state.window_shape[w][0], state.window_shape[c][1]};
        if (filterbank(state.window_sequence[w], shapes, state.spectrum[c], state.overlap[c]) != 0) {
            copy_error_text(message);
            result = 1;
            break;
        }
        filtered[c] = true;
    }
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        const int w = state.channel_map.channels[c].window_channel & 1;
        if (filtered[c]) state.window_shape[c][1] = state.window_shape[w][0];
    }
    return result;
}

// Output channel k carries slot k when it is in use in this frame, silence otherwise.
void write_pcm(const DecoderState &state, int16_t *pcm) {
    const int channels = state.output_channels;
    const FilterbankKernels &kernels = filterbank_kernels();
    if (channels == 1 && channel_in_use(state, 0)) {
        kernels.pcm_mono(pcm, state.spectrum[0], FRAME_LENGTH);
        return;
    }
    if (channels == 2 && channel_in_use(state, 0) && channel_in_use(state, 1)) {
        kernels.pcm_pair(pcm, state.spectrum[0], state.spectrum[1], FRAME_LENGTH);
        return;
    }
    for (int k = 0; k < channels; ++k) {
        int16_t *out = pcm + k;
        if (!channel_in_use(state, k)) {
            for (int n = 0; n < FRAME_LENGTH; ++n) out[n * channels] = 0;
            continue;
        }
        const int32_t *time = state.spectrum[k];
        for (int n = 0; n < FRAME_LENGTH; ++n) out[n * channels] = pcm_from_q15(time[n]);
    }
}

int32_t read_frame_header(DecoderState &state, char *message) {
    if (state.is_adts && read_adts_header(state, state.adts_header) != 0) {
        write_message(message, "Sychronization word error for ADTS !!");
        return 1;
    }
    const int32_t index = state.channel_map.sample_rate_index;
    if (index < 0 || index > 11) {
        write_message(message, "Unsupported sampling frequency index %d", static_cast<int>(index));
        return 1;
    }
    byte_align(state.reader);
    return 0;
}

}  // namespace

int32_t decode_frame(void **handle, FrameIo &io, char *message) {
    DecoderState *found = stream_from_handle(handle);
    if (found == nullptr) {
        write_message(message, "Invalid decoder handle");
        return 1;
    }
    DecoderState &state = *found;
    if (state.output_channels > 0 && io.pcm == nullptr) {
        write_message(message, "No PCM buffer given");
        return 1;
    }
    const int32_t size = io.input == nullptr || io.input_size < 0 ? 0 : io.input_size;
    init_bit_reader(state.reader, io.input, size);
    if (read_frame_header(state, message) != 0) return 1;
    reset_channel_map(state.channel_map);
    if (read_elements(state, message) != 0) return 1;
    if (AbortFlag != 0) {
        copy_error_text(message);
        return 1;
    }
    check_channel_config(state.channel_map, state.frame_counter == 0 && state.channel_map.no_pce);
    undo_joint_stereo(state);
    if (synthesise_channels(state, message) != 0) return 1;
    write_pcm(state, io.pcm);
    io.consumed_bytes = state.reader.byte_position;
    io.output_bytes = state.output_channels * 2 * FRAME_LENGTH;
    state.frame_counter += 1;
    return 0;
}

}  // namespace vedover
