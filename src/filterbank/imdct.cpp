#include "filterbank/imdct.h"

#include "common/arith.h"
#include "tables/fft_tables.h"

namespace vedover {

namespace {

constexpr int MAX_POINTS = 512;  // complex points of the long transform's FFT

constexpr ImdctPlan PLAN_256 = {256, &FFT_PLAN_64, IMDCT_TWIDDLES_256};
constexpr ImdctPlan PLAN_2048 = {2048, &FFT_PLAN_512, IMDCT_TWIDDLES_2048};

// Z[k] = (X[N2-1-2k] + i X[2k]) * w[k]
void pre_twiddle(const int32_t *x, int n, const int32_t *w, int32_t *z) {
    const int n2 = n / 2;
    for (int k = 0; k < n / 4; ++k) {
        const int32_t a = x[2 * k];
        const int32_t b = x[n2 - 1 - 2 * k];
        const int32_t wr = w[2 * k];
        const int32_t wi = w[2 * k + 1];
        z[2 * k] = wrap_sub(mul_q28(b, wr), mul_q28(a, wi));
        z[2 * k + 1] = wrap_add(mul_q28(b, wi), mul_q28(a, wr));
    }
}

// Z[k] * w[k]
inline void rotate(const int32_t *z, const int32_t *w, int k, int32_t out[2]) {
    const int32_t zr = z[2 * k];
    const int32_t zi = z[2 * k + 1];
    const int32_t wr = w[2 * k];
    const int32_t wi = w[2 * k + 1];
    out[0] = wrap_sub(mul_q28(zr, wr), mul_q28(zi, wi));
    out[1] = wrap_add(mul_q28(zr, wi), mul_q28(zi, wr));
}

// The eight outputs of step k of the spread (each output written once over all steps), from
// the rotated points Z[k], Z[N4-1-k], Z[N8+k] and Z[N8-1-k].
inline void spread_step(int32_t *y, int n, int k, const int32_t lo[2], const int32_t hi[2],
                 const int32_t mid_up[2], const int32_t mid_dn[2]) {
    const int n2 = n / 2;
    const int n4 = n / 4;
    y[2 * k] = mid_up[1];
    y[2 * k + 1] = wrap_neg(mid_dn[0]);
    y[n4 + 2 * k] = lo[0];
    y[n4 + 2 * k + 1] = wrap_neg(hi[1]);
    y[n2 + 2 * k] = mid_up[0];
    y[n2 + 2 * k + 1] = wrap_neg(mid_dn[1]);
    y[n2 + n4 + 2 * k] = wrap_neg(lo[1]);
    y[n2 + n4 + 2 * k + 1] = hi[0];
}

// Rotates the N/4 points by the twiddles and spreads them over the N outputs. Steps k and
// N8-1-k read the same four points, so each pair of steps rotates them once.
void rotate_and_spread(const int32_t *z, int n, const int32_t *w, int32_t *y) {
    const int n4 = n / 4;
    const int n8 = n / 8;
    for (int k = 0; k < n8 / 2; ++k) {
        int32_t lo[2], mid_dn[2], mid_up[2], hi[2];
        rotate(z, w, k, lo);
        rotate(z, w, n8 - 1 - k, mid_dn);
        rotate(z, w, n8 + k, mid_up);
        rotate(z, w, n4 - 1 - k, hi);
        spread_step(y, n, k, lo, hi, mid_up, mid_dn);
        spread_step(y, n, n8 - 1 - k, mid_dn, mid_up, hi, lo);
    }
}

}  // namespace

void imdct(int32_t *data, int n) { imdct_run(n == 2048 ? PLAN_2048 : PLAN_256, data); }

const ImdctPlan &imdct_plan(int n) { return n == 256 ? PLAN_256 : PLAN_2048; }

void imdct_run(const ImdctPlan &plan, int32_t *data) {
    int32_t z[2 * MAX_POINTS];
    pre_twiddle(data, plan.n, plan.twiddles, z);
    fft_run(*plan.fft, z);
    rotate_and_spread(z, plan.n, plan.twiddles, data);
}

}  // namespace vedover
