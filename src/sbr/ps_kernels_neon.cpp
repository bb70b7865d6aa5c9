// SPDX-License-Identifier: BSD-2-Clause
// The parametric stereo kernels for NEON: the portable loops (which the compiler puts into
// vector lanes itself), and the all-pass link written out, where it does not: four bands in
// two pairs of 64-bit lanes, the products two to an instruction (vmull_s32, vmlal_s32,
// vmlsl_s32, sums wrapping at 64 bits as the portable ones do), and round_shift64(v, 31) in
// one instruction (vqrshrn_n_s64: the rounding term added at full precision, the result
// saturated to 32 bits).
#if defined(__aarch64__)

#include <arm_neon.h>

#include "common/arith.h"
#include "sbr/ps_kernels.h"
#include "sbr/ps_pfloat.h"
#include "tables/ps_dsp_tables.h"

namespace vedover {

namespace {

namespace neon {
#define PS_KERNEL_TARGET
#include "sbr/ps_kernels_loops.h"
#undef PS_KERNEL_TARGET

// Two bands' link over one slot: t = w g, o = v + a t (stored to out), v = t - a o.
inline void link_pair(const int32x2_t in_re, const int32x2_t in_im, int32_t *v_re, int32_t *v_im, int32_t *out_re,
                      int32_t *out_im, int32x2_t g_re, int32x2_t g_im, int32x2_t coef) {
    const int32x2_t t_re = vqrshrn_n_s64(vmlsl_s32(vmull_s32(in_re, g_re), in_im, g_im), 31);
    const int32x2_t t_im = vqrshrn_n_s64(vmlal_s32(vmull_s32(in_re, g_im), in_im, g_re), 31);
    const int32x2_t o_re = vadd_s32(vld1_s32(v_re), vqrshrn_n_s64(vmull_s32(coef, t_re), 31));
    const int32x2_t o_im = vadd_s32(vld1_s32(v_im), vqrshrn_n_s64(vmull_s32(coef, t_im), 31));
    vst1_s32(out_re, o_re);
    vst1_s32(out_im, o_im);
    vst1_s32(v_re, vsub_s32(t_re, vqrshrn_n_s64(vmull_s32(coef, o_re), 31)));
    vst1_s32(v_im, vsub_s32(t_im, vqrshrn_n_s64(vmull_s32(coef, o_im), 31)));
}

void allpass_link_neon(int32_t (*v)[2][PS_LANES], int32_t (*w)[2][PS_LANES], int32_t length,
                       const int32_t (*g)[PS_LANES], const int32_t *a) {
    for (int32_t k = 0; k < PS_LANES; k += 2) {
        const int32x2_t g_re = vld1_s32(g[0] + k), g_im = vld1_s32(g[1] + k), coef = vld1_s32(a + k);
        for (int32_t n = 0; n < PS_SLOTS; ++n)
            link_pair(vld1_s32(w[n][0] + k), vld1_s32(w[n][1] + k), v[n][0] + k, v[n][1] + k, w[n + length][0] + k,
                      w[n + length][1] + k, g_re, g_im, coef);
    }
}
}  // namespace neon

}  // namespace

const PsKernels PS_KERNELS_NEON = {"neon",      neon::hybrid_filter,     neon::hybrid_halves, neon::rotate,
                                   neon::scale, neon::allpass_link_neon, neon::mix_real,
                                   neon::transient, neon::add_energy,
                                   neon::load_qmf, neon::store_qmf, neon::to_lanes,
                                   neon::from_lanes};

}  // namespace vedover

#endif
