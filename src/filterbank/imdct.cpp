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

void post_twiddle(int32_t *z, int n4, const int32_t *w) {
    for (int k = 0; k < n4; ++k) {
        const int32_t zr = z[2 * k];
        const int32_t zi = z[2 * k + 1];
        const int32_t wr = w[2 * k];
        const int32_t wi = w[2 * k + 1];
        z[2 * k] = wrap_sub(mul_q28(zr, wr), mul_q28(zi, wi));
        z[2 * k + 1] = wrap_add(mul_q28(zr, wi), mul_q28(zi, wr));
    }
}

// Spreads the N/4 complex points over the N outputs (each output written once).
void reorder(const int32_t *z, int n, int32_t *y) {
    const int n2 = n / 2;
    const int n4 = n / 4;
    const int n8 = n / 8;
    for (int k = 0; k < n8; ++k) {
        const int32_t *lo = z + 2 * k;             // Z[k]
        const int32_t *hi = z + 2 * (n4 - 1 - k);  // Z[N4-1-k]
        const int32_t *mid_up = z + 2 * (n8 + k);  // Z[N8+k]
        const int32_t *mid_dn = z + 2 * (n8 - 1 - k);
        y[2 * k] = mid_up[1];
        y[2 * k + 1] = wrap_neg(mid_dn[0]);
        y[n4 + 2 * k] = lo[0];
        y[n4 + 2 * k + 1] = wrap_neg(hi[1]);
        y[n2 + 2 * k] = mid_up[0];
        y[n2 + 2 * k + 1] = wrap_neg(mid_dn[1]);
        y[n2 + n4 + 2 * k] = wrap_neg(lo[1]);
        y[n2 + n4 + 2 * k + 1] = hi[0];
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
    post_twiddle(plan.work, plan.n / 4, plan.twiddles);
    reorder(plan.work, plan.n, data);
}

}  // namespace vedover
