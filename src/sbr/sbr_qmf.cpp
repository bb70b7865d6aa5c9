// SPDX-License-Identifier: BSD-2-Clause
// The complex QMF banks of one channel for one frame.
#include "sbr/sbr_qmf.h"

#include <cstring>

#include "common/arith.h"

namespace vedover {

void sbr_analysis(SbrChannelState &state, const int32_t *core, int32_t bands, const SbrKernels &kernels) {
    bands = clamp32(bands, 0, SBR_ANALYSIS_BANDS);
    std::memmove(state.x_low[0], state.x_low[SBR_SLOTS], sizeof(state.x_low[0]) * SBR_HF_GEN_DELAY);
    int32_t *x = state.analysis_x;
    for (int l = 0; l < SBR_SLOTS; ++l) {
        std::memmove(x + 32, x, sizeof(int32_t) * (SBR_ANALYSIS_HISTORY - 32));
        for (int i = 0; i < 32; ++i) x[31 - i] = core[32 * l + i];
        kernels.analysis_slot(x, state.x_low[SBR_HF_GEN_DELAY + l][0], bands);
    }
}

void sbr_synthesis(SbrChannelState &state, int32_t kx, int32_t m, int32_t *out,
                   const SbrKernels &kernels) {
    kx = clamp32(kx, 0, SBR_ANALYSIS_BANDS);
    const int32_t high_end = clamp32(kx + m, kx, SBR_QMF_BANDS);
    const int32_t active = (high_end + 7) & ~7;  // the kernels take whole groups of 8 bands
    int32_t bands[SBR_SYNTHESIS_BATCH][SBR_QMF_BANDS][2];
    int32_t fresh[SBR_SYNTHESIS_BATCH][128];
    int32_t *v = state.synthesis_v;
    for (int l0 = 0; l0 < SBR_SLOTS; l0 += SBR_SYNTHESIS_BATCH) {
        for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) {
            const int slot = l0 + s + SBR_HF_ADJ_DELAY;
            std::memcpy(bands[s], state.x_low[slot], sizeof(int32_t) * 2 * kx);
            std::memcpy(bands[s][kx], state.y[slot][kx], sizeof(int32_t) * 2 * (high_end - kx));
            std::memset(bands[s][high_end], 0, sizeof(int32_t) * 2 * (SBR_QMF_BANDS - high_end));
        }
        kernels.synthesis_transform(bands[0][0], fresh[0], active);
        for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) {
            std::memmove(v + 128, v, sizeof(int32_t) * (SBR_SYNTHESIS_HISTORY - 128));
            std::memcpy(v, fresh[s], sizeof(fresh[s]));
            kernels.synthesis_window(v, out + 64 * (l0 + s));
        }
    }
}

}  // namespace vedover
