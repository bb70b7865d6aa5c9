// The portable SBR filterbank kernels: the reference for every vector path.
#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "tables/sbr_qmf_tables.h"

namespace vedover {

namespace {

void analysis_slot(const int32_t *x, int32_t *out) {
    int32_t u[64];
    for (int n = 0; n < 64; ++n) {
        int64_t acc = 0;
        for (int j = 0; j < 5; ++j) acc = mac64(acc, x[n + 64 * j], SBR_QMF_WINDOW[2 * (n + 64 * j)]);
        u[n] = round_shift64(acc, 34);
    }
    for (int k = 0; k < 32; ++k) {
        int64_t re = 0, im = 0;
        for (int n = 0; n < 64; ++n) {
            re = mac64(re, u[n], SBR_ANALYSIS_TWIDDLE[k][n][0]);
            im = mac64(im, u[n], SBR_ANALYSIS_TWIDDLE[k][n][1]);
        }
        out[2 * k] = round_shift64(re, 35);
        out[2 * k + 1] = round_shift64(im, 35);
    }
}

void synthesis_slot(const int32_t *in, int32_t *v, int32_t *out) {
    for (int n = 0; n < 128; ++n) {
        int64_t acc = 0;
        for (int k = 0; k < 64; ++k) {
            acc = mac64(acc, in[2 * k], SBR_SYNTHESIS_TWIDDLE[n][k][0]);
            acc = msu64(acc, in[2 * k + 1], SBR_SYNTHESIS_TWIDDLE[n][k][1]);
        }
        v[n] = round_shift64(acc, 32);
    }
    for (int n = 0; n < 64; ++n) {
        int64_t acc = 0;
        for (int i = 0; i < 5; ++i) {
            acc = mac64(acc, v[256 * i + n], SBR_QMF_WINDOW[128 * i + n]);
            acc = mac64(acc, v[256 * i + 192 + n], SBR_QMF_WINDOW[128 * i + 64 + n]);
        }
        out[n] = round_shift64(acc, 28);
    }
}

}  // namespace

const SbrKernels SBR_KERNELS_C = {"c", analysis_slot, synthesis_slot};

const SbrKernels &sbr_kernels_for(CpuPath path) {
    (void)path;
    return SBR_KERNELS_C;
}

}  // namespace vedover
