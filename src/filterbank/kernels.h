// SPDX-License-Identifier: BSD-2-Clause
// The inner loops of synthesis and output, one record of them per CPU path. The portable
// path is the reference; every vector path computes exactly what it does, element by
// element: the same 64-bit products and shifts, the same wraps and the same saturation.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace vedover {

inline constexpr int PCM_LAYOUT_MAX = 8;
// A block whose coefficient magnitudes add up to this or more is transformed scaled down
// (see filterbank.cpp).
inline constexpr int64_t HEADROOM_LIMIT = int64_t{1} << 30;

struct FilterbankKernels {
    const char *name;
    // the least h >= 0 with (the sum of |src[i]|, i < n, exact in 64 bits) >> h below
    // HEADROOM_LIMIT
    int (*headroom_bits)(const int32_t *src, int n);
    // The window products, brought back up by `headroom` bits with shl_saturate (0 for the
    // blocks the transform took unscaled, the common case).
    // dst[i] = sat_add(base[i], shl_saturate(mul_q28(x[i], rising[i]), headroom)); dst may be base
    void (*add_rising)(int32_t *dst, const int32_t *base, const int32_t *x,
                       const int32_t *rising_q28, int len, int headroom);
    // dst[i] = shl_saturate(mul_q28(x[i], rising[len - 1 - i]), headroom): the falling half
    // read backwards
    void (*store_falling)(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len,
                          int headroom);
    // out[i] = pcm_from_q15(time[i])
    void (*pcm_mono)(int16_t *out, const int32_t *time, int n);
    // out[2i] = pcm_from_q15(left[i]), out[2i + 1] = pcm_from_q15(right[i])
    void (*pcm_pair)(int16_t *out, const int32_t *left, const int32_t *right, int n);
    // out[channels i + k] = pcm_from_q15(rows[k][i]), 0 where rows[k] is null: any layout of
    // up to PCM_LAYOUT_MAX channels interleaved, every sample written once
    void (*pcm_layout)(int16_t *out, const int32_t *const *rows, int channels, int n);

    // The transform, on interleaved complex int32 and Q28 twiddles. The sizes are those of
    // the 64- and 512-point FFTs and the 256- and 2048-point IMDCTs, for which every count
    // below is a multiple of 4 points.
    // out[k] = a[k] * w[k], count points; out may be a
    void (*cmul_points)(int32_t *out, const int32_t *a, const int32_t *w_q28, int count);
    // The IMDCT twiddles w_q28 of the kernels below are those of a table of IMDCT_TWIDDLES_256
    // or _2048's layout, with an entry past the n/4 points: a vector path may read one int32
    // past them.
    // the IMDCT's pre-twiddle: z[k] = (x[n/2 - 1 - 2k] + i x[2k]) * w[k], k < n/4
    void (*pre_twiddle)(int32_t *z, const int32_t *x, const int32_t *w_q28, int n);
    // the pre-twiddle and, on its output, the first FFT stage of the plan of n/4 points
    // (radix 2 for 512 points, radix 4 for 64) with that plan's twiddles fft_w, the
    // coefficients taken as shr_guarded(x[i], shift): a block's headroom scaling (shift >= 0;
    // 0, the common case, takes them as they are)
    void (*pre_twiddle_first_stage)(int32_t *out, const int32_t *x, const int32_t *w_q28, int n,
                                    const int32_t *fft_w_q28, int shift);
    // the IMDCT's post-twiddle and reordering: z[k] * w[k], k < n/4, spread over the n
    // outputs y (z is left as it was)
    void (*post_twiddle)(int32_t *y, const int32_t *z, const int32_t *w_q28, int n);
    // the post-twiddle with the windowing of both halves of its n outputs y, as post_twiddle
    // followed by add_rising(dst, base, y, rising, n/2, headroom) and
    // store_falling(falling, y + n/2, falling_rising, n/2, headroom); falling may be base (each
    // entry of base is read before the same entry of falling is written)
    void (*post_twiddle_window)(int32_t *dst, const int32_t *base, int32_t *falling, const int32_t *z,
                                const int32_t *w_q28, int n, const int32_t *rising_q28,
                                const int32_t *falling_rising_q28, int headroom);
    // one FFT stage of direction +1, as fft_pass2 and fft_pass4 with sign 1. The FFT twiddles
    // here and in pre_twiddle_first_stage are those of a table of FFT_TWIDDLES_64 or _512's
    // layout, where more entries follow every block: a vector path may read one int32 past
    // a block.
    void (*fft_pass2)(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w_q28);
    void (*fft_pass4)(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
                      const int32_t *w2, const int32_t *w3);
};

// pre_twiddle_first_stage as the record's pre-twiddle followed by its first-stage kernel (for
// the 512-point plan fft_pass2 with m = 256, for the 64-point plan fft_pass4 with m = 16); a
// scaled block's coefficients are scaled into out first.
void pre_twiddle_then_first_stage(const FilterbankKernels &kernels, int32_t *out, const int32_t *x,
                                  const int32_t *w_q28, int n, const int32_t *fft_w_q28, int shift);

// post_twiddle_window as the record's post_twiddle, add_rising and store_falling one after
// the other, through a buffer of n.
void post_twiddle_then_window(const FilterbankKernels &kernels, int32_t *dst, const int32_t *base,
                              int32_t *falling, const int32_t *z, const int32_t *w_q28, int n,
                              const int32_t *rising_q28, const int32_t *falling_rising_q28, int headroom);

// Each path's record; a path this build has no code for gives the best one below it. A
// stream's path is in its configuration; the stages take its record from the frame loop.
const FilterbankKernels &filterbank_kernels_for(CpuPath path);

extern const FilterbankKernels FILTERBANK_KERNELS_C;
// the portable pcm_layout, for records without one of their own
void pcm_layout_c(int16_t *out, const int32_t *const *rows, int channels, int n);
#if defined(__x86_64__)
extern const FilterbankKernels FILTERBANK_KERNELS_SSE41;
extern const FilterbankKernels FILTERBANK_KERNELS_AVX2;
extern const FilterbankKernels FILTERBANK_KERNELS_AVX512;
#endif
#if defined(__aarch64__)
extern const FilterbankKernels FILTERBANK_KERNELS_NEON;
#endif

}  // namespace vedover
