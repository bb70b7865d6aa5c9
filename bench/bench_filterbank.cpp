// SPDX-License-Identifier: BSD-2-Clause
// Speed of the synthesis filterbank alone, one channel's frame, on every kernel path this
// machine runs: a long block (transform, windowing and overlap-add) and eight short ones,
// with spectra at the level of ordinary music (no block scaled for headroom).
// Run: build/bin/bench_filterbank [benchmark flags]
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "filterbank/filterbank.h"
#include "filterbank/kernels.h"
#include "support/cpu_paths.h"

namespace {

using vedover::CpuPath;

std::vector<int32_t> spectrum() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> any(-(1 << 16), 1 << 16);
    std::vector<int32_t> v(1024);
    for (auto &x : v) x = any(rng);
    return v;
}

void frame(benchmark::State &state, CpuPath path, uint8_t sequence) {
    const vedover::FilterbankKernels &k = vedover::filterbank_kernels_for(path);
    const auto coefficients = spectrum();
    std::vector<int32_t> samples(1024), overlap(1024, 0);
    for (auto _ : state) {
        samples = coefficients;
        vedover::filterbank(sequence, 1, 1, samples.data(), overlap.data(), k);
        benchmark::DoNotOptimize(samples.data());
        benchmark::DoNotOptimize(overlap.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    for (CpuPath path : vedover::test::runnable_cpu_paths()) {
        const std::string name = vedover::test::cpu_path_name(path);
        benchmark::RegisterBenchmark(("filterbank_long/" + name).c_str(),
                                     [path](benchmark::State &s) { frame(s, path, vedover::ONLY_LONG_SEQUENCE); });
        benchmark::RegisterBenchmark(("filterbank_eight_short/" + name).c_str(),
                                     [path](benchmark::State &s) { frame(s, path, vedover::EIGHT_SHORT_SEQUENCE); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
