// SPDX-License-Identifier: BSD-2-Clause
// Inverse quantisation of a band: the portable kernel, the reference of the vector ones.
#include "spectral/dequantize.h"

#include <bit>

#include "common/arith.h"
#include "spectral/spectral_data.h"
#include "tables/quant_tables.h"

namespace vedover {

namespace {

// |q|^(4/3) as mantissa * 2^(exponent - 29), the mantissa with 30 significant bits.
struct Pow43 {
    int32_t mantissa;
    int32_t exponent;
};

Pow43 pow43_of(int32_t magnitude) {
    if (magnitude < POW43_SIZE) return {POW43_MANTISSA[magnitude], POW43_EXPONENT[magnitude]};
    // above the table: the interpolated value with 12 fractional bits, normalised
    const int32_t v = inverse_quantize(magnitude);
    const int32_t top = 31 - std::countl_zero(static_cast<uint32_t>(v));
    return {shl_wrap(v, 29 - top), top - 12};
}

void dequantize_band(int32_t *out, const int32_t *quant, int count, const BandScale &scale) {
    for (int i = 0; i < count; ++i) out[i] = quant[i] == 0 ? 0 : dequantize(quant[i], scale);
}

void dequantize_bands(int32_t *out, const int32_t *quant, const BandSpan *spans, int count) {
    for (int b = 0; b < count; ++b) {
        const BandSpan &span = spans[b];
        dequantize_band(out + span.start, quant + span.start, span.end - span.start, span.scale);
    }
}

}  // namespace

int32_t dequantize(int32_t q, const BandScale &scale) {
    const int32_t magnitude = q < 0 ? (q < -MAX_QUANT ? MAX_QUANT : -q) : (q < MAX_QUANT ? q : MAX_QUANT);
    const Pow43 p = pow43_of(magnitude);
    int32_t x = q < 0 ? -p.mantissa : p.mantissa;
    if (scale.has_quarter) x = mul_q28(x, scale.quarter);
    const int32_t shift = p.exponent + scale.shift;
    return shift >= 0 ? shl_saturate(x, shift) : shr_guarded(x, -shift);
}

const SpectralKernels SPECTRAL_KERNELS_C = {"c", dequantize_band, dequantize_bands};

const SpectralKernels &spectral_kernels_for(CpuPath path) {
#if defined(__x86_64__)
    if (path >= CPU_PATH_AVX512) return SPECTRAL_KERNELS_AVX512;
    if (path >= CPU_PATH_AVX2) return SPECTRAL_KERNELS_AVX2;
#endif
    (void)path;
    return SPECTRAL_KERNELS_C;
}

}  // namespace vedover
