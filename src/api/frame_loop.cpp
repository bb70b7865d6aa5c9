// SPDX-License-Identifier: BSD-2-Clause
// Decoding one frame: header, elements up to ID_END, joint stereo, TNS, filterbank, PCM.
#include <cstring>

#include "api/decoder.h"
#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "bitstream/headers.h"
#include "bitstream/speakers.h"
#include "common/arith.h"
#include "common/messages.h"
#include "filterbank/filterbank.h"
#include "filterbank/kernels.h"
#include "sbr/ps_channel.h"
#include "sbr/ps_payload.h"
#include "sbr/sbr_channel.h"
#include "sbr/sbr_payload.h"
#include "spectral/layout.h"
#include "spectral/side_info.h"
#include "stereo/stereo.h"
#include "tns/tns.h"

namespace vedover {

namespace {

Status read_elements(DecoderState &state, char *message);
void skip_data_stream_element(BitReader &reader);
int32_t read_fill_element(DecoderState &state);
void undo_joint_stereo(DecoderState &state);
Status synthesise_channels(DecoderState &state, const FilterbankKernels &kernels, char *message);
struct PcmSource;
void write_pcm(const DecoderState &state, const FilterbankKernels &kernels, const PcmSource &source, int16_t *pcm);

bool channel_in_use(const DecoderState &state, int c) {
    return state.history.channel_map.channels[c].in_use != 0;
}

// The ics_info channel c decodes with this frame.
const IcsInfo &ics_of(const DecoderState &state, int c) { return *state.frame.channels[c].ics; }

const WindowInfo &layout_of(const DecoderState &state, const IcsInfo &ics) {
    return layout_for(state.config.sample_rate_index, ics.window_sequence);
}

void copy_error_text(const DecoderState &state, char *message) {
    write_message(message, "%s", state.frame.reader.error.text);
}

// Records why the frame failed: `code`, or with `found_first` the reason the readers found
// where they found one.
Status fail_frame(DecoderState &state, int32_t code, bool found_first = false) {
    const int32_t found = state.frame.reader.error.reason;
    state.last_failure = failure_of(found_first && found != 0 ? found : code);
    return STATUS_FAILED;
}

// Whether an LFE channel of this frame was coded with short windows, which the LFE may not use.
bool lfe_has_short_windows(const DecoderState &state) {
    const ChannelMap &map = state.history.channel_map;
    for (int c = 0; c < MAX_CHANNELS; ++c)
        if (map.multichannel && map.channels[c].in_use && map.channels[c].speaker == SPEAKER_LFE &&
            ics_of(state, c).window_sequence == EIGHT_SHORT_SEQUENCE)
            return true;
    return false;
}

// STATUS_OK when the loop reached ID_END (or a fatal error stopped it), STATUS_FAILED when
// an element failed.
Status read_elements(DecoderState &state, char *message) {
    BitReader &reader = state.frame.reader;
    for (;;) {
        const int32_t id = read_field(reader, 3);
        if (id == ID_END || reader.error.abort != 0) return STATUS_OK;
        switch (id) {
        case ID_SCE:
        case ID_CPE:
        case ID_LFE: {
            int32_t used_before[MAX_CHANNELS];
            for (int c = 0; c < MAX_CHANNELS; ++c) used_before[c] = state.history.channel_map.channels[c].in_use;
            if (read_channel_element(state, id) != STATUS_OK) {
                write_text(message, msg::ELEMENT_FAILED);
                return fail_frame(state, VEDOVER_FAIL_ELEMENT, true);
            }
            if (id == ID_LFE && lfe_has_short_windows(state)) {
                write_text(message, msg::SHORT_LFE);
                return fail_frame(state, VEDOVER_FAIL_SHORT_LFE);
            }
            // the element an SBR payload after it belongs to: its first channel
            state.frame.sbr_element_slot = -1;
            for (int c = 0; c < MAX_CHANNELS && id != ID_LFE; ++c)
                if (!used_before[c] && state.history.channel_map.channels[c].in_use) {
                    state.frame.sbr_element_slot = c;
                    break;
                }
            break;
        }
        case ID_CCE:
            write_text(message, msg::COUPLING);
            return fail_frame(state, VEDOVER_FAIL_COUPLING);
        case ID_DSE: skip_data_stream_element(reader); break;
        case ID_PCE:
            if (read_program_config(state, state.frame.pce) != STATUS_OK) {
                copy_error_text(state, message);
                return fail_frame(state, VEDOVER_FAIL_PROGRAM_CONFIG, true);
            }
            break;
        case ID_FIL: state.frame.sbr_payloads += read_fill_element(state); break;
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

// The SBR payload in bits [begin, end) of the chunk, for the element read last (each
// element takes the first payload after it).
void read_element_sbr(DecoderState &state, int64_t begin, int64_t end, bool with_crc) {
    FrameData &frame = state.frame;
    const int32_t slot = frame.sbr_element_slot;
    if (slot < 0 || frame.sbr_read[slot]) return;
    const BitReader &reader = frame.reader;
    const int64_t chunk_end = int64_t{reader.buffer_size} * 8;
    SbrPayloadInput input{};
    input.bits = SbrBits{reader.buffer, begin, end < chunk_end ? end : chunk_end, 0};
    input.with_crc = with_crc ? 1 : 0;
    input.channels = state.history.channel_map.channels[slot].in_pair ? 2 : 1;
    input.rate_index = state.config.sample_rate_index;
    read_sbr_payload(input, state.sbr.element[slot], frame.sbr[slot]);
    frame.sbr_read[slot] = 1;
}

// fill_element: count (15 extends by 8 bits), then an extension payload of count bytes
// whose first four bits are its type. Returns 1 for an SBR payload (types 13 and 14), which
// a host that takes SBR has decoded; for others only counted.
int32_t read_fill_element(DecoderState &state) {
    BitReader &reader = state.frame.reader;
    uint32_t count = get_bits(reader, 4);
    if (count == 15) count += get_bits(reader, 8) - 1;
    if (count == 0) return 0;
    const int64_t start = int64_t{reader.byte_position} * 8 - reader.bits_left;
    const uint32_t extension_type = get_bits(reader, 4);
    get_bits(reader, 4);
    for (uint32_t i = 1; i < count; ++i) get_bits(reader, 8);
    const bool sbr = extension_type == EXT_SBR_DATA || extension_type == EXT_SBR_DATA_CRC;
    if (sbr && state.config.accept_sbr && !state.config.sbr_absent)
        read_element_sbr(state, start + 4, start + int64_t{8} * count, extension_type == EXT_SBR_DATA_CRC);
    return sbr ? 1 : 0;
}

void undo_joint_stereo(DecoderState &state) {
    const ChannelMap &map = state.history.channel_map;
    FrameData &frame = state.frame;
    const StereoKernels &kernels = stereo_kernels_for(state.config.cpu_path);
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        const ChannelInfo &info = map.channels[c];
        if (!info.in_use || !info.in_pair || !info.first_of_pair) continue;
        const int p = info.partner;  // a pair's first channel has its partner in range
        IcsInfo &ics = frame.channels[c].own;  // the pair's common ics_info, if it has one
        if (ics.ms_mask_present == 0) continue;
        const WindowInfo &layout = layout_of(state, ics);
        if (ics.ms_mask_present == 1)
            prepare_ms_mask(layout, ics.groups, ics.ms_used, frame.channels[p].band_codebook);
        exclude_noise_bands(ics.ms_used, frame.channels[c].band_codebook, frame.channels[p].band_codebook);
        apply_ms(layout, ics.groups, ics.ms_used, frame.spectrum[p], frame.spectrum[c], kernels);
    }
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        if (!channel_in_use(state, c)) continue;
        const IcsInfo &ics = ics_of(state, c);
        const ChannelFrame &channel = frame.channels[c];
        apply_intensity(map, layout_of(state, ics), c, ics.groups, channel.band_codebook,
                        channel.scale_factors, frame.spectrum, kernels);
    }
}

void apply_tns(DecoderState &state, int c) {
    const IcsInfo &ics = ics_of(state, c);
    const WindowInfo &layout = layout_of(state, ics);
    const TnsInfo &tns = state.frame.channels[c].tns;
    int32_t offset = 0;
    for (int j = 0; j < tns.num_windows && j < layout.num_windows; ++j) {
        apply_tns_window(state.config, state.frame.spectrum[c] + offset, ics.max_sfb,
                         layout.band_end[j], layout.is_long, tns.windows[j]);
        offset += layout.window_length[j];
    }
}

// A channel's previous window shape is its own, whichever record its window information
// came from this frame: both channels of a common-window pair then start with their own
// previous shape, and a pair that drops its common window keeps it as well.
Status synthesise_channels(DecoderState &state, const FilterbankKernels &kernels, char *message) {
    StreamHistory &history = state.history;
    bool any_in_use = false;
    for (int c = 0; c < MAX_CHANNELS; ++c) any_in_use = any_in_use || channel_in_use(state, c);
    // refused before any channel is filtered: a failed frame leaves every overlap alone
    if (any_in_use && state.config.profile == PROFILE_SSR) {
        write_text(message, msg::SSR_PROFILE);
        return fail_frame(state, VEDOVER_FAIL_SSR);
    }
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        if (!channel_in_use(state, c)) continue;
        apply_tns(state, c);
        const IcsInfo &ics = ics_of(state, c);
        filterbank(ics.window_sequence, ics.window_shape, history.previous_shape[c], state.frame.spectrum[c],
                   state.overlap[c], kernels);
    }
    for (int c = 0; c < MAX_CHANNELS; ++c)
        if (channel_in_use(state, c)) history.previous_shape[c] = ics_of(state, c).window_shape;
    return STATUS_OK;
}

// The time samples PCM is written from: each channel's, `length` of them.
struct PcmSource {
    const int32_t *channel[MAX_CHANNELS];
    int32_t length;
};

// A multichannel layout: each slot to the output channel of its speaker, in mask order; a
// channel no slot fills is silence. Converted and interleaved in one pass by the kernel.
void write_layout_pcm(const DecoderState &state, const FilterbankKernels &kernels, const PcmSource &source,
                      int16_t *pcm) {
    const int channels = state.config.output_channels;
    const int length = source.length;
    const uint32_t mask = state.config.channel_mask;
    const ChannelMap &map = state.history.channel_map;
    const int32_t *rows[MAX_CHANNELS] = {};
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        const ChannelInfo &info = map.channels[c];
        const int k = output_channel(mask, info.speaker);
        if (!info.in_use || (mask & speaker_bit(info.speaker)) == 0 || k < 0 || k >= channels) continue;
        rows[k] = source.channel[c];
    }
    kernels.pcm_layout(pcm, rows, channels, length);
}

// Output channel k carries slot k when it is in use in this frame, silence otherwise.
void write_pcm(const DecoderState &state, const FilterbankKernels &kernels, const PcmSource &source, int16_t *pcm) {
    const int channels = state.config.output_channels;
    const int length = source.length;
    if (state.history.channel_map.multichannel) {
        write_layout_pcm(state, kernels, source, pcm);
        return;
    }
    if (state.ps.active && channels == 2) {  // a mono core in stereo
        kernels.pcm_pair(pcm, source.channel[0], source.channel[1], length);
        return;
    }
    if (state.config.stereo_from_open && channels == 2 && channel_in_use(state, 0)) {  // no PS data yet
        kernels.pcm_pair(pcm, source.channel[0], source.channel[0], length);
        return;
    }
    if (channels == 1 && channel_in_use(state, 0)) {
        kernels.pcm_mono(pcm, source.channel[0], length);
        return;
    }
    if (channels == 2 && channel_in_use(state, 0) && channel_in_use(state, 1)) {
        kernels.pcm_pair(pcm, source.channel[0], source.channel[1], length);
        return;
    }
    for (int k = 0; k < channels; ++k) {
        int16_t *out = pcm + k;
        if (!channel_in_use(state, k)) {
            for (int n = 0; n < length; ++n) out[n * channels] = 0;
            continue;
        }
        const int32_t *time = source.channel[k];
        for (int n = 0; n < length; ++n) out[n * channels] = pcm_from_q15(time[n]);
    }
}

// The bytes a failed call steps over where the frame's length is known: an access unit whole;
// an ADTS frame as its header announces it, from its syncword on and within the chunk. A
// header that cannot be one (another layer, a length shorter than the header) is stepped over
// by its syncword's first byte; a chunk without a syncword whole, but for a last byte that may
// begin one. 0 for ADIF, whose blocks say nothing of their length.
int32_t failed_step(const DecoderState &state, const uint8_t *input, int32_t size) {
    if (size <= 0) return 0;
    if (state.config.format == STREAM_ESDS) return size;
    if (!state.config.is_adts) return 0;
    const AdtsHeader &header = state.frame.adts_header;
    if (header.frame_start < 0) return size > 1 && input[size - 1] == 0xFF ? size - 1 : size;
    const int32_t header_bytes = header.protection_absent ? 7 : 9;
    const bool whole = header.layer == 0 && header.aac_frame_length >= header_bytes;
    const int64_t end = int64_t{header.frame_start} + (whole ? header.aac_frame_length : 1);
    return end < size ? static_cast<int32_t>(end) : size;
}

// Whether this frame decodes at the full rate: the host takes SBR, the core rate has a
// doubled rate, and the stream has said SBR (its configuration, or an earlier frame or this
// one carrying SBR data) and its configuration has not said there is none.
bool full_rate_frame(const DecoderState &state) {
    const int32_t index = state.config.sample_rate_index;
    if (!state.config.accept_sbr || state.config.sbr_absent || index < 3 || index > 11) return false;
    return state.sbr.active || state.config.sbr_signalled || state.frame.sbr_payloads > 0;
}

const SbrHeader NO_SBR_HEADER{};
const SbrBandTables NO_SBR_TABLES{};

// Whether the element of channel c may turn stereo by parametric stereo: the host takes it,
// the configuration has not said there is none, and it is the stream's only channel (or
// already turned).
bool takes_ps(const DecoderState &state, int c) {
    return MAX_CHANNELS >= 2 && state.config.accept_ps_stereo && !state.config.ps_absent && c == 0 &&
           !state.history.channel_map.multichannel &&
           (state.config.output_channels == 1 || state.ps.active || state.config.stereo_from_open);
}

// A mono element with parametric stereo: its PS data read from the SBR payload's extended
// data; the first frame that carries some turns the output stereo before its PCM is
// written. Until then the element decodes as mono.
void replicate_in_stereo(DecoderState &state, int c, const SbrElementData *data, CpuPath path) {
    FrameData &frame = state.frame;
    SbrStream &sbr = state.sbr;
    PsStream &ps = state.ps;
    PsFrameData ps_frame{};
    if (data != nullptr && data->extended_end > data->extended_begin) {
        PsHistory next;
        read_ps_extended_data(frame.reader.buffer, data->extended_begin, data->extended_end, ps.history, ps_frame,
                              next);
        if (ps_frame.present) ps.history = next;
        if (ps_frame.damaged) ps.frames_concealed += 1;
    }
    const SbrElementHistory &element = sbr.element[c];
    const SbrChannelData *own = data != nullptr ? &data->channel[0] : nullptr;
    if (!ps.active && ps_frame.present) {
        ps_start(ps, sbr.channel[c], sbr.channel[1]);
        state.config.output_channels = 2;
    }
    if (!ps.active) {
        replicate_channel(sbr.channel[c], element.header, element.tables, own, nullptr, 0, frame.spectrum[c],
                          frame.sbr_output[c], path);
        return;
    }
    const SbrBandsOut bands =
        replicate_channel_bands(sbr.channel[c], element.header, element.tables, own, nullptr, 0, frame.spectrum[c], path);
    ps_stereo_channel(ps, ps_frame, sbr.channel[c], bands, sbr.channel[1], frame.sbr_output[c], frame.sbr_output[1],
                      path);
}

constexpr uint32_t PS_EXTENSION_ID = 2;  // bs_extension_id of parametric stereo

// Whether a mono element's SBR payload has extended data that begins with a parametric
// stereo extension (bs_extension_id 2), decodable or not.
bool carries_ps(const uint8_t *chunk, const SbrElementData &data) {
    if (data.extended_end - data.extended_begin < 2) return false;
    const int64_t at = data.extended_begin;
    const uint32_t first = (chunk[at >> 3] >> (7 - (at & 7))) & 1u;
    const uint32_t second = (chunk[(at + 1) >> 3] >> (7 - ((at + 1) & 7))) & 1u;
    return (first << 1 | second) == PS_EXTENSION_ID;
}

// One element's channels at the full rate; the element's history takes the frame's payload
// when it decoded. Returns whether the high band was concealed.
bool replicate_element(DecoderState &state, int c, CpuPath path) {
    FrameData &frame = state.frame;
    const ChannelInfo &info = state.history.channel_map.channels[c];
    SbrStream &sbr = state.sbr;
    if (state.history.channel_map.multichannel && info.speaker == SPEAKER_LFE) {
        replicate_channel(sbr.channel[c], NO_SBR_HEADER, NO_SBR_TABLES, nullptr, nullptr, 0, frame.spectrum[c],
                          frame.sbr_output[c], path);
        return false;
    }
    const SbrElementData *data = nullptr;
    bool concealed = false;
    if (frame.sbr_read[c] && frame.sbr[c].data.present) {
        sbr.element[c] = frame.sbr[c].next;
        data = &frame.sbr[c].data;
        if (!info.in_pair && carries_ps(frame.reader.buffer, *data)) state.history.ps_payloads_seen += 1;
    } else {
        concealed = sbr.element[c].header_seen || (frame.sbr_read[c] && frame.sbr[c].data.damaged);
    }
    const SbrElementHistory &element = sbr.element[c];
    if (!info.in_pair && takes_ps(state, c)) {
        replicate_in_stereo(state, c, data, path);
        return concealed;
    }
    const int count = info.in_pair ? 2 : 1;
    const int channels[2] = {c, info.partner};
    for (int i = 0; i < count; ++i) {
        const int ch = channels[i];
        const SbrChannelData *own = data != nullptr ? &data->channel[i] : nullptr;
        const SbrChannelData *pair = data != nullptr && data->coupling ? &data->channel[1 - i] : nullptr;
        replicate_channel(sbr.channel[ch], element.header, element.tables, own, pair, i, frame.spectrum[ch],
                          frame.sbr_output[ch], path);
    }
    return concealed;
}

// Every element of the frame at the full rate.
void replicate_frame(DecoderState &state) {
    const ChannelMap &map = state.history.channel_map;
    bool concealed = false;
    state.sbr.active = 1;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        const ChannelInfo &info = map.channels[c];
        if (!info.in_use || (info.in_pair && !info.first_of_pair)) continue;
        concealed = replicate_element(state, c, state.config.cpu_path) || concealed;
    }
    if (concealed) state.sbr.frames_concealed += 1;
}

