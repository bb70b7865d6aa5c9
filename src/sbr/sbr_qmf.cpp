// SPDX-License-Identifier: BSD-2-Clause
// The complex QMF banks of one channel for one frame.
#include "sbr/sbr_qmf.h"

#include <algorithm>
#include <cstring>

#include "common/arith.h"

namespace vedover {

static_assert(SBR_SLOTS % SBR_ANALYSIS_BATCH == 0 && SBR_SLOTS % SBR_SYNTHESIS_BATCH == 0, "whole batches of slots");

void sbr_analysis(SbrChannelState &state, const int32_t *core, int32_t bands, const SbrKernels &kernels) {
    bands = clamp32(bands, 0, SBR_ANALYSIS_BANDS);
    std::memmove(state.x_low[0], state.x_low[SBR_SLOTS], sizeof(state.x_low[0]) * SBR_HF_GEN_DELAY);
    // a batch's core samples, newest first, ahead of the history the window still spans: the
    // window of slot s reads 320 from 32 (SBR_ANALYSIS_BATCH - 1 - s) on, and the batch's
    // last slot leaves the history where it starts, with no shift per slot
    constexpr int FRESH = 32 * SBR_ANALYSIS_BATCH, KEPT = SBR_ANALYSIS_HISTORY - 32;
    int32_t x[FRESH + KEPT];
    int32_t u[SBR_ANALYSIS_BATCH][64];
    const int32_t *u_rows[SBR_ANALYSIS_BATCH];
    int32_t *out_rows[SBR_ANALYSIS_BATCH];
    for (int l0 = 0; l0 < SBR_SLOTS; l0 += SBR_ANALYSIS_BATCH) {
        std::memcpy(x + FRESH, state.analysis_x, sizeof(int32_t) * KEPT);
        for (int s = 0; s < SBR_ANALYSIS_BATCH; ++s) {
            int32_t *slot = x + 32 * (SBR_ANALYSIS_BATCH - 1 - s);
            for (int i = 0; i < 32; ++i) slot[31 - i] = core[32 * (l0 + s) + i];
        }
        for (int s = 0; s < SBR_ANALYSIS_BATCH; ++s) {
            kernels.analysis_window(x + 32 * (SBR_ANALYSIS_BATCH - 1 - s), u[s]);
            u_rows[s] = u[s];
            out_rows[s] = state.x_low[SBR_HF_GEN_DELAY + l0 + s][0];
        }
        std::memcpy(state.analysis_x, x, sizeof(state.analysis_x));
        kernels.analysis_transform(u_rows, out_rows, bands);
    }
}

void sbr_synthesis_batch(int32_t *v, int32_t first, const int32_t *bands, int32_t *out, const SbrKernels &kernels) {
    // the batch's new values, each slot's moved into the ring just before its window reads:
    // slot l's 128 start at -128 (l + 1), modulo the ring, over the oldest
    int32_t fresh[SBR_SYNTHESIS_BATCH][128];
    const int32_t *in_rows[SBR_SYNTHESIS_BATCH];
    int32_t *fresh_rows[SBR_SYNTHESIS_BATCH];
    for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) in_rows[s] = bands + 128 * s, fresh_rows[s] = fresh[s];
    kernels.synthesis_transform(in_rows, fresh_rows);
    int32_t newest = 0;
    for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) {
        const int32_t back = (first + s + 1) % (SBR_SYNTHESIS_RING / 128);
        newest = (SBR_SYNTHESIS_RING - 128 * back) % SBR_SYNTHESIS_RING;
        std::memcpy(v + newest, fresh[s], sizeof(fresh[s]));
        kernels.synthesis_window(v, newest, out + 64 * s);
    }
    if (first + SBR_SYNTHESIS_BATCH != SBR_SLOTS) return;
    // the ring turned back, newest slot first: the words from it on move ahead of the others
    // through the batch's buffer, whose values are in the ring by now (std::rotate moves them
    // one word at a time)
    const int32_t tail = SBR_SYNTHESIS_RING - newest;
    if (tail > static_cast<int32_t>(sizeof(fresh) / sizeof(int32_t))) {
        std::rotate(v, v + newest, v + SBR_SYNTHESIS_RING);
        return;
    }
    std::memcpy(fresh, v + newest, sizeof(int32_t) * tail);
    std::memmove(v + tail, v, sizeof(int32_t) * newest);
    std::memcpy(v, fresh, sizeof(int32_t) * tail);
}

void sbr_synthesis(SbrChannelState &state, int32_t kx, int32_t m, int32_t *out,
                   const SbrKernels &kernels) {
    kx = clamp32(kx, 0, SBR_ANALYSIS_BANDS);
    const int32_t high_end = clamp32(kx + m, kx, SBR_QMF_BANDS);
    int32_t bands[SBR_SYNTHESIS_BATCH][SBR_QMF_BANDS][2];
    // the bands above the high end stay zero through the frame's batches
    for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s)
        std::memset(bands[s][high_end], 0, sizeof(int32_t) * 2 * (SBR_QMF_BANDS - high_end));
    for (int l0 = 0; l0 < SBR_SLOTS; l0 += SBR_SYNTHESIS_BATCH) {
        for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) {
            const int slot = l0 + s + SBR_HF_ADJ_DELAY;
            std::memcpy(bands[s], state.x_low[slot], sizeof(int32_t) * 2 * kx);
            std::memcpy(bands[s][kx], state.y[slot][kx], sizeof(int32_t) * 2 * (high_end - kx));
        }
        sbr_synthesis_batch(state.synthesis_v, l0, bands[0][0], out + 64 * l0, kernels);
    }
}

}  // namespace vedover
