// SPDX-License-Identifier: BSD-2-Clause
#include "filterbank/imdct.h"

#include "filterbank/kernels.h"
#include "tables/fft_tables.h"

namespace vedover {

namespace {

constexpr int MAX_POINTS = 512;  // complex points of the long transform's FFT

constexpr ImdctPlan PLAN_256 = {256, &FFT_PLAN_64, IMDCT_TWIDDLES_256};
constexpr ImdctPlan PLAN_2048 = {2048, &FFT_PLAN_512, IMDCT_TWIDDLES_2048};

}  // namespace

void imdct(int32_t *data, int n, const FilterbankKernels &kernels) {
    imdct_run(n == 2048 ? PLAN_2048 : PLAN_256, data, kernels);
}

const ImdctPlan &imdct_plan(int n) { return n == 256 ? PLAN_256 : PLAN_2048; }

// Pre-twiddle with the first FFT stage, the other stages (an even number: the result ends
// in z), post-twiddle with the reordering.
void imdct_run(const ImdctPlan &plan, int32_t *data, const FilterbankKernels &kernels) {
    int32_t z[2 * MAX_POINTS];
    imdct_rotate(plan, data, z, kernels, 0);
    kernels.post_twiddle(data, z, plan.twiddles, plan.n);
}

void imdct_rotate(const ImdctPlan &plan, const int32_t *x, int32_t *z, const FilterbankKernels &kernels,
                  int shift) {
    kernels.pre_twiddle_first_stage(z, x, plan.twiddles, plan.n, plan.fft->twiddles, shift);
    fft_run_from(kernels, *plan.fft, z, 1);
}

}  // namespace vedover
