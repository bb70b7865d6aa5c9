// SPDX-License-Identifier: BSD-2-Clause
// What the HE-AAC tests share as hosts: the request that opens a raw stream with what the
// host accepts, and the frames of an ADTS stream.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vedover.h"

namespace vedover::test {

// A request for DECODER_OPEN_STREAM of a raw ADTS/ADIF stream.
inline OpenRequest raw_request(const std::vector<uint8_t> &stream, uint32_t accept) {
    OpenRequest request{};
    request.record_size = sizeof request;
    request.input_kind = INPUT_RAW;
    request.input = stream.data();
    request.input_size = static_cast<int32_t>(stream.size());
    request.accept = accept;
    return request;
}

// The ADTS frames of a stream, as [offset, size), up to the first that is not whole.
inline std::vector<std::pair<size_t, size_t>> adts_frames(const std::vector<uint8_t> &s) {
    std::vector<std::pair<size_t, size_t>> frames;
    for (size_t at = 0; at + 7 <= s.size();) {
        const size_t size = (size_t{s[at + 3]} & 3) << 11 | size_t{s[at + 4]} << 3 | s[at + 5] >> 5;
        if (s[at] != 0xFF || size < 7 || at + size > s.size()) break;
        frames.emplace_back(at, size);
        at += size;
    }
    return frames;
}

}  // namespace vedover::test
