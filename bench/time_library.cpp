// SPDX-License-Identifier: BSD-2-Clause
// The library alone on one raw ADTS or ADIF file held in memory: opened as a host that takes
// every layout and HE-AAC at the full rate opens, every frame decoded through the exported entry point into one PCM buffer,
// timed from open to close. Prints the best of the rounds in milliseconds and the frames.
// Run: build/bin/time_library [-p c|sse41|avx2|avx512|neon] [-n ROUNDS] FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/decoder.h"
#include "support/cpu_paths.h"
#include "support/raw_stream_decoder.h"
#include "support/vector_files.h"

namespace {

// Frames decoded, 0 when the stream does not open: opened as a host that takes every
// channel layout and HE-AAC at the full rate opens (an LC stream decodes as through
// DECODER_OPEN_MULTICHANNEL).
size_t decode_all(const std::vector<uint8_t> &in, std::vector<int16_t> &pcm) {
    const vedover::test::RawOpen how{DECODER_OPEN_STREAM, 0,
                                     VEDOVER_ACCEPT_MULTICHANNEL | VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_PS_STEREO};
    return vedover::test::decode_frames_in_place(in, how, pcm);
}

int usage() {
    std::fprintf(stderr, "usage: time_library [-p PATH] [-n ROUNDS] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 1;
    const char *file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
            const int path = vedover::test::cpu_path_from_name(argv[++i]);
            if (path < 0) return usage();
            vedover::set_cpu_cap(static_cast<vedover::CpuPath>(path));
        } else if (file == nullptr) {
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (file == nullptr || rounds < 1) return usage();
    const std::vector<uint8_t> in = vedover::test::read_file(file);
    std::vector<int16_t> pcm;
    double best = 0;
    size_t frames = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        frames = decode_all(in, pcm);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
        if (r == 0 || took.count() < best) best = took.count();
    }
    if (frames == 0) {
        std::fprintf(stderr, "%s: does not open\n", file);
        return 1;
    }
    std::printf("%.1f ms %zu frames (%s)\n", best, frames,
                vedover::test::cpu_path_name(vedover::cpu_path_for_open()));
    return 0;
}
