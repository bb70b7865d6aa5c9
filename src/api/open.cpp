// Opening a stream: recognise the input, read its header, describe it, reset the state.
#include <cstring>

#include "api/decoder.h"
#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "bitstream/headers.h"
#include "spectral/huffman.h"
#include "spectral/layout.h"

namespace vedover {

namespace {

enum class RawKind { Adif, Adts, Unknown };

RawKind detect_raw_stream(const StreamInfo &info) {
    if (info.input == nullptr || info.input_size < 4) return RawKind::Unknown;
    const uint8_t *b = info.input;
    if (std::memcmp(b, "ADIF", 4) == 0) return RawKind::Adif;
    // syncword, layer 0, either MPEG identifier, with or without CRC
    if (b[0] == 0xFF && (b[1] & 0xF6) == 0xF0) return RawKind::Adts;
    return RawKind::Unknown;
}

int32_t open_adif(DecoderState &state, StreamInfo &info, char *message) {
    AdifHeader header{};
    if (read_adif_header(state, header, state.pce) != 0) {
        write_message(message, "Get ADIF Header error !!");
        return 1;
    }
    info.format = STREAM_ADIF;
    info.sample_rate = sampling_frequencies[state.pce.sample_rate_index & 15];
    info.channels = state.pce.channel_count;
    info.header_length = state.reader.byte_position;
    info.bit_rate = header.bitrate;
    info.profile = state.pce.profile;
    if (info.sample_rate != 0) info.input_bytes_per_frame = bytes_per_frame(info.bit_rate, info.sample_rate, 200);
    state.channel_map.profile = info.profile;
    return 0;
}

int32_t open_adts(DecoderState &state, StreamInfo &info, char *message) {
    AdtsHeader &header = state.adts_header;
    if (read_adts_header(state, header) != 0) {
        write_message(message, "Sychronization word error for ADTS !!");
        return 1;
    }
    info.format = STREAM_ADTS;
    state.is_adts = 1;
    info.channels = header.channel_configuration;
    info.sample_rate = sampling_frequencies[header.sampling_frequency_index & 15];
    info.profile = header.profile;
    info.bit_rate = 0;
    info.header_length = 0;
    if (info.sample_rate != 0)
        info.input_bytes_per_frame =
            bytes_per_frame(int64_t{6} * info.sample_rate * info.channels, info.sample_rate, 125);
    state.channel_map.profile = info.profile;
    return 0;
}

int32_t read_stream_header(DecoderState &state, StreamInfo &info, char *message) {
    if (info.raw_stream == 0) {
        if (read_esds(state, info, message) != 0) return 1;
        state.channel_map.profile = info.profile;
        return 0;
    }
    switch (detect_raw_stream(info)) {
    case RawKind::Adif: return open_adif(state, info, message);
    case RawKind::Adts: return open_adts(state, info, message);
    case RawKind::Unknown: break;
    }
    write_message(message, "AAC file format check error!!");
    return 1;
}

int32_t find_sample_rate_index(int32_t sample_rate) {
    for (int32_t i = 0; i < 16; ++i)
        if (SAMPLE_RATE_TABLE[i].rate == sample_rate) return i;
    return 16;
}

void reset_stream_state(DecoderState &state) {
    std::memset(state.overlap, 0, sizeof state.overlap);
    std::memset(state.window_shape, 0, sizeof state.window_shape);
    state.channel_map.no_pce = 1;
}

}  // namespace

int32_t open_stream(void **handle, StreamInfo &info, char *message) {
    DecoderState &state = TheDecoder;
    mark_stream_open(false);
    AbortFlag = 0;
    state.is_adts = 0;
    info.header_length = 0;
    info.format = STREAM_ESDS;
    info.reserved_one = 1;
    info.input_bytes_per_frame = 0;
    if (handle == nullptr) {
        write_message(message, "No handle variable given");
        return 1;
    }
    init_bit_reader(state.reader, info.input, info.input == nullptr ? 0 : info.input_size);
    reset_program_selection();
    if (read_stream_header(state, info, message) != 0) return 1;
    if (info.channels > 2) {
        write_message(message, "Nonsupport Multi-Channel !!");
        return 1;
    }
    if (info.sample_rate <= 0) {
        write_message(message, "Sampling frequency of %d Hz is not supported", static_cast<int>(info.sample_rate));
        return 1;
    }
    info.bits_per_sample = 16;
    info.reserved_zero = 0;
    info.samples_per_frame = FRAME_LENGTH;
    reset_stream_state(state);
    const int32_t index = find_sample_rate_index(info.sample_rate);
    if (index == 16) write_message(message, "Unsupported sampling frequency %d\n", static_cast<int>(info.sample_rate));
    state.channel_map.sample_rate_index = index;
    setup_codebooks(state);
    state.output_channels = info.channels;
    state.frame_counter = 0;
    *handle = &state;
    mark_stream_open(true);
    return 0;
}

}  // namespace vedover
