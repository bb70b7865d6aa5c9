// SPDX-License-Identifier: BSD-2-Clause
// Speed of the SBR filterbank kernels alone, one frame's 32 slots of one channel, on every
// kernel path this machine runs: the analysis of the low band (kx 16, as a 24 kHz core at the
// usual crossover has it) and the synthesis of 48 bands (modulation and window; the
// modulation's cost does not depend on the bands in use).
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
    constexpr int B = vedover::SBR_ANALYSIS_BATCH;
    int32_t u[B][64], out[B][64];
    const int32_t *u_rows[B];
    int32_t *out_rows[B];
    for (int s = 0; s < B; ++s) u_rows[s] = u[s], out_rows[s] = out[s];
    for (auto _ : state)
        for (int l0 = 0; l0 < 32; l0 += B) {
            for (int s = 0; s < B; ++s) k.analysis_window(x.data() + 32 * (l0 + s), u[s]);
            k.analysis_transform(u_rows, out_rows, 16);
            benchmark::DoNotOptimize(out);
        }
    state.counters["slots/s"] = benchmark::Counter(32.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void synthesis_frame(benchmark::State &state, CpuPath path) {
    const vedover::SbrKernels &k = vedover::sbr_kernels_for(path);
    constexpr int B = vedover::SBR_SYNTHESIS_BATCH;
    auto in = noise(B * 128, 24);
    for (int s = 0; s < B; ++s) std::memset(&in[128 * s + 96], 0, 32 * sizeof(int32_t));
    std::vector<int32_t> ring = noise(vedover::SBR_SYNTHESIS_RING, 28);
    const int32_t *in_rows[B];
    int32_t *v_rows[B];
    int32_t out[64];
    for (auto _ : state)
        for (int l0 = 0; l0 < 32; l0 += B) {
            for (int s = 0; s < B; ++s) {
                in_rows[s] = in.data() + 128 * s;
                v_rows[s] = ring.data() + 128 * ((l0 + s) % (vedover::SBR_SYNTHESIS_RING / 128));
            }
            k.synthesis_transform(in_rows, v_rows);
            for (int s = 0; s < B; ++s) {
                k.synthesis_window(ring.data(), 128 * ((l0 + s) % (vedover::SBR_SYNTHESIS_RING / 128)), out);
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
