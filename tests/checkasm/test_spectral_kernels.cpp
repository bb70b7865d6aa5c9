// SPDX-License-Identifier: BSD-2-Clause
// The dequantisation kernel of each vector path against the portable reference: quantised
// values of every size (the table, beyond it, beyond the clamp, the int32 extremes) under
// every scale factor, for long and short blocks.
#include <gtest/gtest.h>

#include "checkasm/kernel_inputs.h"
#include "spectral/dequantize.h"
#include "spectral/spectral_data.h"
#include "support/cpu_paths.h"
#include "tables/quant_tables.h"

namespace vedover::test {
namespace {

class SpectralKernelsOnPath : public ::testing::TestWithParam<CpuPath> {
protected:
    const SpectralKernels &ref = SPECTRAL_KERNELS_C;
    const SpectralKernels &simd = spectral_kernels_for(GetParam());
    std::mt19937 rng{4242u + static_cast<uint32_t>(GetParam())};

    // mostly small values and zeros, as spectra are, with a share of large and extreme ones
    std::vector<int32_t> quantised(int count, int large_share) {
        std::uniform_int_distribution<int32_t> small(-16, 16), table(-POW43_SIZE - 2, POW43_SIZE + 2),
            beyond(-MAX_QUANT - 100, MAX_QUANT + 100), percent(0, 99);
        const auto &ext = extreme_values();
        std::vector<int32_t> v(static_cast<size_t>(count));
        for (auto &x : v) {
            const int p = percent(rng);
            if (p >= large_share) x = small(rng);
            else if (p % 3 == 0) x = table(rng);
            else if (p % 3 == 1) x = beyond(rng);
            else x = ext[rng() % ext.size()];
        }
        return v;
    }
};

TEST_P(SpectralKernelsOnPath, DequantiseBandUnderEveryScaleFactor) {
    for (int block_shift : {5, 8})
        for (int sf = 0; sf <= 255; ++sf)
            for (int large_share : {0, 5, 100})
                for (int count : {4, 8, 16, 32, 96, 13}) {
                    const BandScale scale = band_scale(sf, block_shift);
                    const auto q = quantised(count, large_share);
                    std::vector<int32_t> want(q.size(), -7), got(q.size(), -7);
                    ref.dequantize_band(want.data(), q.data(), count, scale);
                    simd.dequantize_band(got.data(), q.data(), count, scale);
                    ASSERT_TRUE(same_elements(want, got)) << "sf " << sf << " shift " << block_shift;
                }
}

// A block's bands in one call: widths of 4 to 96 and a few odd ones, each band its own
// scale factor, the spans of one window after another; nothing outside them is written.
TEST_P(SpectralKernelsOnPath, DequantiseBandsOfABlock) {
    const int widths[] = {4, 4, 8, 12, 16, 32, 96, 13, 4, 28, 1, 64, 20, 8};
    std::uniform_int_distribution<int32_t> sf(0, 255);
    for (int block_shift : {5, 8})
        for (int large_share : {0, 5, 100})
            for (int round = 0; round < 20; ++round) {
                std::vector<BandSpan> spans;
                int at = 0;
                for (int b = 0; at < 1024 - 96; ++b) {
                    const int width = widths[(b + round) % std::size(widths)];
                    spans.push_back({at, at + width, band_scale(sf(rng), block_shift)});
                    at += width + (b % 5 == 4 ? 3 : 0);  // a gap now and then
                }
                const auto q = quantised(1024, large_share);
                std::vector<int32_t> want(q.size(), -7), got(q.size(), -7);
                ref.dequantize_bands(want.data(), q.data(), spans.data(), static_cast<int>(spans.size()));
                simd.dequantize_bands(got.data(), q.data(), spans.data(), static_cast<int>(spans.size()));
                ASSERT_TRUE(same_elements(want, got)) << "round " << round << " shift " << block_shift;
            }
}

TEST_P(SpectralKernelsOnPath, ZerosGiveZeros) {
    const std::vector<int32_t> q(64, 0);
    std::vector<int32_t> got(64, 99);
    simd.dequantize_band(got.data(), q.data(), 64, band_scale(200, 5));
    EXPECT_TRUE(same_elements(q, got));
}

INSTANTIATE_TEST_SUITE_P(Paths, SpectralKernelsOnPath, ::testing::ValuesIn(runnable_cpu_paths()),
                         [](const auto &param_info) { return std::string(cpu_path_name(param_info.param)); });

}  // namespace
}  // namespace vedover::test
