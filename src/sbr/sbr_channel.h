// SPDX-License-Identifier: BSD-2-Clause
// The replication of one channel's high band for one frame: QMF analysis of the core output,
// HF generation, HF adjustment, QMF synthesis at the full rate.
#pragma once

#include "common/cpu.h"
#include "common/sbr_state.h"

namespace vedover {

// core: the channel's 1024 core samples as the filterbank leaves them (Q15); out: 2048
// samples at twice the core rate, on the same scale. data: this frame's data of the channel,
// or null when the frame has none it can use (the high band is then concealed from the
// previous frame's). pair: the other channel's data when the channels of a pair are coupled
// (channel_in_pair says which of the two this is), else null.
void replicate_channel(SbrChannelState &state, const SbrHeader &header, const SbrBandTables &tables,
                       const SbrChannelData *data, const SbrChannelData *pair, int32_t channel_in_pair,
                       const int32_t *core, int32_t *out, CpuPath path);

// replicate_channel up to the synthesis, for a caller that works on the frame's QMF bands
// first (parametric stereo): they stay in the state, the low band below kx in x_low and the
// high band from kx to kx + m in y, slot l + SBR_HF_ADJ_DELAY for the frame's slot l.
struct SbrBandsOut {
    int32_t kx, m;
};
SbrBandsOut replicate_channel_bands(SbrChannelState &state, const SbrHeader &header, const SbrBandTables &tables,
                                    const SbrChannelData *data, const SbrChannelData *pair, int32_t channel_in_pair,
                                    const int32_t *core, CpuPath path);

}  // namespace vedover
