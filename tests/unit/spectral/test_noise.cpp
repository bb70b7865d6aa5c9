// SPDX-License-Identifier: BSD-2-Clause
// Noise substitution: the generator, the inverse square root and the energy of a filled band.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "spectral/noise.h"

namespace vedover {
namespace {

constexpr int32_t LONG_SHIFT = 5;   // coefficient = dequantised value * 2^5 in a long block
constexpr int32_t SHORT_SHIFT = 8;  // and * 2^8 in a short block
constexpr uint32_t SEED = 0x2468ACE1u;

// The band's sum of squares in the dequantised scale, in dB, against 2^(energy/2).
double energy_error_db(const std::vector<int32_t> &band, int32_t energy, int32_t block_shift) {
    double sum = 0;
    for (int32_t v : band) sum += static_cast<double>(v) * v;
    const double scale = std::ldexp(1.0, 2 * block_shift);
    return 10 * std::log10(sum / scale) - 10 * std::log10(std::pow(2.0, energy / 2.0));
}

std::vector<int32_t> filled(uint32_t state, int32_t energy, int32_t block_shift, int32_t width) {
    std::vector<int32_t> band(static_cast<size_t>(width));
    fill_noise_band(state, energy, block_shift, band.data(), width);
    return band;
}

TEST(NoiseGenerator, IsTheDocumentedCongruentialGenerator) {
    // x <- 1664525 x + 1013904223 modulo 2^32, from 0
    const uint32_t expected[] = {1013904223u, 1196435762u, 3519870697u, 2868466484u};
    uint32_t x = 0;
    for (uint32_t e : expected) EXPECT_EQ(x = next_random(x), e);
}

TEST(InverseSqrt, WithinFourTenThousandthsOverTheWholeRange) {
    const uint64_t cases[] = {1, 2, 3, 5, 1u << 30, (1u << 30) + 1, 0xFFFFFFFFu, 0x100000000u,
                              12345678901ull, 3ull << 40, 1ull << 62, 0xFFFFFFFFFFFFFFFFull};
    for (uint64_t x : cases) {
        const InverseRoot r = inverse_sqrt(x);
        const double got = std::ldexp(r.mantissa_q30, -r.shift);
        EXPECT_NEAR(got * std::sqrt(static_cast<double>(x)), 1.0, 4e-4) << x;
    }
    // every step of the guess table, at both ends of the step
    for (uint64_t step = 16; step < 64; ++step)
        for (uint64_t x : {step << 26, ((step + 1) << 26) - 1}) {
            const InverseRoot r = inverse_sqrt(x);
            EXPECT_NEAR(std::ldexp(r.mantissa_q30, -r.shift) * std::sqrt(double(x)), 1.0, 4e-4) << x;
        }
}

// The widths of real bands: the narrowest (4), a middle one, the widest long band (96, at
// low rates) and the widest short one; energies over the range of real streams.
TEST(NoiseBand, EnergyOfOneBandInLongAndShortBlocks) {
    struct Case { int32_t block_shift, width, energy; };
    const Case cases[] = {
        {LONG_SHIFT, 4, 30},   {LONG_SHIFT, 4, 81},   {LONG_SHIFT, 32, 47}, {LONG_SHIFT, 96, 20},
        {LONG_SHIFT, 96, 66},  {LONG_SHIFT, 96, 98},  {SHORT_SHIFT, 4, 25}, {SHORT_SHIFT, 4, 77},
        {SHORT_SHIFT, 16, 50}, {SHORT_SHIFT, 36, 83},
    };
    uint32_t state = SEED;
    for (const Case &c : cases) {
        std::vector<int32_t> band(static_cast<size_t>(c.width));
        const uint32_t next = fill_noise_band(state, c.energy, c.block_shift, band.data(), c.width);
        EXPECT_NEAR(energy_error_db(band, c.energy, c.block_shift), 0.0, 0.01)
            << "width " << c.width << " energy " << c.energy << " shift " << c.block_shift;
        // the generator advances by one draw per coefficient
        uint32_t x = state;
        for (int32_t i = 0; i < c.width; ++i) x = next_random(x);
        EXPECT_EQ(next, x);
        state = next;
    }
}

TEST(NoiseBand, SameStateGivesTheSameVectorAtAnotherEnergy) {
    const uint32_t state = 0xC0FFEEu;
    const std::vector<int32_t> first = filled(state, 60, LONG_SHIFT, 32);
    const std::vector<int32_t> louder = filled(state, 68, LONG_SHIFT, 32);  // 2^(8/4) = 4 times
    const std::vector<int32_t> other = filled(state + 1, 60, LONG_SHIFT, 32);
    double cross = 0, own = 0, foreign = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_NEAR(louder[i], 4.0 * first[i], 2.5) << i;
        cross += double(first[i]) * louder[i];
        own += double(first[i]) * first[i];
        foreign += double(first[i]) * other[i];
    }
    const double louder_own = cross * cross / own;  // |louder|^2 when exactly proportional
    EXPECT_NEAR(cross / std::sqrt(own * louder_own), 1.0, 1e-9);
    EXPECT_LT(std::abs(foreign) / own, 0.5);  // another state draws another vector
    EXPECT_NEAR(energy_error_db(louder, 68, LONG_SHIFT), 0.0, 0.01);
}

TEST(NoiseBand, EnergyIsClampedToTheSafeRange) {
    struct Case { int32_t block_shift, energy; bool silent; };
    const Case cases[] = {
        {LONG_SHIFT, 99, false},   {LONG_SHIFT, 100, false}, {LONG_SHIFT, 255, false},
        {LONG_SHIFT, INT32_MAX, false}, {SHORT_SHIFT, 87, false}, {SHORT_SHIFT, 300, false},
        {LONG_SHIFT, -68, true},   {LONG_SHIFT, -356, true}, {SHORT_SHIFT, INT32_MIN, true},
    };
    for (int32_t width : {4, 96}) {
        for (const Case &c : cases) {
            const std::vector<int32_t> band = filled(SEED, c.energy, c.block_shift, width);
            bool all_zero = true;
            for (int32_t v : band) {
                EXPECT_LT(std::abs(int64_t{v}), int64_t{1} << 30) << c.energy;
                all_zero = all_zero && v == 0;
            }
            EXPECT_EQ(all_zero, c.silent) << c.energy;
            if (c.silent) continue;
            // above the range the band has the top level's energy
            const int32_t top = NOISE_LEVEL_MAX - 4 * c.block_shift;
            const int32_t expected = c.energy < top ? c.energy : top;
            EXPECT_NEAR(energy_error_db(band, expected, c.block_shift), 0.0, 0.01) << c.energy;
        }
    }
}

}  // namespace
}  // namespace vedover
