// SPDX-License-Identifier: BSD-2-Clause
// One channel's replication over a few frames of synthetic data: the high band follows the
// coded envelope, a frame without usable data keeps the last frame's high band (a long run of
// them fades it out), and a channel that never had data leaves the high band empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "sbr/sbr_channel.h"

namespace vedover {
namespace {

// kx 16, 16 bands above it in 4 envelope bands of 4, one noise band, one patch from band 1.
SbrBandTables test_tables() {
    SbrBandTables t{};
    t.valid = 1;
    t.k0 = 16, t.k2 = 32, t.kx = 16, t.m = 16;
    t.n_high = 4, t.n_low = 2, t.n_noise = 1, t.n_limiter = 1;
    const uint8_t high[] = {16, 20, 24, 28, 32}, low[] = {16, 24, 32};
    std::memcpy(t.f_high, high, sizeof high);
    std::memcpy(t.f_low, low, sizeof low);
    t.f_noise[0] = 16, t.f_noise[1] = 32;
    t.f_limiter[0] = 16, t.f_limiter[1] = 32;
    t.num_patches = 1, t.patch_start[0] = 1, t.patch_subbands[0] = 16;
    return t;
}

SbrHeader test_header() {
    SbrHeader h{};
    h.limiter_bands = 2, h.limiter_gains = 2, h.interpol_freq = 1, h.smoothing_mode = 1;
    return h;
}

// One envelope over the frame; every band at `level` steps of 3 dB, noise floor low.
SbrChannelData test_data(int level) {
    SbrChannelData d{};
    d.grid.frame_class = SBR_FIXFIX;
    d.grid.num_envelopes = 1, d.grid.num_noise_envelopes = 1;
    d.grid.borders[1] = 16, d.grid.noise_borders[1] = 16;
    d.grid.freq_res[0] = 1;
    d.grid.transient_envelope = -1;
    d.amp_res = 1;
    for (int k = 0; k < 4; ++k) d.envelope[0][k] = static_cast<int16_t>(level);
    d.noise[0][0] = 14;
    return d;
}

// A loud broadband core signal.
void core_frame(int32_t *core, uint32_t &seed) {
    for (int i = 0; i < 1024; ++i) {
        seed = seed * 1664525u + 1013904223u;
        core[i] = static_cast<int32_t>(seed >> 8) - (1 << 23);  // about +-256 PCM, Q15
    }
}

// Mean energy of the high band the frame adjusted (QMF slots 2..33, bands kx..kx + m).
double high_band_energy(const SbrChannelState &s, const SbrBandTables &t) {
    double e = 0;
    for (int slot = 2; slot < 34; ++slot)
        for (int k = t.kx; k < t.kx + t.m; ++k)
            e += double(s.y[slot][k][0]) * s.y[slot][k][0] + double(s.y[slot][k][1]) * s.y[slot][k][1];
    return e / (32.0 * t.m);
}

struct Channel {
    std::unique_ptr<SbrChannelState> state = std::make_unique<SbrChannelState>();
    uint32_t seed = 1;
    int32_t core[1024], out[2048];
    Channel() { std::memset(state.get(), 0, sizeof(SbrChannelState)); }
    double frame(const SbrChannelData *data, const SbrBandTables &t = test_tables()) {
        core_frame(core, seed);
        replicate_channel(*state, test_header(), t, data, nullptr, 0, core, out, CPU_PATH_C);
        return high_band_energy(*state, t);
    }
};

TEST(SbrReplicate, HighBandFollowsTheEnvelope) {
    // 3 dB a step: four steps more give about 12 dB more in the high band
    Channel quiet, loud;
    const SbrChannelData q = test_data(10), l = test_data(14);
    double eq = 0, el = 0;
    for (int f = 0; f < 4; ++f) eq = quiet.frame(&q), el = loud.frame(&l);
    ASSERT_GT(eq, 0);
    EXPECT_NEAR(10 * std::log10(el / eq), 12.0, 0.5);
}

TEST(SbrReplicate, FrameWithoutDataKeepsTheLastHighBand) {
    Channel c;
    const SbrChannelData d = test_data(12);
    double good = 0;
    for (int f = 0; f < 4; ++f) good = c.frame(&d);
    const double concealed = c.frame(nullptr);
    EXPECT_NEAR(10 * std::log10(concealed / good), 0.0, 1.0);
    // and the next frame with data is back on its envelope
    EXPECT_NEAR(10 * std::log10(c.frame(&d) / good), 0.0, 1.0);
}

// A long run of frames without data: the first two keep the last high band, the next eight
// are each 6 dB below the one before, then the high band is left out and the output is what a
// channel that never had data gives from the same core (the core untouched); the next frame
// with data is back on its envelope.
TEST(SbrReplicate, ALongRunWithoutDataFadesTheHighBandOut) {
    Channel c, never;
    const SbrChannelData d = test_data(12);
    double good = 0;
    for (int f = 0; f < 4; ++f) good = c.frame(&d), never.frame(nullptr);
    double last = good;
    for (int run = 1; run <= 14; ++run) {
        SCOPED_TRACE(run);
        const double e = c.frame(nullptr);
        never.frame(nullptr);
        if (run <= 2) {
            EXPECT_NEAR(10 * std::log10(e / good), 0.0, 1.0);
        } else if (run <= 10) {
            EXPECT_NEAR(10 * std::log10(e / last), -6.0, 1.0);
        } else {
            EXPECT_EQ(e, 0.0);
        }
        if (run >= 12) {
            EXPECT_EQ(std::memcmp(c.out, never.out, sizeof c.out), 0);
        }
        last = e;
    }
    c.frame(&d);
    EXPECT_NEAR(10 * std::log10(c.frame(&d) / good), 0.0, 1.0);
}

// A coupled pair fades by its level: both channels lose 6 dB a frame alike, the balance
// between them stays.
TEST(SbrReplicate, ACoupledPairFadesByItsLevel) {
    Channel left, right;
    right.seed = 7;
    const SbrChannelData level = test_data(12);
    SbrChannelData balance = test_data(8);  // 2 steps of 6 dB away from the middle (6)
    balance.noise[0][0] = 6;
    auto pair_frame = [&](bool with_data, double &el, double &er) {
        core_frame(left.core, left.seed);
        core_frame(right.core, right.seed);
        replicate_channel(*left.state, test_header(), test_tables(), with_data ? &level : nullptr,
                          with_data ? &balance : nullptr, 0, left.core, left.out, CPU_PATH_C);
        replicate_channel(*right.state, test_header(), test_tables(), with_data ? &balance : nullptr,
                          with_data ? &level : nullptr, 1, right.core, right.out, CPU_PATH_C);
        el = high_band_energy(*left.state, test_tables());
        er = high_band_energy(*right.state, test_tables());
    };
    double gl = 0, gr = 0;
    for (int f = 0; f < 4; ++f) pair_frame(true, gl, gr);
    ASSERT_GT(gl, 0);
    ASSERT_GT(gr, 0);
    for (int run = 1; run <= 6; ++run) {
        SCOPED_TRACE(run);
        double el = 0, er = 0;
        pair_frame(false, el, er);
        const double expected = -6.0 * std::max(0, run - 2);
        EXPECT_NEAR(10 * std::log10(el / gl), expected, 1.0);
        EXPECT_NEAR(10 * std::log10(er / gr), expected, 1.0);
    }
}

TEST(SbrReplicate, ChannelWithoutAnyDataLeavesTheHighBandEmpty) {
    Channel c;
    for (int f = 0; f < 3; ++f) EXPECT_EQ(c.frame(nullptr), 0.0);
    // and the same with tables that cannot be used
    SbrBandTables broken = test_tables();
    broken.valid = 0;
    const SbrChannelData d = test_data(12);
    Channel b;
    EXPECT_EQ(b.frame(&d, broken), 0.0);
}

}  // namespace
}  // namespace vedover

