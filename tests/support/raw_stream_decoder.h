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
    std::string open_message;
    std::vector<int16_t> pcm;  // silence in place of failed frames
    std::vector<FrameResult> frames;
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

// Opens the stream from its first byte or, as a host does with junk in front, from its
// first ADTS syncword; returns where the stream starts.
inline size_t open_raw_stream(const std::vector<uint8_t> &in, void **handle, DecodedStream &out) {
    char message[128] = {};
    size_t start = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.info = StreamInfo{};
        out.info.raw_stream = 1;
        out.info.input = in.data() + start;
        out.info.input_size = static_cast<int32_t>(in.size() - start);
        out.open_status = DaRozirEvarad(handle, DECODER_OPEN, &out.info, message);
        out.open_message = message;
        if (out.open_status == 0 || (start = find_adts_sync(in, 0)) >= in.size()) break;
    }
    return start;
}

inline DecodedStream decode_raw_stream(const std::vector<uint8_t> &in) {
    DecodedStream out;
    void *handle = nullptr;
    char message[128] = {};
    const size_t start = open_raw_stream(in, &handle, out);
    if (out.open_status != 0) return out;
    const bool adts = out.info.format == STREAM_ADTS;
    const size_t want = std::max<size_t>(static_cast<size_t>(out.info.input_bytes_per_frame), 1661);
    const size_t frame_samples = static_cast<size_t>(out.info.channels) * 1024;
    std::vector<int16_t> pcm(std::max<size_t>(frame_samples, 1));
    size_t offset = start + (adts ? 0 : static_cast<size_t>(out.info.header_length));
    while (offset < in.size()) {
        if (adts && find_adts_sync(in, offset) >= in.size()) break;
        const size_t size = std::min(want, in.size() - offset);
        FrameIo io{in.data() + offset, static_cast<int32_t>(size), pcm.data(), 0, 0};
        message[0] = 0;
        const int32_t status = DaRozirEvarad(&handle, DECODER_DECODE, &io, message);
        out.frames.push_back({status, status == 0 ? io.consumed_bytes : 0,
                              static_cast<int32_t>(offset), message});
        if (status == 0) {
            out.pcm.insert(out.pcm.end(), pcm.begin(), pcm.begin() + io.output_bytes / 2);
            offset += static_cast<size_t>(io.consumed_bytes);
        } else {
            out.pcm.insert(out.pcm.end(), frame_samples, int16_t{0});
            if (!adts) break;  // a raw data block without its length: no way to resync
            const size_t sync = find_adts_sync(in, offset);
            const int32_t length = adts_frame_length(in.data() + sync, in.size() - sync);
            offset = sync + static_cast<size_t>(std::max(length, 1));
        }
    }
    DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr);
    return out;
}

}  // namespace vedover::test
