// SPDX-License-Identifier: BSD-2-Clause
// Reading the bundled vectors and opening or decoding them whatever their container.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/raw_stream_decoder.h"
#include "vedover.h"

namespace vedover::test {

inline std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string vector_path(const std::string &name) {
    return std::string(VEDOVER_VECTOR_DIR) + "/" + name;
}

inline bool is_mp4_name(const std::string &name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".m4a") == 0;
}

struct OpenedStream {
    int32_t status = 1;
    StreamInfo info{};
    std::string message;
};

// The esds payload of an MP4 file, from its type on (a plain scan: enough for the vectors).
inline std::vector<uint8_t> esds_of(const std::vector<uint8_t> &file) {
    for (size_t i = 4; i + 4 <= file.size(); ++i) {
        if (std::memcmp(&file[i], "esds", 4) != 0) continue;
        const size_t size = (size_t{file[i - 4]} << 24) | (size_t{file[i - 3]} << 16) |
                            (size_t{file[i - 2]} << 8) | file[i - 1];
        if (size < 8 || i - 4 + size > file.size()) break;
        return {file.begin() + static_cast<long>(i), file.begin() + static_cast<long>(i - 4 + size)};
    }
    return {};
}

struct DecodedPcm {
    bool ok = false;
    std::string message;
    int failed_frames = 0;
    std::vector<int16_t> pcm;
};

// Through the host library, as the command-line decoder opens and decodes a file: the
// container told by content, every frame written (no gapless trimming).
OpenedStream open_vector(const std::string &name);
DecodedPcm decode_vector(const std::string &name);

}  // namespace vedover::test
