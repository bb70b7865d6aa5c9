// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: any bytes as a raw stream, or (first byte odd) as an esds payload followed
// by raw data blocks; with bit 1 of the first byte set, opened to take SBR at the full rate
// and up to 8 channels. Builds with libFuzzer, or with the replay main in replay_main.cpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vedover.h"

namespace {

constexpr int MAX_FRAMES = 64;

void decode_frames(void **handle, const StreamInfo &info, const uint8_t *data, size_t size) {
    std::vector<int16_t> pcm(8 * 2048);
    char message[128];
    size_t offset = info.format == STREAM_ADTS ? 0 : static_cast<size_t>(info.header_length);
    if (info.format == STREAM_ESDS) offset = 0;
    for (int frame = 0; frame < MAX_FRAMES && offset < size; ++frame) {
        const size_t chunk = std::min<size_t>(size - offset, 2048);
        FrameIo io{data + offset, static_cast<int32_t>(chunk), pcm.data(), 0, 0};
        if (DaRozirEvarad(handle, DECODER_DECODE, &io, message) != 0) {
            offset += 1;
            continue;
        }
        offset += static_cast<size_t>(std::max(io.consumed_bytes, 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    void *handle = nullptr;
    char message[128];
    StreamInfo info{};
    const bool esds = (data[0] & 1) != 0;
    const size_t header = esds ? std::min<size_t>(data[1], size - 2) : size - 1;
    info.raw_stream = esds ? 0 : 1;
    info.input = data + (esds ? 2 : 1);
    info.input_size = static_cast<int32_t>(header);
    int32_t opened = 1;
    if ((data[0] & 2) != 0) {
        OpenRequest request{};
        request.record_size = sizeof request;
        request.input_kind = esds ? INPUT_ESDS : INPUT_RAW;
        request.input = info.input;
        request.input_size = info.input_size;
        request.accept = VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_MULTICHANNEL;
        opened = DaRozirEvarad(&handle, DECODER_OPEN_STREAM, &request, message);
        info = request.info;
    } else {
        opened = DaRozirEvarad(&handle, DECODER_OPEN, &info, message);
    }
    if (opened == 0) {
        if (esds)
            decode_frames(&handle, info, data + 2 + header, size - 2 - header);
        else
            decode_frames(&handle, info, data + 1, size - 1);
    }
    DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr);
    return 0;
}
