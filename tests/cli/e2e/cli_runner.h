// SPDX-License-Identifier: BSD-2-Clause
// Running the vedover program from the end-to-end tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "support/mp4_edit.h"
#include "support/process.h"
#include "support/test_files.h"

#ifndef VEDOVER_CLI
#error "VEDOVER_CLI must name the vedover program"
#endif

namespace e2e {

using testmp4::Bytes;

inline testproc::RunResult vedover(std::vector<std::string> args, testproc::RunRequest request = {}) {
    args.insert(args.begin(), VEDOVER_CLI);
    request.args = args;
    return testproc::run(request);
}

inline std::string vec(const std::string &name) { return testfiles::vector_path(name); }

// Interleaved samples of a WAV file (after its header) or of a raw file (header 0).
inline constexpr size_t WAV = ~size_t{0};
inline std::vector<int16_t> samples_of(const Bytes &bytes, size_t header = WAV) {
    if (header == WAV) header = testfiles::wav_data_offset(bytes);
    std::vector<int16_t> s;
    for (size_t i = header; i + 1 < bytes.size(); i += 2)
        s.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    return s;
}

inline uint32_t le32(const Bytes &b, size_t at) {
    return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
           uint32_t{b.at(at + 3)} << 24;
}

// Largest difference between two sample sequences of the same length.
inline int max_difference(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Bytes from (value, bit count) fields, most significant bit first, zero-padded.
inline Bytes pack_bits(std::initializer_list<std::pair<uint32_t, int>> fields) {
    Bytes out;
    size_t bits = 0;
    for (const auto &[value, count] : fields)
        for (int i = count - 1; i >= 0; --i, ++bits) {
            if (bits % 8 == 0) out.push_back(0);
            out.back() = static_cast<uint8_t>(out.back() | ((value >> i) & 1u) << (7 - bits % 8));
        }
    return out;
}

// Occurrences of `word` in `text`.
inline size_t lines_with(const std::string &text, const std::string &word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

inline size_t count_lines(const std::string &text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace e2e
