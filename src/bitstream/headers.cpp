// SPDX-License-Identifier: BSD-2-Clause
// ADTS frame header, ADIF stream header and the MP4 esds payload.
#include "bitstream/headers.h"

#include <cstdio>
#include <cstring>

#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "common/messages.h"
#include "vedover.h"

namespace vedover {

const int32_t sampling_frequencies[16] = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
    16000, 12000, 11025, 8000,  0,     0,     0,     0,
};

int32_t bytes_per_frame(int64_t bit_rate, int32_t sample_rate, int32_t slack) {
    return static_cast<int32_t>(bit_rate * 128 / sample_rate + slack);
}

namespace {

constexpr uint32_t ADTS_SYNCWORD = 0xFFF;
constexpr uint32_t LONG_DESCRIPTOR_SIZE = 0x80;  // first of four size bytes
constexpr int32_t EXPLICIT_RATE_INDEX = 15;

// Tests the 12 bits at every byte position; 0 when the reader stands after a syncword.
Status find_syncword(BitReader &reader) {
    uint32_t word = get_bits(reader, 12);
    while (word != ADTS_SYNCWORD) {
        // stop at the end of the chunk: the bits beyond it are only zeros
        if (past_end(reader)) return STATUS_FAILED;
        word = ((word & 0xFu) << 8) | get_bits(reader, 8);
    }
    return STATUS_OK;
}

// The byte the syncword just read starts at (the search starts at a byte boundary).
int32_t syncword_start(const BitReader &reader) {
    return static_cast<int32_t>((int64_t{reader.byte_position} * 8 - reader.bits_left - 12) / 8);
}

void read_adts_fields(BitReader &reader, AdtsHeader &header) {
    header.syncword = static_cast<int32_t>(ADTS_SYNCWORD);
    header.id = read_field(reader, 1);
    header.layer = read_field(reader, 2);
    header.protection_absent = read_field(reader, 1);
    header.profile = read_field(reader, 2);
    header.sampling_frequency_index = read_field(reader, 4);
    header.private_bit = read_field(reader, 1);
    header.channel_configuration = read_field(reader, 3);
    header.original_copy = read_field(reader, 1);
    header.home = read_field(reader, 1);
    header.ident_bit = read_field(reader, 1);
    header.ident_start = read_field(reader, 1);
    header.aac_frame_length = read_field(reader, 13);
    header.adts_buffer_fullness = read_field(reader, 11);
    header.number_of_raw_data_blocks_in_frame = read_field(reader, 2);
    // the CRC is read and not checked
    if (header.protection_absent == 0) header.crc_check = read_field(reader, 16);
}

void read_chars(BitReader &reader, char *out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<char>(read_field(reader, 8));
    out[count] = '\0';
}

// Skips a descriptor size: one byte, or four whose first is 0x80; `long_skip` covers the
// three further size bytes and the fields after them, `short_skip` those fields alone.
void skip_descriptor_size(BitReader &reader, int32_t long_skip, int32_t short_skip) {
    const uint32_t first = get_bits(reader, 8);
    skip_bytes(reader, first == LONG_DESCRIPTOR_SIZE ? long_skip : short_skip);
}

// GASpecificConfig, then the program configuration when the channel configuration is 0.
Status read_ga_config(DecoderState &state, StreamInfo &info, char *message) {
    BitReader &reader = state.frame.reader;
    if (get_bits(reader, 1) != 0) {  // frameLengthFlag: 960 samples per frame
        report_error(reader.error, msg::FRAME_LENGTH_960, VEDOVER_FAIL_FRAME_LENGTH);
        write_text(message, msg::FRAME_LENGTH_960);
        return STATUS_FAILED;
    }
    if (get_bits(reader, 1) != 0) get_bits(reader, 14);  // dependsOnCoreCoder: coreCoderDelay
    get_bits(reader, 1);                                 // extensionFlag
    if (info.channels != 0) return STATUS_OK;
    if (read_program_config(state, state.frame.pce) != STATUS_OK) {
        write_message(message, "%s", reader.error.text);
        return STATUS_FAILED;
    }
    info.channels = state.frame.pce.channel_count;
    return STATUS_OK;
}

int32_t read_sampling_frequency(BitReader &reader) {
    const int32_t index = read_field(reader, 4);
    return index == EXPLICIT_RATE_INDEX ? read_field(reader, 24) : sampling_frequencies[index];
}

// Bits of the configuration not read yet: up to `end_bit` of the input.
int64_t bits_unread(const BitReader &reader, int64_t end_bit) {
    return end_bit - (int64_t{reader.byte_position} * 8 - reader.bits_left);
}

constexpr uint32_t SBR_SYNC_EXTENSION = 0x2b7;
constexpr uint32_t PS_SYNC_EXTENSION = 0x548;
constexpr int32_t OBJECT_TYPE_LC = 2;
constexpr int32_t OBJECT_TYPE_SBR = 5;
constexpr int32_t OBJECT_TYPE_PS = 29;

// The sync extensions after an LC configuration, read only where the configuration has the
// bits for them: 0x2b7, extension object type 5, sbrPresentFlag, and when it is set the
// extension sampling frequency, then perhaps 0x548 and psPresentFlag. Each flag says the tool
// is there or, cleared, that it is not (its data in the frames is then ignored).
void read_sync_extensions(BitReader &reader, int64_t end_bit, StreamConfig &config) {
    if (bits_unread(reader, end_bit) < 16) return;
    BitReader probe = reader;
    if (get_bits(probe, 11) != SBR_SYNC_EXTENSION || get_bits(probe, 5) != OBJECT_TYPE_SBR) return;
    const bool sbr = get_bits(probe, 1) != 0;
    int32_t ps = -1;  // not said
    if (sbr) {
        read_sampling_frequency(probe);
        if (bits_unread(probe, end_bit) >= 12 && get_bits(probe, 11) == PS_SYNC_EXTENSION)
            ps = static_cast<int32_t>(get_bits(probe, 1));
    }
    if (past_end(probe) || bits_unread(probe, end_bit) < 0) return;
    reader = probe;
    config.sbr_signalled = sbr ? 1 : 0;
    config.sbr_absent = sbr ? 0 : 1;
    if (ps >= 0) {
        config.ps_signalled = ps;
        config.ps_absent = 1 - ps;
    }
}

// AudioSpecificConfig in the input up to `end_bit`; returns the audio object type of the core
// (the underlying one of an SBR configuration, object type 5 or 29), or -1 when it fails.
// What the configuration says of SBR and parametric stereo goes to state.config.
int32_t read_audio_specific_config(DecoderState &state, StreamInfo &info, int64_t end_bit, char *message) {
    BitReader &reader = state.frame.reader;
    StreamConfig &config = state.config;
    int32_t object_type = read_field(reader, 5);
    info.sample_rate = read_sampling_frequency(reader);
    info.channels = read_field(reader, 4);
    config.sbr_signalled = config.sbr_absent = config.ps_signalled = config.ps_absent = 0;
    if (object_type == OBJECT_TYPE_SBR || object_type == OBJECT_TYPE_PS) {
        config.sbr_signalled = 1;
        config.ps_signalled = object_type == OBJECT_TYPE_PS ? 1 : 0;
        read_sampling_frequency(reader);  // the extension's: twice the core rate
        object_type = read_field(reader, 5);
    }
    if (object_type >= 1 && object_type <= 4 && read_ga_config(state, info, message) != STATUS_OK)
        return -1;
    if (!config.sbr_signalled && object_type == OBJECT_TYPE_LC) read_sync_extensions(reader, end_bit, config);
    return object_type;
}

// What an esds payload and a bare configuration say alike.
void describe_configured_stream(DecoderState &state, StreamInfo &info, int32_t object_type) {
    info.header_length = state.frame.reader.byte_position;
    info.reserved_zero = 0;
    info.profile = object_type - 1;
    info.bits_per_sample = 16;
    state.config.profile = object_type - 1;
}

constexpr int32_t ID3_HEADER_SIZE = 10;
constexpr uint8_t ID3_FOOTER_FLAG = 0x10;

// The length of the ID3v2 tag at `b` (header, body and footer), 0 when there is none: "ID3",
// a version and revision below 0xFF, flags, and a size of four 7-bit bytes.
int64_t id3v2_tag_length(const uint8_t *b, int64_t left) {
    if (left < ID3_HEADER_SIZE || std::memcmp(b, "ID3", 3) != 0 || b[3] == 0xFF || b[4] == 0xFF) return 0;
    int64_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (b[i] >= 0x80) return 0;
        body = (body << 7) | b[i];
    }
    return ID3_HEADER_SIZE + body + ((b[5] & ID3_FOOTER_FLAG) != 0 ? ID3_HEADER_SIZE : 0);
}

}  // namespace

