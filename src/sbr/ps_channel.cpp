// SPDX-License-Identifier: BSD-2-Clause
// A mono SBR channel turned into two by parametric stereo.
#include "sbr/ps_channel.h"

#include <cstring>

#include "common/arith.h"
#include "sbr/ps_stereo.h"
#include "sbr/sbr_kernels.h"
#include "sbr/sbr_qmf.h"

namespace vedover {

static_assert(PS_SLOTS + SBR_HF_ADJ_DELAY + PS_HYBRID_DELAY <= SBR_LOW_SLOTS, "the low band holds the lookahead");
static_assert(PS_SLOTS % SBR_SYNTHESIS_BATCH == 0, "whole batches of slots");

namespace {

// Both channels' synthesis, a batch of slots at a time as they are handed over: each
// channel's bands up to the frame's high end, the rest cleared.
struct StereoSynthesis {
    const SbrKernels *kernels;
    int32_t high_end;
    int32_t *v[2];
    int32_t *out[2];
    int32_t bands[2][SBR_SYNTHESIS_BATCH][PS_QMF_BANDS][2];
};

void take_slot(StereoSynthesis &s, int32_t slot, const int32_t (*left)[2], const int32_t (*right)[2]) {
    const int32_t at = slot % SBR_SYNTHESIS_BATCH;
    const int32_t (*channel[2])[2] = {left, right};
    for (int32_t c = 0; c < 2; ++c) {
        std::memcpy(s.bands[c][at], channel[c], sizeof(int32_t) * 2 * s.high_end);
        std::memset(s.bands[c][at][s.high_end], 0, sizeof(int32_t) * 2 * (PS_QMF_BANDS - s.high_end));
    }
    if (at != SBR_SYNTHESIS_BATCH - 1) return;
    const int32_t first = slot - at;
    for (int32_t c = 0; c < 2; ++c)
        sbr_synthesis_batch(s.v[c], first, s.bands[c][0][0], s.out[c] + 64 * first, *s.kernels);
}

}  // namespace

void ps_start(PsStream &ps, const SbrChannelState &mono, SbrChannelState &right_bank) {
    std::memcpy(right_bank.synthesis_v, mono.synthesis_v, sizeof(right_bank.synthesis_v));
    ps_reset(ps.state, false);
    ps.state.started = 0;  // the first frame's configuration decides
    ps.active = 1;
}

void ps_stereo_channel(PsStream &ps, const PsFrameData &frame, SbrChannelState &mono, SbrBandsOut bands,
                       SbrChannelState &right_bank, int32_t *left_out, int32_t *right_out, CpuPath path) {
    const int32_t kx = clamp32(bands.kx, 0, SBR_ANALYSIS_BANDS);
    const int32_t high_end = clamp32(kx + bands.m, kx, SBR_QMF_BANDS);
    for (int32_t l = 0; l < PS_SLOTS; ++l) {
        const int32_t slot = l + SBR_HF_ADJ_DELAY;
        int32_t (*m)[2] = ps.mono[l];
        std::memcpy(m, mono.x_low[slot], sizeof(int32_t) * 2 * kx);
        std::memcpy(m[kx], mono.y[slot][kx], sizeof(int32_t) * 2 * (high_end - kx));
        std::memset(m[high_end], 0, sizeof(int32_t) * 2 * (SBR_QMF_BANDS - high_end));
    }
    // the low band runs ahead of the output: the split bands' next slots are there already
    for (int32_t l = 0; l < PS_HYBRID_DELAY; ++l)
        std::memcpy(ps.lookahead[l], mono.x_low[PS_SLOTS + SBR_HF_ADJ_DELAY + l], sizeof(int32_t) * 2 * PS_HYBRID_QMF);
    StereoSynthesis synthesis;
    synthesis.kernels = &sbr_kernels_for(path);
    synthesis.high_end = high_end;
    synthesis.v[0] = mono.synthesis_v, synthesis.v[1] = right_bank.synthesis_v;
    synthesis.out[0] = left_out, synthesis.out[1] = right_out;
    ps_apply(ps.state, frame, ps.mono, ps.lookahead, ps.mono, ps.right, high_end, path);
    for (int32_t l = 0; l < PS_SLOTS; ++l) take_slot(synthesis, l, ps.mono[l], ps.right[l]);
}

}  // namespace vedover
