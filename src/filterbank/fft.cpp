// SPDX-License-Identifier: BSD-2-Clause
#include "filterbank/fft.h"

#include <cstring>
#include <utility>

#include "common/arith.h"
#include "filterbank/kernels.h"
#include "tables/fft_tables.h"

namespace vedover {

namespace {

constexpr int MAX_POINTS = 512;

// out = a * w with the direction Sign: (a.re w.re - S a.im w.im, a.im w.re + S a.re w.im).
template <int Sign>
inline void twiddle(int32_t re, int32_t im, const int32_t *w_q28, int32_t *out) {
    const int32_t rr = mul_q28(re, w_q28[0]);
    const int32_t ii = mul_q28(im, w_q28[1]);
    const int32_t ir = mul_q28(im, w_q28[0]);
    const int32_t ri = mul_q28(re, w_q28[1]);
    if constexpr (Sign > 0) {
        out[0] = wrap_sub(rr, ii);
        out[1] = wrap_add(ir, ri);
    } else {
        out[0] = wrap_add(rr, ii);
        out[1] = wrap_sub(ir, ri);
    }
}

template <int Sign>
void pass2(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w) {
    for (int k = 0; k < l1; ++k) {
        const int32_t *x0 = in + 2 * m * (2 * k);
        const int32_t *x1 = x0 + 2 * m;
        int32_t *y0 = out + 2 * m * k;
        int32_t *y1 = out + 2 * m * (k + l1);
        for (int i = 0; i < 2 * m; i += 2) {
            y0[i] = wrap_add(x0[i], x1[i]);
            y0[i + 1] = wrap_add(x0[i + 1], x1[i + 1]);
            twiddle<Sign>(wrap_sub(x0[i], x1[i]), wrap_sub(x0[i + 1], x1[i + 1]), w + i, y1 + i);
        }
    }
}

// The four inputs of one radix-4 butterfly (complex stride `step` int32) and its
// pre-twiddle outputs: u0 = t2 + t3, u1 = t1 + S t4, u2 = t2 - t3, u3 = t1 - S t4.
template <int Sign>
inline void butterfly4(const int32_t *x, int step, int32_t u[8]) {
    const int32_t *x1 = x + step;
    const int32_t *x2 = x1 + step;
    const int32_t *x3 = x2 + step;
    const int32_t t1r = wrap_sub(x[0], x2[0]), t1i = wrap_sub(x[1], x2[1]);
    const int32_t t2r = wrap_add(x[0], x2[0]), t2i = wrap_add(x[1], x2[1]);
    const int32_t t3r = wrap_add(x1[0], x3[0]), t3i = wrap_add(x1[1], x3[1]);
    const int32_t t4r = wrap_sub(x3[1], x1[1]), t4i = wrap_sub(x1[0], x3[0]);  // i (x1 - x3)
    u[0] = wrap_add(t2r, t3r);
    u[1] = wrap_add(t2i, t3i);
    u[4] = wrap_sub(t2r, t3r);
    u[5] = wrap_sub(t2i, t3i);
    if constexpr (Sign > 0) {
        u[2] = wrap_add(t1r, t4r);
        u[3] = wrap_add(t1i, t4i);
        u[6] = wrap_sub(t1r, t4r);
        u[7] = wrap_sub(t1i, t4i);
    } else {
        u[2] = wrap_sub(t1r, t4r);
        u[3] = wrap_sub(t1i, t4i);
        u[6] = wrap_add(t1r, t4r);
        u[7] = wrap_add(t1i, t4i);
    }
}

// One radix-4 butterfly at point i of its block, all three outputs through their twiddles.
template <int Sign>
inline void butterfly4_twiddled(const int32_t *x, int step, int32_t *y, int stride,
                                const int32_t *w1, const int32_t *w2, const int32_t *w3) {
    int32_t u[8];
    butterfly4<Sign>(x, step, u);
    y[0] = u[0];
    y[1] = u[1];
    twiddle<Sign>(u[2], u[3], w1, y + stride);
    twiddle<Sign>(u[4], u[5], w2, y + 2 * stride);
    twiddle<Sign>(u[6], u[7], w3, y + 3 * stride);
}

// The butterfly at point 0 of a block when its twiddles are exactly (2^28, 0): mul_q28 by
// them is exact, so the outputs are stored as they are.
template <int Sign>
inline void butterfly4_untwiddled(const int32_t *x, int step, int32_t *y, int stride) {
    int32_t u[8];
    butterfly4<Sign>(x, step, u);
    for (int j = 0; j < 4; ++j) {
        y[j * stride] = u[2 * j];
        y[j * stride + 1] = u[2 * j + 1];
    }
}

bool is_unit(const int32_t *w_q28) { return w_q28[0] == Q28_ONE && w_q28[1] == 0; }

// m is a constant in the instances for the usual block sizes (see fft_pass4), which frees
// the registers the strides would take.
template <int Sign>
inline void pass4(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
                  const int32_t *w2, const int32_t *w3) {
    const int stride = 2 * m * l1;  // between outputs j and j + 1
    const int first = is_unit(w1) && is_unit(w2) && is_unit(w3) ? 2 : 0;
    for (int k = 0; k < l1; ++k) {
        const int32_t *x = in + 2 * m * (4 * k);
        int32_t *y = out + 2 * m * k;
        if (first != 0) butterfly4_untwiddled<Sign>(x, 2 * m, y, stride);
        for (int i = first; i < 2 * m; i += 2)
            butterfly4_twiddled<Sign>(x + i, 2 * m, y + i, stride, w1 + i, w2 + i, w3 + i);
    }
}

template <int Sign, int M>
void pass4_fixed(int l1, const int32_t *in, int32_t *out, const int32_t *w1, const int32_t *w2,
                 const int32_t *w3) {
    pass4<Sign>(M, l1, in, out, w1, w2, w3);
}

template <int Sign>
void pass4_any(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
               const int32_t *w2, const int32_t *w3) {
    switch (m) {
        case 4: pass4_fixed<Sign, 4>(l1, in, out, w1, w2, w3); break;
        case 16: pass4_fixed<Sign, 16>(l1, in, out, w1, w2, w3); break;
        case 64: pass4_fixed<Sign, 64>(l1, in, out, w1, w2, w3); break;
        default: pass4<Sign>(m, l1, in, out, w1, w2, w3); break;
    }
}

// m = 1: the stage's twiddles are all exactly (2^28, 0), and mul_q28 by them is exact, so
// the butterflies are stored as they are.
template <int Sign>
void pass4_unit(int l1, const int32_t *in, int32_t *out) {
    const int stride = 2 * l1;
    for (int k = 0; k < l1; ++k) {
        int32_t u[8];
        butterfly4<Sign>(in + 8 * k, 2, u);
        int32_t *y = out + 2 * k;
        for (int j = 0; j < 4; ++j) {
            y[j * stride] = u[2 * j];
            y[j * stride + 1] = u[2 * j + 1];
        }
    }
}

// Each stage's geometry, worked out once from the plan's factors: radix, points per block,
// blocks, and the complex entry of its first twiddle block.
struct StageGeometry {
    uint16_t p, m, l1, offset;
};

struct PlanStages {
    int count;
    StageGeometry stage[13];
};

constexpr PlanStages stages_of(const FftPlan &plan) {
    PlanStages out{};
    const int n = plan.n <= MAX_POINTS ? plan.n : MAX_POINTS;
    int l1 = 1;
    int offset = 0;
    out.count = plan.factors[1] <= 13 ? plan.factors[1] : 13;
    for (int s = 0; s < out.count; ++s) {
        const int p = plan.factors[2 + s];
        const int m = n / (l1 * p);
        out.stage[s] = {static_cast<uint16_t>(p), static_cast<uint16_t>(m), static_cast<uint16_t>(l1),
                        static_cast<uint16_t>(offset)};
        l1 *= p;
        offset += (p - 1) * m;
    }
    return out;
}

constexpr PlanStages STAGES_64 = stages_of(FFT_PLAN_64);
constexpr PlanStages STAGES_512 = stages_of(FFT_PLAN_512);

// The two constant plans take their geometry as worked out at compile time; any other is
// worked out into `scratch`.
const PlanStages &stages_for(const FftPlan &plan, PlanStages &scratch) {
    if (&plan == &FFT_PLAN_512) return STAGES_512;
    if (&plan == &FFT_PLAN_64) return STAGES_64;
    scratch = stages_of(plan);
    return scratch;
}

}  // namespace

const FftPlan &fft_plan(int n) { return n == 512 ? FFT_PLAN_512 : FFT_PLAN_64; }

void fft_factorize(int n, uint16_t factors[15]) {
    factors[0] = static_cast<uint16_t>(n);
    factors[1] = 0;
    if (n < 2) return;  // nothing to split (and the search below would not end)
    int remaining = n;
    int count = 0;
    int t = 0;
    for (int j = 1;; ++j) {
        t = j <= 4 ? FFT_TRIAL_FACTORS[j - 1] : t + 2;
        while (remaining % t == 0) {
            ++count;
            factors[count + 1] = static_cast<uint16_t>(t);
            remaining /= t;
            if (t == 2 && count != 1) {
                // a factor 2 runs as the first stage
                for (int k = count; k >= 2; --k) factors[k + 1] = factors[k];
                factors[2] = 2;
            }
            if (remaining == 1 || count == 13) {  // 13 stages fill the list
                factors[1] = static_cast<uint16_t>(count);
                return;
            }
        }
    }
}

void fft_pass2(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w, int sign) {
    if (sign >= 0) {
        pass2<1>(m, l1, in, out, w);
    } else {
        pass2<-1>(m, l1, in, out, w);
    }
}

// With m = 1 the twiddles are not read: every stage's block entry 0 is (2^28, 0).
void fft_pass4(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
               const int32_t *w2, const int32_t *w3, int sign) {
    if (m == 1) {
        if (sign >= 0) {
            pass4_unit<1>(l1, in, out);
        } else {
            pass4_unit<-1>(l1, in, out);
        }
    } else if (sign >= 0) {
        pass4_any<1>(m, l1, in, out, w1, w2, w3);
    } else {
        pass4_any<-1>(m, l1, in, out, w1, w2, w3);
    }
}

void fft_run(const FftPlan &plan, int32_t *data) { fft_run_from(FILTERBANK_KERNELS_C, plan, data, 0); }

void fft_run_from(const FilterbankKernels &kernels, const FftPlan &plan, int32_t *data, int first_stage) {
    int32_t work[2 * MAX_POINTS];
    PlanStages scratch;
    const PlanStages &stages = stages_for(plan, scratch);
    int32_t *src = data;
    int32_t *dst = work;
    for (int s = first_stage < 0 ? 0 : first_stage; s < stages.count; ++s) {
        const StageGeometry &g = stages.stage[s];
        const int32_t *w = plan.twiddles + 2 * g.offset;
        if (g.p == 2) {
            kernels.fft_pass2(g.m, g.l1, src, dst, w);
        } else {
            kernels.fft_pass4(g.m, g.l1, src, dst, w, w + 2 * g.m, w + 4 * g.m);
        }
        std::swap(src, dst);
    }
    const int n = plan.n <= MAX_POINTS ? plan.n : MAX_POINTS;
    if (src != data) std::memcpy(data, src, sizeof(int32_t) * 2 * static_cast<size_t>(n));
}

}  // namespace vedover
