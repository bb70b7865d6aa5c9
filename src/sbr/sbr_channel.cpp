// The replication of one channel's high band for one frame.
#include "sbr/sbr_channel.h"

#include <cstring>

#include "sbr/sbr_kernels.h"
#include "sbr/sbr_qmf.h"

namespace vedover {

void replicate_channel(SbrChannelState &state, const SbrHeader &header, const SbrBandTables &tables,
                       const SbrChannelData *data, const SbrChannelData *pair, int32_t channel_in_pair,
                       const int32_t *core, int32_t *out, CpuPath path) {
    (void)header;
    (void)data;
    (void)pair;
    (void)channel_in_pair;
    const SbrKernels &kernels = sbr_kernels_for(path);
    sbr_analysis(state, core, kernels);
    const int32_t kx = tables.valid ? tables.kx : SBR_ANALYSIS_BANDS;
    std::memmove(state.y[0], state.y[SBR_SLOTS], sizeof(state.y[0]) * (SBR_HIGH_SLOTS - SBR_SLOTS));
    std::memset(state.y[SBR_HIGH_SLOTS - SBR_SLOTS], 0, sizeof(state.y[0]) * SBR_SLOTS);
    sbr_synthesis(state, kx, 0, out, kernels);
}

}  // namespace vedover
