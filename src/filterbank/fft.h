// Fixed-point complex FFT (Stockham, radix 2 and 4), 64 and 512 points, positive exponent,
// unscaled. Data is interleaved (re, im) int32; twiddles are Q28.
#pragma once

#include <cstdint>

namespace vedover {

struct FftPlan {
    uint16_t n;
    uint16_t factors[15];  // [0] n, [1] count, [2..] stage factors in order
    int32_t *work;
    const int32_t *twiddles;
};

FftPlan *fft_plan_create(int n);
void fft_factorize(int n, uint16_t factors[15]);
void fft_run(const FftPlan &plan, int32_t *data);
void fft_pass2(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w, int sign);
void fft_pass4(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
               const int32_t *w2, const int32_t *w3, int sign);

}  // namespace vedover
