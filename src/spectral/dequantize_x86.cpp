// Inverse quantisation of a band with AVX2: eight values at a time, with the table reads as
// gathers and the per-value shifts as variable shifts, so that no value takes a branch.
#if defined(__x86_64__)

#include "common/simd_x86.h"
#include "spectral/dequantize.h"
#include "spectral/spectral_data.h"
#include "tables/quant_tables.h"

namespace vedover {

namespace {

using namespace x86;

// The exponents are bytes, read four at a time from the value's own byte on: magnitudes up to
// here keep those reads inside the table. Larger ones (rare) take the reference.
constexpr int32_t GATHER_LIMIT = POW43_SIZE - 4;

VD_AVX2 void dequantize_band_avx2(int32_t *out, const int32_t *quant, int count, const BandScale &scale) {
    const __m256i max_quant = _mm256_set1_epi32(MAX_QUANT);
    const __m256i gather_limit = _mm256_set1_epi32(GATHER_LIMIT);
    const __m256i quarter = _mm256_set1_epi32(scale.quarter);
    const __m256i band_shift = _mm256_set1_epi32(scale.shift);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i int32_max = _mm256_set1_epi32(INT32_MAX);
    const auto *exponents = reinterpret_cast<const int *>(POW43_EXPONENT);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i q = load8(quant + i);
        // |q| clamped to MAX_QUANT; |INT32_MIN| reads as 2^31 unsigned and is clamped too
        const __m256i magnitude = _mm256_min_epu32(_mm256_abs_epi32(q), max_quant);
        if (!_mm256_testz_si256(_mm256_cmpgt_epi32(magnitude, gather_limit), _mm256_set1_epi32(-1))) {
            SPECTRAL_KERNELS_C.dequantize_band(out + i, quant + i, 8, scale);
            continue;
        }
        // the mantissa with the sign of q (0 for 0, whose mantissa is 0 as well)
        __m256i x = _mm256_sign_epi32(_mm256_i32gather_epi32(POW43_MANTISSA, magnitude, 4), q);
        const __m256i exponent = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_i32gather_epi32(exponents, magnitude, 1), 24), 24);
        if (scale.has_quarter) x = mul_q28_8(x, quarter);
        const __m256i shift = _mm256_add_epi32(exponent, band_shift);
        // shift >= 0: shl_saturate, the limit where shifting back does not give x again
        // (counts of 32 and more shift to 0); shift < 0: shr_guarded, which the arithmetic
        // variable shift is for every count. Each lane keeps the one its sign picks.
        const __m256i up = _mm256_sllv_epi32(x, shift);
        const __m256i kept = _mm256_cmpeq_epi32(_mm256_srav_epi32(up, shift), x);
        const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(x, 31), int32_max);
        const __m256i left = _mm256_blendv_epi8(limit, up, kept);
        const __m256i right = _mm256_srav_epi32(x, _mm256_sub_epi32(zero, shift));
        store8(out + i, _mm256_blendv_epi8(left, right, _mm256_srai_epi32(shift, 31)));
    }
    SPECTRAL_KERNELS_C.dequantize_band(out + i, quant + i, count - i, scale);
}

}  // namespace

const SpectralKernels SPECTRAL_KERNELS_AVX2 = {"avx2", dequantize_band_avx2};

}  // namespace vedover

#endif
