// Decoding speed of the library alone on real streams held in memory: frames per second
// and the multiple of real time, on every kernel path this machine runs.
// Run: build/bin/bench_decoder [benchmark flags] [FILE.aac|FILE.adif ...]
// Files on the command line (raw ADTS or ADIF) are timed as well as the bundled vectors.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/cpu_paths.h"
#include "support/raw_stream_decoder.h"
#include "support/vector_files.h"

namespace {

using vedover::CpuPath;

void decode_stream(benchmark::State &state, const std::vector<uint8_t> &in, CpuPath path) {
    vedover::set_cpu_cap(path);
    size_t frames = 0;
    int32_t rate = 0;
    for (auto _ : state) {
        const vedover::test::DecodedStream d = vedover::test::decode_raw_stream(in);
        benchmark::DoNotOptimize(d.pcm.data());
        frames += d.frames.size();
        rate = d.info.sample_rate;
    }
    const double audio_seconds = static_cast<double>(frames) * 1024.0 / (rate ? rate : 1);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

const char *const BUNDLED[] = {
    "music_stereo_44k_256k.aac", "music_stereo_44k_64k.aac", "transients_stereo_48k.aac",
    "tone_mono_44k.aac",
};

std::string base_name(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);  // leaves the file names
    std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
    for (const char *name : BUNDLED)
        streams.emplace_back(name, vedover::test::read_file(vedover::test::vector_path(name)));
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
