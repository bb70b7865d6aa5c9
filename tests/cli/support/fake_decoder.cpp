// SPDX-License-Identifier: BSD-2-Clause
#include "support/fake_decoder.h"

#include <cstdio>
#include <cstring>

#include "vedover.h"

namespace fake {

// Shared by the tests and the fake: tests choose the behaviour here and read the counters back. It
// outlives a single test, so reset() has to run before the next one relies on defaults.
Control control;

namespace {

// Only its address matters: open hands it out as the handle and decode insists on it, so decoding
// before an open or after a close fails.
int state_marker;
int sbr_payloads = 0;
int32_t channels = 0;
uint32_t speaker_mask = 0;  // of the last multichannel open
int32_t format = 0;

void reset_open_fields(StreamInfo &info) {
    info.bits_per_sample = 16;
    info.samples_per_frame = 1024;
    info.reserved_one = 1;
    info.sample_rate = control.rate;
    info.profile = 1;  // LC
}

int32_t open_raw(StreamInfo &info, char *message) {
    const uint8_t *b = info.input;
    if (info.input_size >= 8 && std::memcmp(b, "ADIF", 4) == 0) {
        format = STREAM_ADIF;
        channels = b[4];
        info.header_length = 8;
        info.input_bytes_per_frame = 300;
    } else if (info.input_size >= 7 && b[0] == 0xFF && (b[1] & 0xF0) == 0xF0) {
        format = STREAM_ADTS;
        // The channel configuration is three bits split over two bytes: the low bit of b[2] and
        // the top two of b[3]. For 5.1 they are 1 and 2, giving 1 << 2 | 2 = 6.
        channels = (b[2] & 1) << 2 | b[3] >> 6;
        info.input_bytes_per_frame = 768 * channels + 125;
    } else {
        std::snprintf(message, 128, "AAC file format check error!!");
        return 1;
    }
    return 0;
}

int32_t open(void **handle, StreamInfo &info, char *message) {
    if (info.raw_stream != 0) {
        if (open_raw(info, message) != 0) return 1;
    } else {
        // The 32 bytes are needed because the channel count is read from byte 31.
        if (info.input_size < 32 || std::memcmp(info.input, "esds", 4) != 0) {
            std::snprintf(message, 128, "esds data check error!!");
            return 1;
        }
        format = STREAM_ESDS;
        // The second AudioSpecificConfig byte holds the channel configuration in bits 6 to 3: 0x10
        // >> 3 is 2, stereo.
        channels = (info.input[31] >> 3) & 15;
    }
    info.format = format;
    info.channels = channels;
    reset_open_fields(info);
    // A warning leaves the result at 0, so the host must tell it from an error by the status and
    // not by the text.
    if (control.open_warning != nullptr) std::snprintf(message, 128, "%s", control.open_warning);
    ++control.opens;
    sbr_payloads = 0;
    *handle = &state_marker;
    return 0;
}

int32_t frame_length(const FrameIo &io) {
    if (format == STREAM_ESDS) return io.input_size;
    if (format == STREAM_ADIF) return io.input_size > 0 ? io.input[0] : 0;
    if (io.input_size < 7) return 0;
    // The 13-bit length takes 2 bits, 8 bits and 3 bits from three bytes: with 0, 0x2E and 0x60 it
    // is 46 * 8 + 3 = 371. Zero, returned above for short input, makes decode fail.
    return (io.input[3] & 3) << 11 | io.input[4] << 3 | io.input[5] >> 5;
}

int32_t facts(StreamFacts &f) {
    f = StreamFacts{0, 1, 0, control.calls, sbr_payloads, speaker_mask};
    return 0;
}

int32_t decode(void **handle, FrameIo &io, char *message) {
    // The index is taken before any check, so failed calls use one up too and the samples of later
    // frames show the gap. SBR payloads are likewise counted for calls that then fail.
    const int call = control.calls++;
    if (control.sbr_from_call >= 0 && call >= control.sbr_from_call) ++sbr_payloads;
    const int32_t length = frame_length(io);
    if (*handle != &state_marker || control.fail_calls.count(call) || length == 0 ||
        length > io.input_size) {
        std::snprintf(message, 128, "fake failure at call %d", call);
        return 1;
    }
    for (int i = 0; i < channels * 1024; ++i) io.pcm[i] = static_cast<int16_t>(call);
    io.output_bytes = channels * 2048;
    io.consumed_bytes = length;
    return 0;
}

uint32_t configuration_mask(int32_t count) {
    // Indexed by channel count, in WAV speaker bits: 6 gives 0x3F (FL FR FC LFE BL BR), and 8 adds
    // 0x600 for SL and SR. The caller has already turned 7 into 8.
    const uint32_t masks[9] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0x3F, 0x63F};
    return count >= 0 && count <= 8 ? masks[count] : 0;
}

int32_t open_multichannel(void **handle, StreamInfo &info, char *message) {
    // Success is reported but the handle stays untouched and nothing is counted, just as entry
    // treats an operation it does not know. The host can notice only by the handle.
    if (control.old_library) return 0;
    ++control.multichannel_opens;
    const int32_t result = open(handle, info, message);
    if (channels == 7) channels = info.channels = 8;  // configuration 7 is 7.1
    speaker_mask = result == 0 ? configuration_mask(channels) : 0;
    return result;
}

}  // namespace

// The format, channels and mask of the last open stay until another open replaces them.
void reset() {
    control = Control{};
    sbr_payloads = 0;
}

int32_t entry(void **handle, int32_t operation, void *record, char *message) {
    switch (operation) {
    case DECODER_OPEN: return open(handle, *static_cast<StreamInfo *>(record), message);
    case DECODER_DECODE: return decode(handle, *static_cast<FrameIo *>(record), message);
    case DECODER_OPEN_MULTICHANNEL: return open_multichannel(handle, *static_cast<StreamInfo *>(record), message);
    case DECODER_CLOSE: *handle = nullptr; return 0;
    case DECODER_GET_FACTS: return facts(*static_cast<StreamFacts *>(record));
    default: return 0;
    }
}

}  // namespace fake
