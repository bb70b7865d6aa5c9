// SPDX-License-Identifier: BSD-2-Clause
// Feeds a whole ADTS or ADIF file to the library the way a host does, frame by frame.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vedover.h"

namespace vedover::test {

struct FrameResult {
    int32_t status;
    int32_t consumed;
    int32_t offset;  // where the chunk started
    std::string message;
};

struct DecodedStream {
    int32_t open_status = 1;
    StreamInfo info{};
    uint32_t channel_mask = 0;    // the multichannel open's
    bool pcm_overrun = false;     // a decode call wrote past the PCM buffer's room
    std::string open_message;
    std::vector<int16_t> pcm;  // silence in place of failed frames
    std::vector<FrameResult> frames;
    size_t last_frame_samples = 0;  // of the last frame that decoded, all channels
};

// ADTS frame length from the header at p (0 when there is no header there).
inline int32_t adts_frame_length(const uint8_t *p, size_t left) {
    if (left < 7 || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) return 0;
    return ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
}

inline size_t find_adts_sync(const std::vector<uint8_t> &in, size_t from) {
    for (size_t i = from; i + 1 < in.size(); ++i)
        if (in[i] == 0xFF && (in[i + 1] & 0xF6) == 0xF0) return i;
    return in.size();
}

// How a test host opens: the operation, and the PCM room it gives every decode call
// (0: channels x 1024 samples, or x 2048 with VEDOVER_ACCEPT_SBR), guarded on both sides;
// for DECODER_OPEN_STREAM, what it accepts.
struct RawOpen {
    int32_t operation = DECODER_OPEN;
    size_t pcm_room = 0;
    uint32_t accept = 0;
};
inline constexpr size_t PCM_GUARD = 256;
inline constexpr int16_t PCM_CANARY = 0x5A5A;

// Opens `size` bytes at `input` (raw_stream 0: an esds payload) with the operation asked for.
// `message` is the host's buffer: a successful open leaves an earlier text in it.
inline int32_t open_with(const RawOpen &how, const uint8_t *input, size_t size, int32_t raw_stream, void **handle,
                         DecodedStream &out, char (&message)[128]) {
    StreamInfo record{};
    record.raw_stream = raw_stream;
    record.input = input;
    record.input_size = static_cast<int32_t>(size);
    if (how.operation == DECODER_OPEN_STREAM) {
        OpenRequest request{};
        request.record_size = sizeof request;
        request.input_kind = raw_stream ? INPUT_RAW : INPUT_ESDS;
        request.input = input;
        request.input_size = static_cast<int32_t>(size);
        request.accept = how.accept;
        out.open_status = DaRozirEvarad(handle, how.operation, &request, message);
        record = request.info;
    } else {
        out.open_status = DaRozirEvarad(handle, how.operation, &record, message);
    }
    out.info = record;
    out.open_message = message;
    StreamFacts facts{};
    char ignored[128];
    out.channel_mask = out.open_status == 0 && DaRozirEvarad(handle, DECODER_GET_FACTS, &facts, ignored) == 0
                           ? facts.channel_mask
                           : 0;
    return out.open_status;
}

// Decodes one chunk into a guarded buffer of `room` samples; appends the frame's result.
inline int32_t decode_guarded(void **handle, const uint8_t *chunk, size_t size, size_t room, int32_t offset,
                              DecodedStream &out) {
    std::vector<int16_t> buffer(room + 2 * PCM_GUARD, PCM_CANARY);
    FrameIo io{chunk, static_cast<int32_t>(size), buffer.data() + PCM_GUARD, 0, 0};
    char message[128] = {};
    const int32_t status = DaRozirEvarad(handle, DECODER_DECODE, &io, message);
    for (size_t i = 0; i < PCM_GUARD; ++i)
        out.pcm_overrun = out.pcm_overrun || buffer[i] != PCM_CANARY || buffer[PCM_GUARD + room + i] != PCM_CANARY;
    const size_t written = status == 0 ? std::min<size_t>(static_cast<size_t>(std::max(io.output_bytes, 0)) / 2, room) : 0;
    out.pcm_overrun = out.pcm_overrun || (status == 0 && static_cast<size_t>(io.output_bytes) > 2 * room);
    out.frames.push_back({status, io.consumed_bytes, offset, message});
    // a failed frame is as long as the one before it (1024 samples for a first frame)
    const size_t frame_samples = out.last_frame_samples != 0 ? out.last_frame_samples
                                                              : static_cast<size_t>(std::max(out.info.channels, 0)) * 1024;
    if (status == 0) out.last_frame_samples = written;
    if (status == 0) out.pcm.insert(out.pcm.end(), buffer.begin() + PCM_GUARD, buffer.begin() + PCM_GUARD + written);
    else out.pcm.insert(out.pcm.end(), frame_samples, int16_t{0});
    return status;
}

// Opens the stream from its first byte or, as a host does with junk in front, from its
// first ADTS syncword; returns where the stream starts.
inline size_t open_raw_stream(const std::vector<uint8_t> &in, void **handle, DecodedStream &out,
                              const RawOpen &how = {}) {
    char message[128] = {};
    size_t start = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        open_with(how, in.data() + start, in.size() - start, 1, handle, out, message);
        if (out.open_status == 0 || (start = find_adts_sync(in, 0)) >= in.size()) break;
    }
    return start;
}

