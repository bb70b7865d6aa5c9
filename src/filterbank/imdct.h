// SPDX-License-Identifier: BSD-2-Clause
// Inverse MDCT of 2048 (long) or 256 (short) points, in place, without the 2/N factor.
#pragma once

#include <cstdint>

#include "filterbank/fft.h"
#include "filterbank/kernels.h"

namespace vedover {

struct ImdctPlan {
    uint16_t n;
    const FftPlan *fft;
    const int32_t *twiddles;  // IMDCT_TWIDDLES_256 or IMDCT_TWIDDLES_2048
};

// data: N int32; entries 0..N/2-1 are the coefficients, all N are the output. N = 2048 takes
// the long plan, any other N the short one. The portable kernels unless others are given.
void imdct(int32_t *data, int n, const FilterbankKernels &kernels = FILTERBANK_KERNELS_C);
// The constant plan of 256 points, or of 2048 for any other n.
const ImdctPlan &imdct_plan(int n);
// In place; the complex work array is on the stack (4 KiB).
void imdct_run(const ImdctPlan &plan, int32_t *data, const FilterbankKernels &kernels = FILTERBANK_KERNELS_C);
// The transform up to its post-twiddle: the n/2 coefficients x (left as they are) pre-twiddled
// and through the FFT, into the n/4 complex points z that the kernels' post_twiddle or
// post_twiddle_window takes with plan.twiddles; the coefficients taken as shr_guarded(x[i],
// shift) (a block's headroom scaling; 0 takes them as they are).
void imdct_rotate(const ImdctPlan &plan, const int32_t *x, int32_t *z, const FilterbankKernels &kernels,
                  int shift);

}  // namespace vedover
