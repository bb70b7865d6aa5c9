// SPDX-License-Identifier: BSD-2-Clause
// Opening a stream: recognise the input, read its header, describe it, reset the state.
#include <cstring>

#include "api/decoder.h"
#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "bitstream/headers.h"
#include "bitstream/speakers.h"
#include "common/messages.h"
#include "tables/band_tables.h"

namespace vedover {

namespace {

enum class RawKind { Adif, Adts, Unknown };

void copy_error_text(const DecoderState &state, char *message) {
    write_message(message, "%s", state.frame.reader.error.text);
}

RawKind detect_raw_stream(const uint8_t *b, int32_t size) {
    if (b == nullptr || size < 4) return RawKind::Unknown;
    if (std::memcmp(b, "ADIF", 4) == 0) return RawKind::Adif;
    // syncword, layer 0, either MPEG identifier, with or without CRC
    if (b[0] == 0xFF && (b[1] & 0xF6) == 0xF0) return RawKind::Adts;
    return RawKind::Unknown;
}

Status open_adif(DecoderState &state, StreamInfo &info, char *message) {
    AdifHeader header{};
    const ProgramConfig &pce = state.frame.pce;
    if (read_adif_header(state, header, state.frame.pce) != STATUS_OK) {
        write_text(message, msg::ADIF_HEADER);
        return STATUS_FAILED;
    }
    info.format = STREAM_ADIF;
    info.sample_rate = sampling_frequencies[pce.sample_rate_index & 15];
    info.channels = pce.channel_count;
    info.header_length = state.frame.reader.byte_position;
    info.bit_rate = header.bitrate;
    info.profile = pce.profile;
    if (info.sample_rate != 0) info.input_bytes_per_frame = bytes_per_frame(info.bit_rate, info.sample_rate, 200);
    state.config.profile = info.profile;
    return STATUS_OK;
}

// Channel configuration 0: the channels are those of the program configuration that begins
// the first frame; without one the stream opens with none.
Status read_first_program(DecoderState &state, StreamInfo &info, char *message) {
    BitReader &reader = state.frame.reader;
    byte_align(reader);
    if (read_field(reader, 3) != ID_PCE || past_end(reader)) return STATUS_OK;
    if (read_program_config(state, state.frame.pce) != STATUS_OK || past_end(reader)) {
        copy_error_text(state, message);
        return STATUS_FAILED;
    }
    info.channels = state.frame.pce.channel_count;
    return STATUS_OK;
}

Status open_adts(DecoderState &state, StreamInfo &info, char *message) {
    AdtsHeader &header = state.frame.adts_header;
    if (read_adts_header(state, header) != STATUS_OK) {
        write_text(message, msg::ADTS_SYNC);
        return STATUS_FAILED;
    }
    info.format = STREAM_ADTS;
    state.config.is_adts = 1;
    info.channels = header.channel_configuration;
    if (info.channels == 0 && read_first_program(state, info, message) != STATUS_OK) return STATUS_FAILED;
    info.sample_rate = sampling_frequencies[header.sampling_frequency_index & 15];
    info.profile = header.profile;
    info.bit_rate = 0;
    info.header_length = 0;
    if (info.sample_rate != 0)
        info.input_bytes_per_frame =
            bytes_per_frame(int64_t{6} * info.sample_rate * info.channels, info.sample_rate, 125);
    state.config.profile = info.profile;
    return STATUS_OK;
}

// Records the failure of an open: the reason the readers found, else `code`.
Status refuse(DecoderState &state, int32_t code) {
    const int32_t reason = state.frame.reader.error.reason;
    state.last_failure = failure_of(reason != 0 ? reason : code);
    return STATUS_FAILED;
}

Status read_configuration(DecoderState &state, StreamInfo &info, int32_t input_kind, char *message) {
    const Status read = input_kind == INPUT_ESDS ? read_esds(state, info, message)
                                                 : read_bare_audio_config(state, info, message);
    if (read != STATUS_OK) return refuse(state, input_kind == INPUT_ESDS ? VEDOVER_FAIL_NOT_AAC : VEDOVER_FAIL_STREAM_HEADER);
    state.config.profile = info.profile;
    return STATUS_OK;
}

// ADIF or ADTS, after any ID3v2 tags, which header_length counts.
Status read_raw_stream_header(DecoderState &state, StreamInfo &info, char *message) {
    const int32_t size = info.input == nullptr || info.input_size < 0 ? 0 : info.input_size;
    const int64_t tags = id3v2_tags_length(info.input, size);
    if (tags > size) {
        write_message(message, msg::ID3_TAG_CUT, static_cast<int>(tags), static_cast<int>(size));
        return refuse(state, VEDOVER_FAIL_INPUT_SHORT);
    }
    const auto skip = static_cast<int32_t>(tags);
    const uint8_t *start = info.input == nullptr ? nullptr : info.input + skip;
    init_bit_reader(state.frame.reader, start, size - skip);
    Status opened = STATUS_FAILED;
    switch (detect_raw_stream(start, size - skip)) {
    case RawKind::Adif: opened = open_adif(state, info, message); break;
    case RawKind::Adts: opened = open_adts(state, info, message); break;
    case RawKind::Unknown:
        write_text(message, msg::FORMAT_CHECK);
        return refuse(state, VEDOVER_FAIL_NOT_AAC);
    }
    if (opened != STATUS_OK) return refuse(state, VEDOVER_FAIL_STREAM_HEADER);
    info.header_length += skip;
    return STATUS_OK;
}

Status read_stream_header(DecoderState &state, StreamInfo &info, int32_t input_kind, char *message) {
    if (input_kind != INPUT_RAW) return read_configuration(state, info, input_kind, message);
    return read_raw_stream_header(state, info, message);
}

int32_t find_sample_rate_index(int32_t sample_rate) {
    for (int32_t i = 0; i < 16; ++i)
        if (SAMPLE_RATE_TABLE[i].rate == sample_rate) return i;
    return 16;
}

// A multichannel stream whose header gives a channel configuration of more than two
// channels gets that configuration's layout (a program in the header has built its own).
// Fails for more channels than the build holds.
Status set_up_layout(DecoderState &state, StreamInfo &info) {
    ChannelMap &map = state.history.channel_map;
    if (!state.config.multichannel_open || map.multichannel || info.channels <= STEREO_CHANNELS) return STATUS_OK;
    if (info.channels > 7 || build_configuration_layout(map, info.channels) != STATUS_OK) return STATUS_FAILED;
    info.channels = map.channel_count;  // configuration 7 is 7.1
    return STATUS_OK;
}

// The speakers of the output: a multichannel layout's, else mono or stereo.
uint32_t output_mask(const DecoderState &state, int32_t channels) {
    const ChannelMap &map = state.history.channel_map;
    if (map.multichannel) return map.speaker_mask;
    if (channels == 1) return speaker_bit(SPEAKER_FC);
    return channels == 2 ? speaker_bit(SPEAKER_FL) | speaker_bit(SPEAKER_FR) : 0;
}

// A configuration that says SBR opens at the full rate for a host that takes it; one that
// also says parametric stereo, of a mono core, opens in stereo for a host that takes stereo
// from a mono core (until the first frame with PS data both channels carry the mono output,
// as the float reference has it).
void open_signalled_tools(DecoderState &state, StreamInfo &info) {
    StreamConfig &config = state.config;
    const int32_t index = config.sample_rate_index;
    if (!config.accept_sbr || !config.sbr_signalled || index < 3 || index > 11) return;
    state.sbr.active = 1;
    info.sample_rate = 2 * config.sample_rate;
    info.samples_per_frame = SBR_OUTPUT_LENGTH;
    if (!config.accept_ps_stereo || !config.ps_signalled || info.channels != 1 ||
        state.history.channel_map.multichannel)
        return;
    config.stereo_from_open = 1;
    info.channels = 2;
    config.output_channels = 2;
}

// Reads the header into a reset context and describes the stream.
Status open_context(DecoderState &state, StreamInfo &info, const OpenOptions &options, char *message) {
    const bool multichannel = (options.accept & VEDOVER_ACCEPT_MULTICHANNEL) != 0;
    reset_decoder_state(state);
    state.config.multichannel_open = multichannel ? 1 : 0;
    state.config.accept_sbr = (options.accept & VEDOVER_ACCEPT_SBR) != 0 ? 1 : 0;
    state.config.accept_ps_stereo = (options.accept & VEDOVER_ACCEPT_PS_STEREO) != 0 ? 1 : 0;
    state.config.cpu_path = cpu_path_for_open();
    init_bit_reader(state.frame.reader, info.input, info.input == nullptr ? 0 : info.input_size);
    if (read_stream_header(state, info, options.input_kind, message) != STATUS_OK) return STATUS_FAILED;
    const int32_t limit = multichannel ? MAX_CHANNELS : STEREO_CHANNELS;
    if (info.channels > limit || set_up_layout(state, info) != STATUS_OK) {
        write_text(message, msg::MULTI_CHANNEL);
        return refuse(state, VEDOVER_FAIL_CHANNELS);
    }
    if (info.sample_rate <= 0) {
        write_message(message, msg::RATE_NOT_SUPPORTED, static_cast<int>(info.sample_rate));
        return refuse(state, VEDOVER_FAIL_SAMPLE_RATE);
    }
    state.config.sample_rate = info.sample_rate;
    state.config.format = info.format;
    info.bits_per_sample = 16;
    info.reserved_zero = 0;
    info.samples_per_frame = FRAME_LENGTH;
    // a program configuration in the header lasts only until the first frame rebuilds it,
    // unless it set up a multichannel layout, which lasts
    if (!state.history.channel_map.multichannel) state.history.channel_map.no_pce = 1;
    const int32_t index = find_sample_rate_index(info.sample_rate);
    if (index == 16) write_message(message, msg::RATE_OUTSIDE_TABLE, static_cast<int>(info.sample_rate));
    state.config.sample_rate_index = index;
    state.config.output_channels = info.channels;
    open_signalled_tools(state, info);
    if (multichannel) state.config.channel_mask = output_mask(state, info.channels);
    return STATUS_OK;
}

}  // namespace

// A live handle re-opens its own context; otherwise open takes a free one and hands out its
// handle only when the stream opened. A failed open returns the context to the pool.
int32_t open_stream(void **handle, StreamInfo &info, const OpenOptions &options, char *message,
                    Failure &failure) {
    info.header_length = 0;
    info.format = STREAM_ESDS;
    info.reserved_one = 1;
    info.input_bytes_per_frame = 0;
    failure = Failure{};
    if (handle == nullptr) {
        write_text(message, msg::NO_HANDLE_VARIABLE);
        failure = failure_of(VEDOVER_FAIL_NO_HANDLE_VARIABLE);
        return 1;
    }
    int32_t slot = live_slot(handle);
    const bool reopen = slot >= 0;
    if (!reopen) slot = take_slot();
    if (slot < 0) {
        write_message(message, msg::POOL_FULL, static_cast<int>(pool_size()));
        failure = failure_of(VEDOVER_FAIL_POOL_FULL);
        return 1;
    }
    DecoderState &state = context_of_slot(slot);
    if (open_context(state, info, options, message) != STATUS_OK) {
        failure = state.last_failure;
        release_slot(slot);
        return 1;
    }
    state.last_failure = Failure{};
    if (!reopen) *handle = handle_of_slot(slot);
    return 0;
}

int32_t record_size_of(const void *record) {
    int32_t size = 0;
    std::memcpy(&size, record, sizeof size);
    return size;
}

int32_t open_from_request(void **handle, void *record, char *message) {
    const int32_t size = record_size_of(record);
    if (size < static_cast<int32_t>(sizeof(OpenRequest))) {
        write_message(message, msg::RECORD_SIZE, static_cast<int>(size), static_cast<int>(sizeof(OpenRequest)));
        return 1;
    }
    OpenRequest &request = *static_cast<OpenRequest *>(record);
    const OpenOptions options{request.input_kind, request.accept};
    StreamInfo info{};
    info.raw_stream = options.input_kind == INPUT_RAW ? 1 : 0;
    info.input = request.input;
    info.input_size = request.input_size;
    Failure failure{};
    int32_t result = 1;
    if (options.input_kind < INPUT_RAW || options.input_kind > INPUT_AUDIO_SPECIFIC_CONFIG) {
        write_message(message, msg::INPUT_KIND, static_cast<int>(options.input_kind));
        failure = failure_of(VEDOVER_FAIL_INPUT_KIND);
    } else {
        result = open_stream(handle, info, options, message, failure);
    }
    request.info = info;
    request.failure_class = failure.failure_class;
    request.failure_code = failure.code;
    return result;
}

}  // namespace vedover
