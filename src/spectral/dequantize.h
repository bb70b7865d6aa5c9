// SPDX-License-Identifier: BSD-2-Clause
// Inverse quantisation of one band: sign(q) |q|^(4/3) 2^((sf - 100)/4) in the coefficient
// scale (2^5 long, 2^8 short), and the kernels that do it for a whole band on each CPU path.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "tables/quant_tables.h"

namespace vedover {

// One quarter-step multiply on the 30-bit mantissa of |q|^(4/3), then one shift. Small values
// under large scale factors (loud passages) keep their precision this way; a value beyond 32
// bits saturates rather than wrapping into a full-scale click. The scale factor's part is the
// same for a whole band, so it is worked out once per band.
struct BandScale {
    int32_t quarter;  // 2^(r/4) in Q28 for sf - 100 = 4a + r, r in 0..3
    bool has_quarter; // r != 0 (r = 0 needs no multiply)
    int32_t shift;    // a + block shift - 29; each value adds its own exponent
};

// Once per band, so inline.
inline BandScale band_scale(int32_t sf, int32_t block_shift) {
    const int32_t d = sf - 100;
    const int32_t a = d / 4;
    const int32_t r = d - 4 * a;
    return {POW2_QUARTER[r + 3], r != 0, a + block_shift - 29};
}
int32_t dequantize(int32_t q, const BandScale &scale);

// One band of a block: its coefficients [start, end) and its scale.
struct BandSpan {
    int32_t start;
    int32_t end;
    BandScale scale;
};

struct SpectralKernels {
    const char *name;
    // out[i] = dequantize(quant[i], scale), 0 for 0
    void (*dequantize_band)(int32_t *out, const int32_t *quant, int count, const BandScale &scale);
    // dequantize_band over each of the `count` spans in turn (out and quant from the span's
    // start): the bands of a whole block in one call
    void (*dequantize_bands)(int32_t *out, const int32_t *quant, const BandSpan *spans, int count);
};

extern const SpectralKernels SPECTRAL_KERNELS_C;
#if defined(__x86_64__)
extern const SpectralKernels SPECTRAL_KERNELS_AVX2;
extern const SpectralKernels SPECTRAL_KERNELS_AVX512;
#endif

// Each path's record; a path without kernels of its own gives the best one below it.
const SpectralKernels &spectral_kernels_for(CpuPath path);

}  // namespace vedover
