// The transform kernels for SSE4.1; this file alone is compiled with -msse4.1.
#if defined(__x86_64__)

#include "filterbank/transform_x86.h"

namespace vedover::x86 {

// Exposes the shared vector kernels as plain functions, each passing its arguments straight
// through; at two complex points per vector, point counts must be even.
void cmul_points_sse41(int32_t *out, const int32_t *a, const int32_t *w_q28, int count) {
    cmul_points(out, a, w_q28, count);
}
void pre_twiddle_sse41(int32_t *z, const int32_t *x, const int32_t *w_q28, int n) {
    pre_twiddle(z, x, w_q28, n);
}
void pre_twiddle_first_stage_sse41(int32_t *out, const int32_t *x, const int32_t *w_q28, int n,
                                 const int32_t *fft_w_q28) {
    pre_twiddle_first_stage(out, x, w_q28, n, fft_w_q28);
}
// n must be a multiple of 32: at n = 32 one round covers points 0-1 and their mirror 2-3.
void post_twiddle_sse41(int32_t *y, const int32_t *z, const int32_t *w_q28, int n) {
    post_twiddle(y, z, w_q28, n);
}
// With l1 above 1, out must not overlap in: block 0 writes at point m * l1, which a later block
// still reads.
void fft_pass2_sse41(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w_q28) {
    pass2(m, l1, in, out, w_q28);
}
// With m = 1 the twiddles go unread and butterflies run in twos, so l1 must be even.
void fft_pass4_sse41(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
                    const int32_t *w2, const int32_t *w3) {
    pass4(m, l1, in, out, w1, w2, w3);
}

}  // namespace vedover::x86

#endif
