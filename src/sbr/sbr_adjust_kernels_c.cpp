// SPDX-License-Identifier: BSD-2-Clause
// The portable HF generation and adjustment kernels: the reference of the vector ones.
#include "sbr/sbr_adjust_kernels.h"

namespace vedover {

namespace {

// Each output sample is made from x alone, not from y made earlier, so slots and bands may be
// taken in any order. The NEON kernel relies on this: it finishes four bands over all slots, then
// passes its leftover bands here with x, y and coef moved on together.
void generate_patch_c(const int32_t *x, int32_t *y, int slots, int bands, const int32_t (*coef)[4]) {
    for (int s = 0; s < slots; ++s)
        for (int b = 0; b < bands; ++b) sbr_generate_sample(x + s * SBR_LOW_ROW + 2 * b, y + s * SBR_HIGH_ROW + 2 * b, coef[b]);
}

// The digit in a name is the delay: for each n, x0 is slot n + 2, x1 slot n + 1 and x2 slot n. The
// last slot thus enters only as x0, and r22 leaves out the last two slots.
void lag_sums_c(const int32_t *x, int bands, const int32_t *shift, int64_t (*lag)[5]) {
    for (int b = 0; b < bands; ++b) {
        int64_t r02 = 0, i02 = 0, r12 = 0, i12 = 0, r22 = 0;
        const auto at = [&](int s, int c) { return x[s * SBR_LOW_ROW + 2 * b + c] >> shift[b]; };
        for (int n = 0; n < SBR_LOW_SLOTS - 2; ++n) {
            const int32_t x0r = at(n + 2, 0), x0i = at(n + 2, 1), x1r = at(n + 1, 0), x1i = at(n + 1, 1);
            const int32_t x2r = at(n, 0), x2i = at(n, 1);
            r02 = mac64(mac64(r02, x0r, x2r), x0i, x2i);
            // Imaginary part of x0 conj(x2): with x0 = 1 + 2i and x2 = 3 + 4i, r02 gains 3 + 8 =
            // 11 and i02 gains 6 - 4 = 2.
            i02 = msu64(mac64(i02, x0i, x2r), x0r, x2i);
            r12 = mac64(mac64(r12, x1r, x2r), x1i, x2i);
            i12 = msu64(mac64(i12, x1i, x2r), x1r, x2i);
            r22 = mac64(mac64(r22, x2r, x2r), x2i, x2i);
        }
        lag[b][0] = r02, lag[b][1] = i02, lag[b][2] = r12, lag[b][3] = i12, lag[b][4] = r22;
    }
}

void band_peaks_c(const int32_t *y, int row, int slots, int bands, uint32_t *peak) {
    for (int b = 0; b < bands; ++b) peak[b] = 0;
    for (int s = 0; s < slots; ++s)
        for (int b = 0; b < 2 * bands; ++b) {
            const int32_t v = y[s * row + b];
            // Negated as unsigned because -INT32_MIN overflows int32; here it gives 2^31.
            const uint32_t a = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            // b counts parts, not bands: parts 2 and 3 both go to band 1.
            if (a > peak[b / 2]) peak[b / 2] = a;
        }
}

void lag_sums_peaks_c(const int32_t *x, int bands, int64_t (*lag)[5], uint32_t *peak) {
    const int32_t no_shift[SBR_ANALYSIS_BANDS] = {};
    lag_sums_c(x, bands, no_shift, lag);
    band_peaks_c(x, SBR_LOW_ROW, SBR_LOW_SLOTS, bands, peak);
}

void band_sums_c(const int32_t *y, int slots, int bands, const int32_t *shift, int64_t *sum) {
    for (int b = 0; b < bands; ++b) sum[b] = 0;
    for (int s = 0; s < slots; ++s)
        for (int b = 0; b < bands; ++b) {
            // The shift rounds down, not towards zero: by 4, 15 becomes 0 but -1 stays -1 and
            // still adds 1 to the sum.
            const int32_t re = y[s * SBR_HIGH_ROW + 2 * b] >> shift[b], im = y[s * SBR_HIGH_ROW + 2 * b + 1] >> shift[b];
            sum[b] = mac64(mac64(sum[b], re, re), im, im);
        }
}

void band_peaks_sums_c(const int32_t *y, int slots, int bands, uint32_t *peak, int64_t *sum) {
    for (int b = 0; b < bands; ++b) peak[b] = 0, sum[b] = 0;
    for (int s = 0; s < slots; ++s)
        for (int b = 0; b < bands; ++b) {
            const int32_t re = y[s * SBR_HIGH_ROW + 2 * b], im = y[s * SBR_HIGH_ROW + 2 * b + 1];
            const uint32_t a_re = re < 0 ? 0u - static_cast<uint32_t>(re) : static_cast<uint32_t>(re);
            const uint32_t a_im = im < 0 ? 0u - static_cast<uint32_t>(im) : static_cast<uint32_t>(im);
            if (a_re > peak[b]) peak[b] = a_re;
            if (a_im > peak[b]) peak[b] = a_im;
            // Unshifted squares can wrap: one sample with both parts INT32_MIN adds 2^63.
            sum[b] = mac64(mac64(sum[b], re, re), im, im);
        }
}

void adjust_slot_c(int32_t *y, const SbrSlotLevels &lv, int bands, int32_t noise_index, int32_t phase_re,
                   int32_t im_phase) {
    // m must count from the slot's first band, since its parity sets the sign of im_phase and it
    // offsets the noise index.
    for (int m = 0; m < bands; ++m) sbr_adjust_band(y, lv, m, noise_index, phase_re, im_phase);
}

}  // namespace

const SbrAdjustKernels SBR_ADJUST_KERNELS_C{"c", generate_patch_c, lag_sums_c,
                                            lag_sums_peaks_c, band_peaks_c, band_sums_c,
                                            band_peaks_sums_c, adjust_slot_c};

const SbrAdjustKernels &sbr_adjust_kernels_for(CpuPath path) {
#if defined(__x86_64__)
    // The highest path is tested first, as an AVX2 path would also pass the next test.
    if (path >= CPU_PATH_AVX2) return SBR_ADJUST_KERNELS_AVX2;
    if (path >= CPU_PATH_SIMD) return SBR_ADJUST_KERNELS_SSE41;
#endif
#if defined(__aarch64__)
    if (path >= CPU_PATH_SIMD) return SBR_ADJUST_KERNELS_NEON;
#endif
    (void)path;
    return SBR_ADJUST_KERNELS_C;
}

}  // namespace vedover