int64_t id3v2_tags_length(const uint8_t *input, int32_t size) {
    if (input == nullptr) return 0;
    int64_t total = 0;
    // tags may follow each other; each is at least its header long, so the loop ends
    while (total < size) {
        const int64_t tag = id3v2_tag_length(input + total, size - total);
        if (tag == 0) break;
        total += tag;
    }
    return total;
}

Status read_adts_header(DecoderState &state, AdtsHeader &header) {
    BitReader &reader = state.frame.reader;
    header.frame_start = -1;
    if (find_syncword(reader) != STATUS_OK) return STATUS_FAILED;
    header.frame_start = syncword_start(reader);
    read_adts_fields(reader, header);
    if (header.layer != 0) return STATUS_FAILED;
    state.config.profile = header.profile;
    state.config.sample_rate_index = header.sampling_frequency_index;
    return STATUS_OK;
}

Status read_adif_header(DecoderState &state, AdifHeader &header, ProgramConfig &pce) {
    BitReader &reader = state.frame.reader;
    read_chars(reader, header.adif_id, 4);
    if (std::memcmp(header.adif_id, "ADIF", 4) != 0) return STATUS_FAILED;
    header.ident_present = read_field(reader, 1);
    if (header.ident_present) read_chars(reader, header.ident, 9);
    else header.ident[0] = '\0';
    header.original_copy = read_field(reader, 1);
    header.home = read_field(reader, 1);
    header.bitstream_type = read_field(reader, 1);
    header.bitrate = read_field(reader, 23);
    // every element goes into the same record: the last one is what open reports
    const int32_t programs = read_field(reader, 4) + 1;
    for (int32_t i = 0; i < programs; ++i) {
        if (header.bitstream_type == 0) get_bits(reader, 20);  // adif_buffer_fullness
        if (read_program_config(state, pce) != STATUS_OK) return STATUS_FAILED;
    }
    return STATUS_OK;
}

