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

inline OpenedStream open_vector(const std::string &name) {
    std::vector<uint8_t> bytes = read_file(vector_path(name));
    const bool mp4 = is_mp4_name(name);
    if (mp4) bytes = esds_of(bytes);
    OpenedStream s;
    s.info.raw_stream = mp4 ? 0 : 1;
    s.info.input = bytes.data();
    s.info.input_size = static_cast<int32_t>(bytes.size());
    void *handle = nullptr;
    char message[128] = {};
    s.status = DaRozirEvarad(&handle, DECODER_OPEN, &s.info, message);
    s.message = message;
    s.info.input = nullptr;
    DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr);
    return s;
}

struct DecodedPcm {
    bool ok = false;
    std::string message;
    int failed_frames = 0;
    std::vector<int16_t> pcm;
};

DecodedPcm decode_mp4_vector(const std::string &path);

inline DecodedPcm decode_vector(const std::string &name) {
    if (is_mp4_name(name)) return decode_mp4_vector(vector_path(name));
    const DecodedStream d = decode_raw_stream(read_file(vector_path(name)));
    DecodedPcm out;
    out.ok = d.open_status == 0;
    out.message = d.open_message;
    for (const FrameResult &f : d.frames) out.failed_frames += f.status != 0;
    out.pcm = d.pcm;
    return out;
}

}  // namespace vedover::test
