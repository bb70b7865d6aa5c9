// SPDX-License-Identifier: BSD-2-Clause
// Decoding speed of the library alone on real streams held in memory: frames per second
// and the multiple of real time, on every kernel path this machine runs. Streams are opened
// as a multichannel host opens them (DECODER_OPEN_MULTICHANNEL); the 5.1 and 7.1 streams
// come first.
// Run: build/bin/bench_decoder [benchmark flags] [FILE.aac|FILE.adif ...]
// Files on the command line (raw ADTS or ADIF) are timed as well as the bundled vectors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "api/decoder.h"
#include "support/cpu_paths.h"
#include "support/raw_stream_decoder.h"
#include "support/vector_files.h"

namespace {

using vedover::CpuPath;

// Frames decoded; the PCM of each frame overwrites the last, so that the loop measures the
// library, not the keeping of its output.
size_t decode_frames(const std::vector<uint8_t> &in, int32_t &sample_rate) {
    std::vector<int16_t> pcm;
    const size_t frames =
        vedover::test::decode_frames_in_place(in, vedover::test::RawOpen{DECODER_OPEN_MULTICHANNEL, 0}, pcm, &sample_rate);
    benchmark::DoNotOptimize(pcm.data());
    return frames;
}

void decode_stream(benchmark::State &state, const std::vector<uint8_t> &in, CpuPath path) {
    vedover::set_cpu_cap(path);  // each decode_frames opens its stream under the cap
    size_t frames = 0;
    int32_t rate = 0;
    for (auto _ : state) frames += decode_frames(in, rate);
    const double audio_seconds = static_cast<double>(frames) * 1024.0 / (rate ? rate : 1);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

// 5.1 from the suite's vectors; 7.1 as ADTS in bench/streams (the suite's 7.1 vector is MP4,
// the same frames remuxed)
const char *const BUNDLED[] = {
    "mc_5.1_48k.aac", BENCH_STREAM_DIR "/mc_7.1_48k.aac", "music_stereo_44k_256k.aac",
    "music_stereo_44k_64k.aac", "transients_stereo_48k.aac", "tone_mono_44k.aac",
};

std::string base_name(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);  // leaves the file names
    std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
    for (const std::string name : BUNDLED) {
        const std::string path = name.front() == '/' ? name : vedover::test::vector_path(name);
        streams.emplace_back(base_name(name), vedover::test::read_file(path));
        if (streams.back().second.empty()) std::fprintf(stderr, "cannot read %s\n", path.c_str());
    }
    for (int i = 1; i < argc; ++i) streams.emplace_back(base_name(argv[i]), vedover::test::read_file(argv[i]));
    for (const auto &[name, bytes] : streams)
        for (CpuPath path : vedover::test::runnable_cpu_paths())
            benchmark::RegisterBenchmark((name + "/" + vedover::test::cpu_path_name(path)).c_str(),
                                         [&bytes = bytes, path](benchmark::State &s) { decode_stream(s, bytes, path); })
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
