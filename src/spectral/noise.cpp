// SPDX-License-Identifier: BSD-2-Clause
// Perceptual noise substitution: random values normalised to a band energy in integers only.
#include "spectral/noise.h"

#include <bit>

#include "common/arith.h"
#include "spectral/spectral_data.h"
#include "tables/noise_tables.h"
#include "tables/quant_tables.h"

namespace vedover {

namespace {

// Mantissa bits of a drawn value: the generator's top 16 bits, the well-mixed ones. Their
// squares fit 32 bits and a band's sum stays far inside 64 bits.
constexpr int32_t DRAW_SHIFT = 16;

// floor(v / 2) for any v >= -64, without shifting a negative value.
int32_t floor_half(int32_t v) { return (v + 64) / 2 - 32; }

// The noise bands of window w of group g, whose coefficients start at `window`.
void fill_window(uint32_t &state, const WindowInfo &layout, int32_t g, int32_t w,
                 const uint8_t codebook[MAX_BANDS], const int16_t energy[MAX_BANDS],
                 const NoiseSource *source, uint32_t seeds[MAX_BANDS], int32_t *window) {
    const int32_t bands = layout.window_bands[w];
    const int16_t *band_end = layout.band_end[w];
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t at = g * bands + b;  // per group and band
        const int32_t i = w * bands + b;   // per window and band
        if (codebook[at] != NOISE_HCB) continue;
        const int32_t start = b > 0 ? band_end[b - 1] : 0;
        const int32_t width = band_end[b] - start;
        if (source && source->codebook[at] == NOISE_HCB && source->ms_used[at]) {
            seeds[i] = source->seeds[i];
            fill_noise_band(seeds[i], energy[i], coefficient_shift(layout), window + start, width);
        } else {
            seeds[i] = state;
            state = fill_noise_band(state, energy[i], coefficient_shift(layout), window + start, width);
        }
    }
}

}  // namespace

InverseRoot inverse_sqrt(uint64_t x) {
    // x = u * 4^j with u in [2^30, 2^32): 1 / sqrt(x) = (2^30 / sqrt(u / 2^30)) / 2^(45 + j)
    const int32_t top = 63 - std::countl_zero(x);
    const int32_t j = floor_half(top - 30);
    const uint32_t u = static_cast<uint32_t>(j >= 0 ? x >> (2 * j) : x << (-2 * j));
    uint32_t y = static_cast<uint32_t>(INV_SQRT_GUESS[(u >> 26) - INV_SQRT_STEPS_PER_UNIT]);
    // Newton: y <- y (3 - u y^2) / 2, all in Q30
    const uint32_t uy2 = mulu_shr(u, mulu_shr(y, y, 30), 30);
    y = mulu_shr(y, (3u << 30) - uy2, 31);
    return {static_cast<int32_t>(y), 45 + j};
}

uint32_t fill_noise_band(uint32_t state, int32_t energy, int32_t block_shift, int32_t *band,
                         int32_t width) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < width; ++i) {
        state = next_random(state);
        band[i] = shr_guarded(static_cast<int32_t>(state), DRAW_SHIFT);
        sum += static_cast<uint32_t>(band[i] * band[i]);
    }
    if (sum == 0) return state;
    // 2^(level/4) / sqrt(sum) = gain_q30 / 2^shift, level = 4a + r with r in 0..3
    const int32_t level =
        clamp32(clamp32(energy, -1024, 1024) + 4 * block_shift, NOISE_LEVEL_MIN, NOISE_LEVEL_MAX);
    const int32_t a = floor_half(floor_half(level));
    const int32_t r = level - 4 * a;
    const InverseRoot root = inverse_sqrt(sum);
    const int32_t gain_q30 = r == 0 ? root.mantissa_q30 : mul_q28(root.mantissa_q30, POW2_QUARTER[r + 3]);
    const int32_t shift = root.shift - a;
    for (int32_t i = 0; i < width; ++i) band[i] = mul_shr_round(band[i], gain_q30, shift);
    return state;
}

void substitute_noise(uint32_t &state, const WindowInfo &layout, const WindowGroups &groups,
                      const uint8_t codebook[MAX_BANDS], const int16_t energy[MAX_BANDS],
                      const NoiseSource *source, uint32_t seeds[MAX_BANDS], int32_t *spectrum) {
    int32_t offset = 0;
    for (int32_t g = 0; g < groups.num_groups; ++g)
        for (int32_t w = groups.first_window[g]; w < group_end(groups, g); ++w) {
            fill_window(state, layout, g, w, codebook, energy, source, seeds, spectrum + offset);
            offset += layout.window_length[w];
        }
}

}  // namespace vedover
