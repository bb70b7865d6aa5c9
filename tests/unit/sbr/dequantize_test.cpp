// SPDX-License-Identifier: BSD-2-Clause
// Dequantisation of envelopes and noise floors: the energy steps of both amplitude
// resolutions, and a coupled pair split by its balance as the float reference splits it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "sbr/sbr_adjust.h"

namespace vedover {
namespace {

double value(PFloat a) { return std::ldexp(static_cast<double>(a.m), a.e); }

SbrBandTables one_band_tables() {
    SbrBandTables t{};
    t.valid = 1, t.kx = 16, t.m = 8, t.n_high = 1, t.n_low = 1, t.n_noise = 1, t.n_limiter = 1;
    t.f_high[0] = t.f_low[0] = t.f_noise[0] = 16;
    t.f_high[1] = t.f_low[1] = t.f_noise[1] = 24;
    return t;
}

SbrChannelData one_value(int amp_res, int envelope, int noise) {
    SbrChannelData d{};
    d.grid.num_envelopes = 1, d.grid.num_noise_envelopes = 1, d.grid.freq_res[0] = 1;
    d.amp_res = static_cast<uint8_t>(amp_res);
    d.envelope[0][0] = static_cast<int16_t>(envelope);
    d.noise[0][0] = static_cast<int16_t>(noise);
    return d;
}

struct Dequantized {
    double energy, noise;
};

Dequantized dequantize(const SbrChannelData &data, const SbrChannelData *pair, int channel) {
    auto state = std::make_unique<SbrChannelState>();
    std::memset(state.get(), 0, sizeof(SbrChannelState));
    sbr_dequantize(*state, one_band_tables(), data, pair, channel);
    return {value(state->energy[0][0]), value(state->noise[0][0])};
}

TEST(SbrDequantize, StepsOfEitherResolution) {
    struct Case {
        int amp_res, envelope, noise;
        double energy, noise_level;  // 64 * 2^(E / a), 2^(6 - Q)
    };
    const Case cases[] = {
        {1, 0, 6, 64.0, 1.0},
        {1, 10, 0, 64.0 * 1024, 64.0},
        {0, 10, 20, 64.0 * 32, 1.0 / 16384},
        {0, 11, 30, 64.0 * 32 * std::sqrt(2.0), 1.0 / 16777216},  // an odd step at 1.5 dB
    };
    for (const Case &c : cases) {
        const Dequantized d = dequantize(one_value(c.amp_res, c.envelope, c.noise), nullptr, 0);
        EXPECT_NEAR(d.energy / c.energy, 1.0, 1e-8) << c.amp_res << " " << c.envelope;
        EXPECT_NEAR(d.noise / c.noise_level, 1.0, 1e-8) << c.noise;
    }
}

TEST(SbrDequantize, CoupledPairSplitsByItsBalance) {
    // level 64 * 2^(E/a); the pair shares twice the level, the first channel's share
    // r / (1 + r) with r = 2^((2 b - offset) / a); noise likewise with 2^(2 b - 12)
    struct Case {
        int amp_res, balance, noise_balance;
        double ratio, noise_ratio;  // first channel over second
    };
    const Case cases[] = {
        {1, 6, 6, 1.0, 1.0},          // the centre: an even split
        {1, 7, 7, 4.0, 4.0},          // 6 dB a step at 3 dB resolution
        {0, 12, 6, 1.0, 1.0},
        {0, 13, 5, 2.0, 0.25},        // 3 dB a step at 1.5 dB resolution
        {0, 0, 0, 1.0 / 4096, 1.0 / 4096},
    };
    for (const Case &c : cases) {
        const SbrChannelData level = one_value(c.amp_res, 10, 4);
        const SbrChannelData balance = one_value(c.amp_res, c.balance, c.noise_balance);
        const Dequantized first = dequantize(level, &balance, 0), second = dequantize(balance, &level, 1);
        const double a = c.amp_res ? 1 : 2;
        const double total = 2 * 64 * std::pow(2.0, 10 / a);
        EXPECT_NEAR((first.energy + second.energy) / total, 1.0, 1e-8) << c.balance;
        EXPECT_NEAR(first.energy / second.energy / c.ratio, 1.0, 1e-8) << c.balance;
        EXPECT_NEAR((first.noise + second.noise) / (2 * std::pow(2.0, 6 - 4)), 1.0, 1e-8);
        EXPECT_NEAR(first.noise / second.noise / c.noise_ratio, 1.0, 1e-8) << c.noise_balance;
    }
}

}  // namespace
}  // namespace vedover
