#include "filterbank/imdct.h"

#include "common/arith.h"
#include "tables/fft_tables.h"

namespace vedover {

int ImdctReady = 0;

namespace {

ImdctPlan Plan256;
ImdctPlan Plan2048;
int32_t Twiddles256[2 * 64];
int32_t Twiddles2048[2 * 512];
int32_t ImdctWork[2 * 512];  // complex work array Z, shared by both plans

// w[k] = -(cos, sin)(2 pi (k + 1/8) / N) by a Q28 rotation from the seeds; the recurrence's
// truncation errors are part of the twiddles.
void fill_twiddles(int32_t *w_q28, int count, const int32_t seed[5]) {
    const int32_t scale = seed[0];
    const int32_t cstep = seed[1];
    const int32_t sstep = seed[2];
    int32_t c = seed[3];
    int32_t s = seed[4];
    for (int k = 0; k < count; ++k) {
        w_q28[2 * k] = wrap_neg(mul_q28(c, scale));
        w_q28[2 * k + 1] = wrap_neg(mul_q28(s, scale));
        const int32_t c_new = wrap_sub(mul_q28(c, cstep), mul_q28(s, sstep));
        s = wrap_add(mul_q28(s, cstep), mul_q28(c, sstep));
        c = c_new;
    }
}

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

void imdct(int32_t *data, int n) {
    if (ImdctReady == 0) {
        imdct_plan_create(256);
        imdct_plan_create(2048);
        ImdctReady = 1;
    }
    imdct_run(n == 2048 ? Plan2048 : Plan256, data);
}

ImdctPlan *imdct_plan_create(int n) {
    // 256 or 2048 points; any other size gets the long plan
    const bool is_short = n == 256;
    ImdctPlan &plan = is_short ? Plan256 : Plan2048;
    plan.n = static_cast<uint16_t>(is_short ? 256 : 2048);
    plan.work = ImdctWork;
    plan.twiddles = is_short ? Twiddles256 : Twiddles2048;
    fill_twiddles(plan.twiddles, plan.n / 4, IMDCT_SEEDS[is_short ? 1 : 0]);
    plan.fft = fft_plan_create(plan.n / 4);
    return &plan;
}

void imdct_run(const ImdctPlan &plan, int32_t *data) {
    pre_twiddle(data, plan.n, plan.twiddles, plan.work);
    fft_run(*plan.fft, plan.work);
    rotate_and_spread(plan.work, plan.n, plan.twiddles, data);
}

}  // namespace vedover
