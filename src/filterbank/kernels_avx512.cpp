// SPDX-License-Identifier: BSD-2-Clause
// The AVX-512 kernels; this file alone is compiled with AVX-512 F, BW, DQ and VL. A transform
// kernel given a size its vectors of eight points do not divide takes the AVX2 kernel, which
// computes the same (the radix-4 stage with m = 4 takes two blocks a vector).
#if defined(__x86_64__)

// gcc 12 starts the vectors of its AVX-512 intrinsics as undefined values and then reports
// them as used uninitialised; no value of this file is.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define VEDOVER_VECTOR_BITS 512
#include "filterbank/kernels.h"
#include "filterbank/transform_x86.h"
#include "filterbank/window_x86.h"

namespace {

using vedover::FILTERBANK_KERNELS_AVX2;

void cmul_points_wide(int32_t *out, const int32_t *a, const int32_t *w_q28, int count) {
    if (count % V::POINTS != 0) return FILTERBANK_KERNELS_AVX2.cmul_points(out, a, w_q28, count);
    cmul_points(out, a, w_q28, count);
}

void pre_twiddle_wide(int32_t *z, const int32_t *x, const int32_t *w_q28, int n) {
    if ((n / 4) % V::POINTS != 0) return FILTERBANK_KERNELS_AVX2.pre_twiddle(z, x, w_q28, n);
    pre_twiddle(z, x, w_q28, n);
}

void pre_twiddle_first_stage_wide(int32_t *out, const int32_t *x, const int32_t *w_q28, int n,
                                  const int32_t *fft_w_q28, int shift) {
    if ((n / 16) % V::POINTS != 0)
        return FILTERBANK_KERNELS_AVX2.pre_twiddle_first_stage(out, x, w_q28, n, fft_w_q28, shift);
    pre_twiddle_first_stage(out, x, w_q28, n, fft_w_q28, shift);
}

void post_twiddle_wide(int32_t *y, const int32_t *z, const int32_t *w_q28, int n) {
    if ((n / 16) % V::POINTS != 0) return FILTERBANK_KERNELS_AVX2.post_twiddle(y, z, w_q28, n);
    post_twiddle(y, z, w_q28, n);
}

void post_twiddle_window_wide(int32_t *dst, const int32_t *base, int32_t *falling, const int32_t *z,
                              const int32_t *w_q28, int n, const int32_t *rising_q28,
                              const int32_t *falling_rising_q28, int headroom) {
    if ((n / 16) % V::POINTS != 0)
        return FILTERBANK_KERNELS_AVX2.post_twiddle_window(dst, base, falling, z, w_q28, n, rising_q28,
                                                           falling_rising_q28, headroom);
    post_twiddle_window(dst, base, falling, z, w_q28, n, rising_q28, falling_rising_q28, headroom);
}

void pass2_wide(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w_q28) {
    if (m % V::POINTS != 0) return FILTERBANK_KERNELS_AVX2.fft_pass2(m, l1, in, out, w_q28);
    pass2(m, l1, in, out, w_q28);
}

void pass4_wide(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1, const int32_t *w2,
                const int32_t *w3) {
    if (m == 1 ? l1 % V::POINTS != 0 : m == 4 ? l1 % 2 != 0 : m % V::POINTS != 0)
        return FILTERBANK_KERNELS_AVX2.fft_pass4(m, l1, in, out, w1, w2, w3);
    pass4(m, l1, in, out, w1, w2, w3);
}

}  // namespace

namespace vedover {

const FilterbankKernels FILTERBANK_KERNELS_AVX512 = {
    "avx512",         headroom_bits,    add_rising,
    store_falling,    pcm_mono,         pcm_pair,
    pcm_layout,       cmul_points_wide, pre_twiddle_wide,
    pre_twiddle_first_stage_wide, post_twiddle_wide, post_twiddle_window_wide,
    pass2_wide,       pass4_wide,
};

}  // namespace vedover

#endif
