// SPDX-License-Identifier: BSD-2-Clause
// The prediction of a low band whose covariance is nearly singular (a loud, almost pure tone,
// as a patched harmonic source often is): inverse filtering cancels the tone by some 45 dB,
// so the high band is what is left, and the coefficients must be as exact as the arithmetic
// of a double-precision solve, or that residual's waveform moves.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

#include "sbr/sbr_hf_generate.h"

namespace vedover {
namespace {

using C = std::complex<double>;

struct Alphas {
    C a0, a1;
};

Alphas exact_alphas(const C *x) {
    C p01 = 0, p02 = 0, p12 = 0;
    double p11 = 0, p22 = 0;
    for (int n = 0; n < SBR_LOW_SLOTS - 2; ++n) {
        p01 += x[n + 2] * std::conj(x[n + 1]);
        p02 += x[n + 2] * std::conj(x[n]);
        p12 += x[n + 1] * std::conj(x[n]);
        p11 += std::norm(x[n + 1]);
        p22 += std::norm(x[n]);
    }
    const double d = p22 * p11 - std::norm(p12) / (1 + 1e-6);
    const C a1 = (p01 * p12 - p02 * p11) / d;
    return {-(p01 + a1 * std::conj(p12)) / p11, a1};
}

// RMS of x[n] + a0 x[n - 1] + a1 x[n - 2]
double residual(const C *x, Alphas a) {
    double sum = 0;
    for (int n = 2; n < SBR_LOW_SLOTS; ++n) sum += std::norm(x[n] + a.a0 * x[n - 1] + a.a1 * x[n - 2]);
    return std::sqrt(sum / (SBR_LOW_SLOTS - 2));
}

TEST(SbrPredict, NearlyPureToneKeepsTheResidualExact) {
    auto state = std::make_unique<SbrChannelState>();
    const int p = 4;
    // a tone at 1.5e7 (subband units) with a second one 40 dB down and a slow fade
    C x[SBR_LOW_SLOTS];
    for (int n = 0; n < SBR_LOW_SLOTS; ++n) {
        const C v = 1.5e7 * (1 - 0.004 * n) * std::polar(1.0, 1.9 * n) + 1.5e5 * std::polar(1.0, -0.7 * n + 0.3);
        state->x_low[n][p][0] = static_cast<int32_t>(std::lround(v.real()));
        state->x_low[n][p][1] = static_cast<int32_t>(std::lround(v.imag()));
        x[n] = C(state->x_low[n][p][0], state->x_low[n][p][1]);
    }
    int32_t a0[2], a1[2];
    sbr_predict_band(*state, p, a0, a1);
    const Alphas ours{C(a0[0], a0[1]) / 536870912.0, C(a1[0], a1[1]) / 536870912.0};
    const Alphas exact = exact_alphas(x);
    const double left = residual(x, exact);
    ASSERT_LT(left, 1.5e7 * 0.05);  // the tone is cancelled: the case is ill-conditioned
    // the difference of the two predictions, against what the exact one leaves
    double sum = 0;
    for (int n = 2; n < SBR_LOW_SLOTS; ++n)
        sum += std::norm((ours.a0 - exact.a0) * x[n - 1] + (ours.a1 - exact.a1) * x[n - 2]);
    EXPECT_LT(std::sqrt(sum / (SBR_LOW_SLOTS - 2)), left * 1e-3);
}

}  // namespace
}  // namespace vedover