namespace vedover {
namespace {

// Tables whose high band is [kx, kx + m) in one patch from band 1, one envelope band of the
// low table, one noise and one limiter band.
SbrBandTables range_tables(uint8_t kx, uint8_t m) {
    SbrBandTables t = test_tables();
    t.kx = kx, t.m = m, t.k2 = static_cast<uint8_t>(kx + m);
    t.n_high = 2, t.n_low = 1;
    const uint8_t high[] = {kx, static_cast<uint8_t>(kx + m / 2), static_cast<uint8_t>(kx + m)};
    std::memcpy(t.f_high, high, sizeof high);
    t.f_low[0] = kx, t.f_low[1] = t.k2;
    t.f_noise[0] = kx, t.f_noise[1] = t.k2;
    t.f_limiter[0] = kx, t.f_limiter[1] = t.k2;
    t.patch_subbands[0] = m;
    return t;
}

// The slots of the high band that the next frame does not carry hold nothing outside the
// bands of the tables in use, however the tables before them lay: the next frame's clear
// covers only those bands.
TEST(SbrReplicate, NewSlotsHoldNothingOutsideTheHighBandAsTheTablesChange) {
    Channel c;
    const SbrChannelData d = test_data(14);
    const SbrBandTables order[] = {range_tables(16, 16), range_tables(16, 8),  range_tables(20, 12),
                                   range_tables(16, 16), range_tables(12, 20), range_tables(20, 8),
                                   range_tables(20, 8),  range_tables(16, 16), range_tables(12, 4)};
    for (const SbrBandTables &t : order)
        for (int f = 0; f < 2; ++f) {
            ASSERT_GT(c.frame(&d, t), 0);
            for (int s = SBR_HIGH_SLOTS - SBR_SLOTS; s < SBR_HIGH_SLOTS; ++s)
                for (int k = 0; k < SBR_QMF_BANDS; ++k) {
                    if (k >= t.kx && k < t.kx + t.m) continue;
                    ASSERT_EQ(c.state->y[s][k][0], 0) << "slot " << s << ", band " << k << ", kx " << int(t.kx) << ", m " << int(t.m);
                    ASSERT_EQ(c.state->y[s][k][1], 0) << "slot " << s << ", band " << k;
                }
        }
}

}  // namespace
}  // namespace vedover
