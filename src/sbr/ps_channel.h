// SPDX-License-Identifier: BSD-2-Clause
// A mono SBR channel turned into two by parametric stereo: its QMF bands after HF
// adjustment through the stereo synthesis, then each channel through a QMF synthesis bank.
#pragma once

#include "common/cpu.h"
#include "common/ps_state.h"
#include "common/sbr_state.h"
#include "sbr/sbr_channel.h"

namespace vedover {

// mono: the channel replicate_channel_bands left its bands in (its bank synthesises the
// left channel); right_bank: the bank of the right channel. 2048 samples each (Q15).
void ps_stereo_channel(PsStream &ps, const PsFrameData &frame, SbrChannelState &mono, SbrBandsOut bands,
                       SbrChannelState &right_bank, int32_t *left_out, int32_t *right_out, CpuPath path);

// A stream's output turns stereo: the right bank starts from the left one's history, the
// stereo synthesis from a copy of the mono signal.
void ps_start(PsStream &ps, const SbrChannelState &mono, SbrChannelState &right_bank);

}  // namespace vedover
