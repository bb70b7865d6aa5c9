// Decoding speed on real streams, held in memory: frames per second and the multiple of
// real time. Run: build/bin/bench_decoder
#include <benchmark/benchmark.h>

#include <string>

#include "support/raw_stream_decoder.h"
#include "support/vector_files.h"

namespace {

void decode_stream(benchmark::State &state, const std::string &name) {
    const std::vector<uint8_t> in = vedover::test::read_file(vedover::test::vector_path(name));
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

BENCHMARK_CAPTURE(decode_stream, music_stereo_44k_256k, std::string("music_stereo_44k_256k.aac"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, music_stereo_44k_64k, std::string("music_stereo_44k_64k.aac"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, transients_stereo_48k, std::string("transients_stereo_48k.aac"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, tone_mono_44k, std::string("tone_mono_44k.aac"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
