// SPDX-License-Identifier: BSD-2-Clause
// Speed of the SBR filterbank kernels alone, one frame's 32 slots of one channel, on every
// kernel path this machine runs: the analysis of the low band (kx 16, as a 24 kHz core at the
// usual crossover has it) and the synthesis of 48 bands (modulation and window).
// Run: build/bin/bench_sbr [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "sbr/sbr_kernels.h"
#include "support/cpu_paths.h"

namespace {

using vedover::CpuPath;

std::vector<int32_t> noise(size_t n, int bits) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any(-(1 << bits), (1 << bits) - 1);
    std::vector<int32_t> v(n);
    for (auto &x : v) x = any(rng);
    return v;
}

void analysis_frame(benchmark::State &state, CpuPath path) {
    const vedover::SbrKernels &k = vedover::sbr_kernels_for(path);
    const auto x = noise(320 + 32 * 32, 28);
    int32_t out[64];
    for (auto _ : state)
        for (int l = 0; l < 32; ++l) {
            k.analysis_slot(x.data() + 32 * l, out, 16);
            benchmark::DoNotOptimize(out);
        }
    state.counters["slots/s"] = benchmark::Counter(32.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void synthesis_frame(benchmark::State &state, CpuPath path) {
    const vedover::SbrKernels &k = vedover::sbr_kernels_for(path);
    auto in = noise(vedover::SBR_SYNTHESIS_BATCH * 128, 24);
    for (int s = 0; s < vedover::SBR_SYNTHESIS_BATCH; ++s) std::memset(&in[128 * s + 96], 0, 32 * sizeof(int32_t));
    std::vector<int32_t> v = noise(1280 + vedover::SBR_SYNTHESIS_BATCH * 128, 28);
    int32_t out[64];
    for (auto _ : state)
        for (int l = 0; l < 32; l += vedover::SBR_SYNTHESIS_BATCH) {
            k.synthesis_transform(in.data(), v.data(), 48);
            for (int s = 0; s < vedover::SBR_SYNTHESIS_BATCH; ++s) {
                k.synthesis_window(v.data() + 128 * s, out);
                benchmark::DoNotOptimize(out);
            }
        }
    state.counters["slots/s"] = benchmark::Counter(32.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    for (CpuPath path : vedover::test::runnable_cpu_paths()) {
        const std::string name = vedover::test::cpu_path_name(path);
        benchmark::RegisterBenchmark(("sbr_analysis_frame/" + name).c_str(),
                                     [path](benchmark::State &s) { analysis_frame(s, path); });
        benchmark::RegisterBenchmark(("sbr_synthesis_frame/" + name).c_str(),
                                     [path](benchmark::State &s) { synthesis_frame(s, path); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
