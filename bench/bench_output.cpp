// SPDX-License-Identifier: BSD-2-Clause
// Speed of the stages around the filterbank, one frame at a time on every kernel path this
// machine runs: the 16-bit PCM conversion of a mono, a stereo and a 5.1 and 7.1 frame (every
// channel there), and the mid/side and intensity loops over a whole frame's coefficients.
// Run: build/bin/bench_output [benchmark flags]
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "filterbank/kernels.h"
#include "stereo/stereo_kernels.h"
#include "support/cpu_paths.h"

namespace {

using vedover::CpuPath;
constexpr int LENGTH = 1024;

// time samples at the level of ordinary music, a few of them past full scale
std::vector<int32_t> samples(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> any(-(1 << 29), 1 << 29);
    std::vector<int32_t> v(LENGTH);
    for (auto &x : v) x = any(rng);
    return v;
}

void pcm(benchmark::State &state, CpuPath path, int channels) {
    const vedover::FilterbankKernels &k = vedover::filterbank_kernels_for(path);
    std::vector<std::vector<int32_t>> data;
    const int32_t *rows[vedover::PCM_LAYOUT_MAX] = {};
    for (int c = 0; c < channels; ++c) {
        data.push_back(samples(static_cast<unsigned>(c + 1)));
        rows[c] = data.back().data();
    }
    std::vector<int16_t> out(static_cast<size_t>(channels) * LENGTH);
    for (auto _ : state) {
        if (channels == 1) k.pcm_mono(out.data(), rows[0], LENGTH);
        else if (channels == 2) k.pcm_pair(out.data(), rows[0], rows[1], LENGTH);
        else k.pcm_layout(out.data(), rows, channels, LENGTH);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void stereo(benchmark::State &state, CpuPath path, bool intensity) {
    const vedover::StereoKernels &k = vedover::stereo_kernels_for(path);
    auto first = samples(7), second = samples(8);
    for (auto _ : state) {
        if (intensity) k.intensity(second.data(), first.data(), LENGTH, 1, 225726413, 0);
        else k.mid_side(first.data(), second.data(), LENGTH);
        benchmark::DoNotOptimize(first.data());
        benchmark::DoNotOptimize(second.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    for (CpuPath path : vedover::test::runnable_cpu_paths()) {
        const std::string name = vedover::test::cpu_path_name(path);
        for (int channels : {1, 2, 6, 8})
            benchmark::RegisterBenchmark(("pcm_" + std::to_string(channels) + "ch/" + name).c_str(),
                                         [path, channels](benchmark::State &s) { pcm(s, path, channels); });
        benchmark::RegisterBenchmark(("mid_side/" + name).c_str(), [path](benchmark::State &s) { stereo(s, path, false); });
        benchmark::RegisterBenchmark(("intensity/" + name).c_str(), [path](benchmark::State &s) { stereo(s, path, true); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
