// A mono SBR channel turned into two by parametric stereo.
#include "sbr/ps_channel.h"

#include <cstring>

#include "common/arith.h"
#include "sbr/ps_stereo.h"
#include "sbr/sbr_kernels.h"

namespace vedover {

static_assert(PS_SLOTS + SBR_HF_ADJ_DELAY + PS_HYBRID_DELAY <= SBR_LOW_SLOTS, "the low band holds the lookahead");
static_assert(PS_SLOTS % SBR_SYNTHESIS_BATCH == 0, "whole batches of slots");

namespace {

// As the mono synthesis does, from a frame's QMF matrix; bands from `high_end` on are
// cleared first (the kernels take them as zero).
void synthesise(int32_t *v, int32_t (*bands)[PS_QMF_BANDS][2], int32_t high_end, int32_t *out,
                const SbrKernels &kernels) {
    const int32_t active = (high_end + 7) & ~7;
    int32_t fresh[SBR_SYNTHESIS_BATCH][128];
    for (int32_t l = 0; l < PS_SLOTS; ++l)
        std::memset(bands[l][high_end], 0, sizeof(int32_t) * 2 * (PS_QMF_BANDS - high_end));
    for (int32_t l0 = 0; l0 < PS_SLOTS; l0 += SBR_SYNTHESIS_BATCH) {
        kernels.synthesis_transform(bands[l0][0], fresh[0], active);
        for (int32_t s = 0; s < SBR_SYNTHESIS_BATCH; ++s) {
            std::memmove(v + 128, v, sizeof(int32_t) * (SBR_SYNTHESIS_HISTORY - 128));
            std::memcpy(v, fresh[s], sizeof(fresh[s]));
            kernels.synthesis_window(v, out + 64 * (l0 + s));
        }
    }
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
    ps_apply(ps.state, frame, ps.mono, ps.lookahead, ps.left, ps.right);
    const SbrKernels &kernels = sbr_kernels_for(path);
    synthesise(mono.synthesis_v, ps.left, high_end, left_out, kernels);
    synthesise(right_bank.synthesis_v, ps.right, high_end, right_out, kernels);
}

}  // namespace vedover
