// SPDX-License-Identifier: BSD-2-Clause
// The constant tables of spectral band replication, each checked on its own: the QMF window's
// symmetry and the power complementarity its bank's near-perfect reconstruction rests on,
// the noise table's count and energy, the smoothing filter's unit gain.
#include <gtest/gtest.h>

#include <cmath>

#include "tables/sbr_adjust_tables.h"
#include "tables/sbr_qmf_tables.h"

namespace vedover {
namespace {

double window(int n) { return SBR_QMF_WINDOW[n] / 2147483648.0; }

TEST(SbrTables, QmfWindowIsSymmetricWithItsSignPattern) {
    EXPECT_EQ(SBR_QMF_WINDOW[0], 0);
    for (int n = 1; n < 320; ++n) {
        // the window flips sign every 128 entries, so its mirror image agrees except where
        // exactly one of the two sits on a flip
        const int sign = (640 - n) % 128 == 0 ? -1 : 1;
        EXPECT_EQ(SBR_QMF_WINDOW[640 - n], sign * SBR_QMF_WINDOW[n]) << n;
    }
    for (int n = 0; n < 320; ++n) EXPECT_EQ(SBR_ANALYSIS_WINDOW[n], SBR_QMF_WINDOW[2 * n]);
    for (int n = 0; n < 640; ++n) EXPECT_LE(std::abs(window(n)), window(320)) << n;
}

TEST(SbrTables, QmfWindowPolyphasesArePowerComplementary) {
    // for each phase n, the components c[n + 128 i] and c[n + 64 + 128 i]: their energies sum
    // to one, and their correlations at lags of 1 to 4 (the bank's aliasing) nearly cancel
    for (int n = 0; n < 64; ++n) {
        for (int lag = 0; lag < 5; ++lag) {
            double s = 0;
            for (int i = 0; i + lag < 5; ++i)
                s += window(n + 128 * i) * window(n + 128 * (i + lag)) +
                     window(n + 64 + 128 * i) * window(n + 64 + 128 * (i + lag));
            if (lag == 0)
                EXPECT_NEAR(s, 1.0, 2e-5) << "phase " << n;
            else
                EXPECT_NEAR(s, 0.0, 8e-4) << "phase " << n << " lag " << lag;
        }
    }
}

TEST(SbrTables, NoiseTableHasUnitMeanEnergy) {
    static_assert(SBR_NOISE_TABLE_SIZE == 512);
    double energy = 0, mean_re = 0, mean_im = 0;
    for (const auto &v : SBR_NOISE_TABLE) {
        const double re = v[0] / 2147483648.0, im = v[1] / 2147483648.0;
        EXPECT_LT(std::fabs(re), 1.0);
        EXPECT_LT(std::fabs(im), 1.0);
        energy += re * re + im * im;
        mean_re += re;
        mean_im += im;
    }
    EXPECT_NEAR(energy / 512, 1.0, 0.01);
    EXPECT_NEAR(mean_re / 512, 0.0, 0.05);
    EXPECT_NEAR(mean_im / 512, 0.0, 0.05);
}

TEST(SbrTables, SmoothingFilterHasUnitGain) {
    int64_t sum = 0;
    for (int32_t h : SBR_SMOOTH_FILTER) sum += h;
    EXPECT_NEAR(static_cast<double>(sum), 2147483648.0, 8.0);
    for (int i = 0; i + 1 < 5; ++i) EXPECT_GT(SBR_SMOOTH_FILTER[i], SBR_SMOOTH_FILTER[i + 1]);
}

}  // namespace
}  // namespace vedover
