// SPDX-License-Identifier: BSD-2-Clause
// Fixed-point complex FFT (Stockham, radix 2 and 4), 64 and 512 points, positive exponent,
// unscaled. Data is interleaved (re, im) int32; twiddles are Q28.
#pragma once

#include <cstdint>

#include "tables/fft_tables.h"

namespace vedover {

struct FilterbankKernels;

struct FftPlan {
    uint16_t n;
    uint16_t factors[15];  // [0] n, [1] count, [2..] stage factors in order
    const int32_t *twiddles;
};

// The factor lists are what fft_factorize gives for these sizes.
inline constexpr FftPlan FFT_PLAN_64 = {64, {64, 3, 4, 4, 4}, FFT_TWIDDLES_64};
inline constexpr FftPlan FFT_PLAN_512 = {512, {512, 5, 2, 4, 4, 4, 4}, FFT_TWIDDLES_512};

// The constant plan of 512 points, or of 64 for any other n (nothing else is asked for).
const FftPlan &fft_plan(int n);
void fft_factorize(int n, uint16_t factors[15]);
// In place; the second buffer of the stage ping-pong is on the stack (4 KiB). The portable
// kernels.
void fft_run(const FftPlan &plan, int32_t *data);
// The stages from first_stage on with the given kernels, data holding the output of the stage
// before (the IMDCT runs the first stage of both plans together with its pre-twiddle).
void fft_run_from(const FilterbankKernels &kernels, const FftPlan &plan, int32_t *data, int first_stage);
void fft_pass2(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w, int sign);
void fft_pass4(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
               const int32_t *w2, const int32_t *w3, int sign);

}  // namespace vedover
