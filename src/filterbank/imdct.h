// Inverse MDCT of 2048 (long) or 256 (short) points, in place, without the 2/N factor.
#pragma once

#include <cstdint>

#include "filterbank/fft.h"

namespace vedover {

struct ImdctPlan {
    uint16_t n;
    FftPlan *fft;
    int32_t *twiddles;
    int32_t *work;
};

extern int ImdctReady;

// data: N int32; entries 0..N/2-1 are the coefficients, all N are the output.
void imdct(int32_t *data, int n);
ImdctPlan *imdct_plan_create(int n);
void imdct_run(const ImdctPlan &plan, int32_t *data);

}  // namespace vedover
