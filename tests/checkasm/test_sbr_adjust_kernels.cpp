// SPDX-License-Identifier: BSD-2-Clause
// The HF generation and adjustment kernels of each vector path against the portable
// reference: samples, coefficients and mantissas over all of int32 and at the extremes
// (products at 2^62, sums that wrap or saturate), shifts over their whole range, every band
// count (the vector kernels' last bands) and noise entries that wrap round the end of the table.
#include <gtest/gtest.h>

#include "checkasm/kernel_inputs.h"
#include "sbr/sbr_adjust_kernels.h"
#include "support/cpu_paths.h"

namespace vedover::test {
namespace {

class SbrAdjustKernelsOnPath : public ::testing::TestWithParam<CpuPath> {
protected:
    const SbrAdjustKernels &ref = SBR_ADJUST_KERNELS_C;
    const SbrAdjustKernels &simd = sbr_adjust_kernels_for(GetParam());
    std::mt19937 rng{4242u + static_cast<uint32_t>(GetParam())};

    SbrSlotLevels levels(Fill fill) {
        SbrSlotLevels lv{};
        const auto gain = make_input(SBR_QMF_BANDS, fill, rng), noise = make_input(SBR_QMF_BANDS, fill, rng);
        const auto sine = make_input(SBR_QMF_BANDS, fill, rng);
        std::uniform_int_distribution<int32_t> shift(1, 62), any_bit(0, 2);
        for (int m = 0; m < SBR_QMF_BANDS; ++m) {
            lv.gain[m] = gain[m];
            lv.noise[m] = noise[m];
            lv.gain_shift[m] = any_bit(rng) ? shift(rng) : (m & 1 ? 1 : 62);
            lv.noise_shift[m] = shift(rng);
            lv.sine[m] = sine[m] < 0 ? 0 : sine[m];  // an amplitude: zero or above
        }
        return lv;
    }
};

TEST_P(SbrAdjustKernelsOnPath, AdjustSlot) {
    const Fill fills[] = {Fill::Random, Fill::Extreme, Fill::Mixed};
    for (int r = 0; r < 40; ++r)
        for (Fill fill : fills) {
            const SbrSlotLevels lv = levels(fill);
            const auto y = make_input(2 * SBR_QMF_BANDS, fill, rng);
            const int32_t noise_index = r < 8 ? SBR_NOISE_TABLE_SIZE - 1 - r : static_cast<int32_t>(rng() % SBR_NOISE_TABLE_SIZE);
            const int32_t phase_re = static_cast<int32_t>(rng() % 3) - 1, im_phase = static_cast<int32_t>(rng() % 3) - 1;
            for (int bands = 1; bands <= SBR_QMF_BANDS; bands += 1 + r % 5) {
                std::vector<int32_t> want = y, got = y;
                ref.adjust_slot(want.data(), lv, bands, noise_index, phase_re, im_phase);
                simd.adjust_slot(got.data(), lv, bands, noise_index, phase_re, im_phase);
                ASSERT_TRUE(same_elements(want, got)) << "bands " << bands << ", noise index " << noise_index;
            }
        }
}

TEST_P(SbrAdjustKernelsOnPath, GeneratePatch) {
    const Fill fills[] = {Fill::Random, Fill::Extreme, Fill::Mixed};
    for (int r = 0; r < 40; ++r)
        for (Fill fill : fills) {
            // the low band of a frame and a high band to write; coefficients of either kind
            const auto x = make_input(SBR_LOW_SLOTS * SBR_LOW_ROW, fill, rng);
            const auto c = make_input(4 * SBR_QMF_BANDS, r & 1 ? fill : Fill::Random, rng);
            int32_t coef[SBR_QMF_BANDS][4];
            for (int b = 0; b < SBR_QMF_BANDS; ++b)
                for (int j = 0; j < 4; ++j) coef[b][j] = r % 3 == 2 ? c[4 * b + j] >> 2 : c[4 * b + j];  // Q29 within +-4 too
            const int bands = 1 + r % SBR_ANALYSIS_BANDS, p = static_cast<int>(rng() % (SBR_ANALYSIS_BANDS - bands + 1));
            const int slots = 1 + static_cast<int>(rng() % (SBR_LOW_SLOTS - 2)), first = 2;
            std::vector<int32_t> want(SBR_HIGH_SLOTS * SBR_HIGH_ROW, 7), got = want;
            const int32_t *in = x.data() + first * SBR_LOW_ROW + 2 * p;
            const int k = static_cast<int>(rng() % (SBR_QMF_BANDS - bands + 1));
            ref.generate_patch(in, want.data() + 2 * k, slots, bands, coef);
            simd.generate_patch(in, got.data() + 2 * k, slots, bands, coef);
            ASSERT_TRUE(same_elements(want, got)) << "bands " << bands << ", slots " << slots;
        }
}

// Sums that land on either side of the 32-bit limits after rounding, and sums that wrap at
// 64 bits, in every band position of a patch whose count is no multiple of the vector width;
// the bands around it without prediction.
TEST_P(SbrAdjustKernelsOnPath, GeneratePatchAtTheSaturationEdges) {
    struct Edge {
        int32_t re, im, c0r, c0i;  // every slot (re, im): y.re = re 2^29 + c0r re - c0i im
    };
    const Edge edges[] = {
        {INT32_MAX, (1 << 28) - 1, 0, -1},     // rounds to INT32_MAX
        {INT32_MAX, 1 << 28, 0, -1},           // rounds to 2^31: saturates
        {INT32_MIN, -(1 << 28), 0, -1},        // rounds to INT32_MIN exactly
        {INT32_MIN, -(1 << 28) - 1, 0, -1},    // one below: saturates
        {-1, (1 << 28) - 1, 0, -1},            // around zero
        {-1, 1 << 28, 0, -1},
        {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},  // sums past 2^63: they wrap
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN},
    };
    constexpr int bands = 7, slots = 5;
    for (int at = 0; at < bands; ++at)
        for (const Edge &e : edges) {
            std::vector<int32_t> x(SBR_LOW_SLOTS * SBR_LOW_ROW, 0);
            int32_t coef[bands][4] = {};
            coef[at][0] = e.c0r;
            coef[at][1] = e.c0i;
            // the other bands without prediction (zero coefficients), over samples of any value
            for (int s = 0; s < 2 + slots; ++s)
                for (int b = 0; b < bands; ++b) {
                    x[s * SBR_LOW_ROW + 2 * b] = b == at ? e.re : (s - 3) * 700001 * (b + 1);
                    x[s * SBR_LOW_ROW + 2 * b + 1] = b == at ? e.im : INT32_MIN + s * b;
                }
            std::vector<int32_t> want(SBR_HIGH_SLOTS * SBR_HIGH_ROW, 7), got = want;
            const int32_t *in = x.data() + 2 * SBR_LOW_ROW;
            ref.generate_patch(in, want.data(), slots, bands, coef);
            simd.generate_patch(in, got.data(), slots, bands, coef);
            ASSERT_TRUE(same_elements(want, got)) << "band " << at << ", x (" << e.re << ", " << e.im << ")";
        }
}

TEST_P(SbrAdjustKernelsOnPath, LagSums) {
    const Fill fills[] = {Fill::Random, Fill::Extreme, Fill::Mixed};
    for (int r = 0; r < 40; ++r)
        for (Fill fill : fills) {
            const auto x = make_input(SBR_LOW_SLOTS * SBR_LOW_ROW, fill, rng);
            const int bands = 1 + r % SBR_ANALYSIS_BANDS, p = static_cast<int>(rng() % (SBR_ANALYSIS_BANDS - bands + 1));
            std::vector<int32_t> shift(SBR_ANALYSIS_BANDS);
            for (auto &v : shift) v = static_cast<int32_t>(rng() % 32);
            int64_t want[SBR_ANALYSIS_BANDS][5] = {}, got[SBR_ANALYSIS_BANDS][5] = {};
            ref.lag_sums(x.data() + 2 * p, bands, shift.data(), want);
            simd.lag_sums(x.data() + 2 * p, bands, shift.data(), got);
            for (int b = 0; b < bands; ++b)
                for (int j = 0; j < 5; ++j) ASSERT_EQ(want[b][j], got[b][j]) << "band " << b << ", sum " << j;
            // with the peaks, in one pass: the sums of no shift, the peaks band_peaks gives
            const std::vector<int32_t> no_shift(SBR_ANALYSIS_BANDS, 0);
            std::vector<uint32_t> want_peak(SBR_ANALYSIS_BANDS, 1);
            ref.lag_sums(x.data() + 2 * p, bands, no_shift.data(), want);
            ref.band_peaks(x.data() + 2 * p, SBR_LOW_ROW, SBR_LOW_SLOTS, bands, want_peak.data());
            for (const SbrAdjustKernels *kern : {&ref, &simd}) {
                int64_t sums[SBR_ANALYSIS_BANDS][5] = {};
                std::vector<uint32_t> peak(SBR_ANALYSIS_BANDS, 1);
                kern->lag_sums_peaks(x.data() + 2 * p, bands, sums, peak.data());
                ASSERT_TRUE(same_elements(want_peak, peak)) << kern->name << ", bands " << bands;
                for (int b = 0; b < bands; ++b)
                    for (int j = 0; j < 5; ++j) ASSERT_EQ(want[b][j], sums[b][j]) << kern->name << ", band " << b << ", sum " << j;
            }
        }
}

TEST_P(SbrAdjustKernelsOnPath, BandPeaksAndSums) {
    const Fill fills[] = {Fill::Random, Fill::Extreme, Fill::Mixed};
    for (int r = 0; r < 40; ++r)
        for (Fill fill : fills) {
            const auto y = make_input(SBR_HIGH_SLOTS * SBR_HIGH_ROW, fill, rng);
            const int bands = 1 + r % (SBR_QMF_BANDS - 8), k = static_cast<int>(rng() % (SBR_QMF_BANDS - bands + 1));
            const int slots = static_cast<int>(rng() % (SBR_HIGH_SLOTS - 1));
            const int32_t *rows = y.data() + 2 * k;
            std::vector<uint32_t> want_peak(SBR_QMF_BANDS, 1), got_peak(SBR_QMF_BANDS, 1);
            for (int row : {SBR_HIGH_ROW, SBR_LOW_ROW}) {
                ref.band_peaks(rows, row, slots, bands, want_peak.data());
                simd.band_peaks(rows, row, slots, bands, got_peak.data());
                ASSERT_TRUE(same_elements(want_peak, got_peak)) << "bands " << bands << ", slots " << slots << ", row " << row;
            }
            std::vector<int32_t> shift(SBR_QMF_BANDS);
            for (auto &v : shift) v = static_cast<int32_t>(rng() % 32);
            std::vector<int64_t> want_sum(SBR_QMF_BANDS, 1), got_sum(SBR_QMF_BANDS, 1);
            ref.band_sums(rows, slots, bands, shift.data(), want_sum.data());
            simd.band_sums(rows, slots, bands, shift.data(), got_sum.data());
            ASSERT_TRUE(same_elements(want_sum, got_sum)) << "bands " << bands << ", slots " << slots;
            // both in one pass: the peaks, and the sums band_sums gives with no shift
            std::vector<int32_t> no_shift(SBR_QMF_BANDS, 0);
            ref.band_peaks(rows, SBR_HIGH_ROW, slots, bands, want_peak.data());
            ref.band_sums(rows, slots, bands, no_shift.data(), want_sum.data());
            for (const SbrAdjustKernels *kern : {&ref, &simd}) {
                std::vector<uint32_t> peak(SBR_QMF_BANDS, 1);
                std::vector<int64_t> sum(SBR_QMF_BANDS, 1);
                kern->band_peaks_sums(rows, slots, bands, peak.data(), sum.data());
                ASSERT_TRUE(same_elements(want_peak, peak)) << kern->name << ", bands " << bands << ", slots " << slots;
                ASSERT_TRUE(same_elements(want_sum, sum)) << kern->name << ", bands " << bands << ", slots " << slots;
            }
        }
}

// the record each path takes (AVX-512 that of AVX2)
const char *expected_record(CpuPath path) {
    if (path == CPU_PATH_C) return "c";
    if (std::string(cpu_path_name(path)) == "neon") return "neon";
    return path >= CPU_PATH_AVX2 ? "avx2" : "sse4.1";
}

TEST_P(SbrAdjustKernelsOnPath, RecordIsThePathAsked) { EXPECT_STREQ(simd.name, expected_record(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Paths, SbrAdjustKernelsOnPath, ::testing::ValuesIn(runnable_cpu_paths()),
                         [](const auto &param_info) { return std::string(cpu_path_name(param_info.param)); });

}  // namespace
}  // namespace vedover::test
