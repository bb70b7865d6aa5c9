// SPDX-License-Identifier: BSD-2-Clause
// Opening hand-made streams through the exported entry point.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/bit_writer.h"
#include "support/vector_files.h"
#include "common/decoder_state.h"
#include "vedover.h"

namespace vedover::test {

// esds payload: box type, version/flags, ES_Descriptor, DecoderConfigDescriptor (maxBitrate and
// avgBitrate 96000), DecoderSpecificInfo with the two AudioSpecificConfig bytes given.
inline std::vector<uint8_t> esds_payload(uint8_t asc0, uint8_t asc1) {
    // The descriptor lengths are fixed for a two-byte config: 0x11 is 13 fixed bytes plus the 4 of
    // the last descriptor, and 0x16 is 3 bytes plus that descriptor's 19.
    return {0x65, 0x73, 0x64, 0x73, 0x00, 0x00, 0x00, 0x00, 0x03, 0x16, 0x00, 0x01, 0x00,
            0x04, 0x11, 0x40, 0x15, 0x00, 0x06, 0x00, 0x00, 0x01, 0x77, 0x00, 0x00, 0x01,
            0x77, 0x00, 0x05, 0x02, asc0, asc1};
}
// 0x11 0x90 reads as 00010 0011 0010: object type 2, rate index 3 (48 kHz), two channels.
inline std::vector<uint8_t> esds_stereo_48k() { return esds_payload(0x11, 0x90); }
inline std::vector<uint8_t> esds_mono_48k() { return esds_payload(0x11, 0x88); }

struct Session {
    void *handle = nullptr;
    StreamInfo info{};
    char message[128] = {};
    // Holds the opened bytes, since info.input points into them after open returns.
    std::vector<uint8_t> input;
    // Room for 1024 samples in each of two channels.
    int16_t pcm[2048] = {};
    FrameIo io{};

    int32_t open(std::vector<uint8_t> bytes, int32_t raw = 1) {
        input = std::move(bytes);
        info = StreamInfo{};
        info.raw_stream = raw;
        info.input = input.data();
        info.input_size = static_cast<int32_t>(input.size());
        std::memset(message, 0, sizeof message);
        return DaRozirEvarad(&handle, DECODER_OPEN, &info, message);
    }
    int32_t decode(const std::vector<uint8_t> &chunk) {
        io = FrameIo{};
        io.input = chunk.data();
        io.input_size = static_cast<int32_t>(chunk.size());
        io.pcm = pcm;
        // No valid count is -1, so a test can tell whether the call set these fields.
        io.output_bytes = -1;
        io.consumed_bytes = -1;
        std::memset(message, 0, sizeof message);
        return DaRozirEvarad(&handle, DECODER_DECODE, &io, message);
    }
    ~Session() { DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr); }
};

// An individual channel stream of silence: long window, max_sfb 0, no tools.
inline void put_silent_ics(BitWriter &w, bool with_ics_info = true) {
    w.put(100, 8);  // global_gain
    // 11 bits: reserved, long window sequence, window shape, max_sfb 0, no prediction. With no
    // bands, no section or scale factor data follows.
    if (with_ics_info) w.put(0, 1).put(0, 2).put(0, 1).put(0, 6).put(0, 1);
    w.put(0, 1).put(0, 1).put(0, 1);  // pulse, tns, gain control
}
inline void put_silent_sce(BitWriter &w, uint32_t tag = 0) {
    w.put(0, 3).put(tag, 4);
    put_silent_ics(w);
}
inline void put_silent_cpe(BitWriter &w, uint32_t tag = 0) {
    // Without a common window each channel carries its own ics_info, hence the default argument
    // twice.
    w.put(1, 3).put(tag, 4).put(0, 1);  // no common window
    put_silent_ics(w);
    put_silent_ics(w);
}
// After one silent SCE, 7 + 22 bits, this ID_END completes exactly 4 bytes.
inline std::vector<uint8_t> end_block(BitWriter &w) { return w.put(7, 3).bytes(); }

}  // namespace vedover::test