// Every frame of a raw stream into one PCM buffer that each frame overwrites, as a timed
// loop wants it (the library measured, not the keeping of its output); framing as in
// decode_raw_stream, a failed ADTS frame stepped over to the next syncword. Returns the
// frames decoded (0 when the stream does not open) and the output rate in *sample_rate.
inline size_t decode_frames_in_place(const std::vector<uint8_t> &in, const RawOpen &how, std::vector<int16_t> &pcm,
                                     int32_t *sample_rate = nullptr) {
    DecodedStream opened;
    void *handle = nullptr;
    const size_t start = open_raw_stream(in, &handle, opened, how);
    if (opened.open_status != 0) return 0;
    if (sample_rate != nullptr) *sample_rate = opened.info.sample_rate;
    const bool adts = opened.info.format == STREAM_ADTS;
    const size_t want = std::max<size_t>(static_cast<size_t>(opened.info.input_bytes_per_frame), 1661);
    const int32_t channels = (how.accept & VEDOVER_ACCEPT_PS_STEREO) ? std::max(opened.info.channels, 2) : opened.info.channels;
    pcm.resize(static_cast<size_t>(std::max(channels, 1)) * ((how.accept & VEDOVER_ACCEPT_SBR) ? 2048 : 1024));
    char message[128] = {};
    size_t offset = start + static_cast<size_t>(opened.info.header_length);
    size_t frames = 0;
    while (offset < in.size()) {
        FrameIo io{in.data() + offset, static_cast<int32_t>(std::min(want, in.size() - offset)), pcm.data(), 0, 0};
        const int32_t status = DaRozirEvarad(&handle, DECODER_DECODE, &io, message);
        ++frames;
        if (status == 0 && io.consumed_bytes > 0) {
            offset += static_cast<size_t>(io.consumed_bytes);
            continue;
        }
        if (!adts) break;
        const size_t sync = find_adts_sync(in, offset + 1);
        if (sync >= in.size()) break;
        offset = sync;
    }
    DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr);
    return frames;
}

inline DecodedStream decode_raw_stream(const std::vector<uint8_t> &in, const RawOpen &how = {}) {
    DecodedStream out;
    void *handle = nullptr;
    const size_t start = open_raw_stream(in, &handle, out, how);
    if (out.open_status != 0) return out;
    const bool adts = out.info.format == STREAM_ADTS;
    const size_t want = std::max<size_t>(static_cast<size_t>(out.info.input_bytes_per_frame), 1661);
    // a host that takes stereo from a mono core sizes for two channels
    const int32_t channels = (how.accept & VEDOVER_ACCEPT_PS_STEREO) ? std::max(out.info.channels, 2) : out.info.channels;
    const size_t frame_samples = static_cast<size_t>(channels) * ((how.accept & VEDOVER_ACCEPT_SBR) ? 2048 : 1024);
    const size_t room = how.pcm_room != 0 ? how.pcm_room : std::max<size_t>(frame_samples, 1);
    size_t offset = start + static_cast<size_t>(out.info.header_length);
    while (offset < in.size()) {
        if (adts && find_adts_sync(in, offset) >= in.size()) break;
        const size_t size = std::min(want, in.size() - offset);
        const int32_t status =
            decode_guarded(&handle, in.data() + offset, size, room, static_cast<int32_t>(offset), out);
        // a failed ADTS frame is stepped over as the library says
        const int32_t consumed = out.frames.back().consumed;
        if (status != 0 && consumed <= 0) break;  // a raw data block without its length: no way to resync
        offset += static_cast<size_t>(consumed);
    }
    DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr);
    return out;
}

}  // namespace vedover::test