Status read_frame_header(DecoderState &state, char *message) {
    if (state.config.is_adts && read_adts_header(state, state.frame.adts_header) != STATUS_OK) {
        write_text(message, msg::ADTS_SYNC);
        return fail_frame(state, VEDOVER_FAIL_STREAM_HEADER);
    }
    const int32_t index = state.config.sample_rate_index;
    if (index < 0 || index > 11) {
        write_message(message, msg::RATE_INDEX, static_cast<int>(index));
        return fail_frame(state, VEDOVER_FAIL_SAMPLE_RATE);
    }
    byte_align(state.frame.reader);
    return STATUS_OK;
}

// One frame from the chunk into the host's PCM buffer, starting with a clear error record.
Status decode_chunk(DecoderState &state, FrameIo &io, char *message) {
    const int32_t size = io.input == nullptr || io.input_size < 0 ? 0 : io.input_size;
    BitReader &reader = state.frame.reader;
    init_bit_reader(reader, io.input, size);
    reader.error.abort = 0;
    reader.error.text[0] = '\0';
    reader.error.reason = 0;
    state.frame.sbr_payloads = 0;
    state.frame.sbr_element_slot = -1;
    std::memset(state.frame.sbr_read, 0, sizeof state.frame.sbr_read);
    if (read_frame_header(state, message) != STATUS_OK) return STATUS_FAILED;
    StreamHistory &history = state.history;
    reset_channel_map(history.channel_map);
    if (read_elements(state, message) != STATUS_OK) return STATUS_FAILED;
    check_channel_config(history.channel_map, history.saved_channels,
                         history.frame_counter == 0 && history.channel_map.no_pce, reader.error);
    if (reader.error.abort != 0) {
        copy_error_text(state, message);
        return fail_frame(state, VEDOVER_FAIL_ELEMENT, true);
    }
    undo_joint_stereo(state);
    // the stream's kernels, for the filterbank and the PCM conversion
    const FilterbankKernels &kernels = filterbank_kernels_for(state.config.cpu_path);
    if (synthesise_channels(state, kernels, message) != STATUS_OK) return STATUS_FAILED;
    PcmSource source{};
    source.length = FRAME_LENGTH;
    for (int c = 0; c < MAX_CHANNELS; ++c) source.channel[c] = state.frame.spectrum[c];
    if (full_rate_frame(state)) {
        replicate_frame(state);
        source.length = SBR_OUTPUT_LENGTH;
        for (int c = 0; c < MAX_CHANNELS; ++c) source.channel[c] = state.frame.sbr_output[c];
    }
    write_pcm(state, kernels, source, io.pcm);
    io.consumed_bytes = reader.byte_position;
    io.output_bytes = state.config.output_channels * 2 * source.length;
    history.frame_counter += 1;
    history.sbr_payloads_seen += state.frame.sbr_payloads;
    return STATUS_OK;
}

}  // namespace

int32_t decode_frame(void **handle, FrameIo &io, char *message) {
    DecoderState *found = stream_from_handle(handle);
    if (found == nullptr) {
        write_text(message, msg::INVALID_HANDLE);
        return 1;
    }
    DecoderState &state = *found;
    if (state.config.output_channels > 0 && io.pcm == nullptr) {
        write_text(message, msg::NO_PCM_BUFFER);
        state.last_failure = failure_of(VEDOVER_FAIL_NO_PCM_BUFFER);
        return 1;
    }
    // A failed call costs only itself: the stream's configuration and history go back to
    // what they were (the overlap is written only by a frame that decodes).
    const StreamConfig config = state.config;
    const StreamHistory history = state.history;
    if (decode_chunk(state, io, message) == 0) return 0;
    state.config = config;
    state.history = history;
    io.consumed_bytes = failed_step(state, io.input, io.input == nullptr ? 0 : io.input_size);
    io.output_bytes = 0;
    return 1;
}

}  // namespace vedover
