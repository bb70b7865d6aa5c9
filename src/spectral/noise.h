// SPDX-License-Identifier: BSD-2-Clause
// Perceptual noise substitution: the stream's random generator and the filling of one noise
// band. Pure functions: the generator state is the caller's, passed in and handed back, so
// that the same state draws the same vector again (the correlated noise of a channel pair).
#pragma once

#include "common/decoder_state.h"

namespace vedover {

// The 32-bit linear congruential generator; wraps modulo 2^32.
constexpr uint32_t next_random(uint32_t state) { return state * 1664525u + 1013904223u; }

// A band's level in the coefficient scale, in quarter steps: the noise energy e plus four
// times the block's power of two (5 long, 8 short), so that the band's sum of squares in
// coefficient units is 2^(level/2). Clamped to this range: at the top, a single coefficient
// stays below 2^30 (a full-scale sine reaches 2^29); at the bottom, every coefficient rounds
// to 0; within it, every shift of the scaling lies in 1..62 bits of a 64-bit product.
inline constexpr int32_t NOISE_LEVEL_MIN = -48;
inline constexpr int32_t NOISE_LEVEL_MAX = 119;

// 1 / sqrt(x) = mantissa_q30 / 2^shift, for x > 0; mantissa_q30 in (2^29, 2^30], relative
// error below 4e-4, 0.004 dB in energy (a table guess within 1.6 % and one Newton step).
struct InverseRoot {
    int32_t mantissa_q30;
    int32_t shift;
};
InverseRoot inverse_sqrt(uint64_t x);

// Fills band[0..width) with values drawn from the generator, starting at `state`, scaled so
// that the band's sum of squares is 2^(energy/2) in the scale of the dequantised values
// sign(q)|q|^(4/3) 2^((sf - 100)/4), carried into coefficient units by 2^block_shift (5 long,
// 8 short). Returns the generator state after the band. Calling it again with the same
// state and another energy gives the same vector at the other energy.
uint32_t fill_noise_band(uint32_t state, int32_t energy, int32_t block_shift, int32_t *band,
                         int32_t width);

// What the second channel of a pair may reuse from the first: a band that is noise in both
// channels and has its M/S flag set takes the first channel's vector (correlated noise).
struct NoiseSource {
    const uint8_t *codebook;  // the first channel's codebook per group and band
    const uint32_t *seeds;    // its generator state before each noise band, per window and band
    const uint8_t *ms_used;   // the pair's M/S flags per group and band
};

// Fills every noise band (codebook NOISE_HCB, per group and band) of one channel stream,
// group by group and window by window as `groups` has them, with the energy of that window
// and band (`energy`, per window and band like the scale factors), drawing from `state`;
// records the state before each draw in `seeds`. With a `source`, the bands it shares are
// drawn again from its seeds instead, and `state` does not advance for them.
void substitute_noise(uint32_t &state, const WindowInfo &layout, const WindowGroups &groups,
                      const uint8_t codebook[MAX_BANDS], const int16_t energy[MAX_BANDS],
                      const NoiseSource *source, uint32_t seeds[MAX_BANDS], int32_t *spectrum);

}  // namespace vedover