Status read_esds(DecoderState &state, StreamInfo &info, char *message) {
    BitReader &reader = state.frame.reader;
    if (reader.buffer_size < 4 || reader.buffer == nullptr ||
        std::memcmp(reader.buffer, "esds", 4) != 0) {
        write_text(message, msg::ESDS_CHECK);
        return STATUS_FAILED;
    }
    skip_bytes(reader, 9);                 // box type, version and flags, ES_Descriptor tag
    skip_descriptor_size(reader, 6, 3);    // then ES_ID and flags
    skip_bytes(reader, 1);                 // DecoderConfigDescriptor tag
    skip_descriptor_size(reader, 8, 5);    // then objectTypeIndication, streamType, bufferSizeDB
    const uint32_t max_bitrate = get_bits(reader, 32);
    get_bits(reader, 32);                  // avgBitrate
    skip_bytes(reader, 1);                 // DecoderSpecificInfo tag
    uint32_t config_size = get_bits(reader, 8);
    if (config_size == LONG_DESCRIPTOR_SIZE) {
        skip_bytes(reader, 2);
        config_size = get_bits(reader, 8);
    }
    const int64_t end_bit = int64_t{reader.byte_position} * 8 - reader.bits_left + int64_t{8} * config_size;
    const int32_t object_type = read_audio_specific_config(state, info, end_bit, message);
    if (object_type < 0) return STATUS_FAILED;

    // a rate of 0 leaves the frame size unknown; open refuses such a stream
    info.input_bytes_per_frame = 0;
    if (info.sample_rate > 0)
        info.input_bytes_per_frame = bytes_per_frame(max_bitrate, info.sample_rate, 200);
    describe_configured_stream(state, info, object_type);
    info.bit_rate = static_cast<int32_t>(max_bitrate);
    return STATUS_OK;
}

Status read_bare_audio_config(DecoderState &state, StreamInfo &info, char *message) {
    BitReader &reader = state.frame.reader;
    if (reader.buffer == nullptr || reader.buffer_size < 2) {
        report_error(reader.error, msg::AUDIO_CONFIG_CHECK, VEDOVER_FAIL_STREAM_HEADER);
        write_text(message, msg::AUDIO_CONFIG_CHECK);
        return STATUS_FAILED;
    }
    const int32_t object_type = read_audio_specific_config(state, info, int64_t{reader.buffer_size} * 8, message);
    if (object_type < 0) return STATUS_FAILED;
    if (past_end(reader)) {
        note_reason(reader.error, VEDOVER_FAIL_STREAM_HEADER);
        write_text(message, msg::AUDIO_CONFIG_CHECK);
        return STATUS_FAILED;
    }
    // no bit rate: as for ADTS, the largest frame the channels may take
    info.input_bytes_per_frame = 0;
    if (info.sample_rate > 0)
        info.input_bytes_per_frame =
            bytes_per_frame(int64_t{6} * info.sample_rate * info.channels, info.sample_rate, 125);
    describe_configured_stream(state, info, object_type);
    info.bit_rate = 0;
    return STATUS_OK;
}

}  // namespace vedover
