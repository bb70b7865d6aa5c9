// SPDX-License-Identifier: BSD-2-Clause
// The stereo synthesis of parametric stereo for one frame: the mono QMF bands through the
// hybrid filterbank, decorrelated (all-pass links with fractional delays in the lower bands,
// plain delays above, ducked at transients), mixed into two channels by the frame's
// intensity, coherence and phase parameters interpolated over its envelopes, and summed
// back to QMF bands.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/ps_state.h"

namespace vedover {

// The configuration a frame's parameters ask for: the 34-band one if either parameter set
// has 34 bands.
bool ps_frame_uses34(const PsFrameData &frame);

// Clears the state and starts it in a configuration: the mixing matrices start at zero, so
// that the first frame fades the stereo image in from silence, as the float reference does.
void ps_reset(PsState &state, bool use34);

// One frame: `mono` [32][64][2] QMF slots in, and the split bands' next PS_HYBRID_DELAY
// slots in `lookahead`; `left` and `right` out, slot for slot (`left` may be `mono`, which
// it then replaces; `right` may be neither). QMF bands from `high_end` up are zero in `mono`
// and are not read by the caller in `left` and `right`: a band there whose delay line is
// empty is left out (written or not, it would be zero). A frame whose parameters are
// neither present nor held (none came, or they were damaged) keeps the last frame's stereo
// image. Every path gives the same output.
void ps_apply(PsState &state, const PsFrameData &frame, const int32_t (*mono)[PS_QMF_BANDS][2],
              const int32_t (*lookahead)[PS_QMF_BANDS][2], int32_t (*left)[PS_QMF_BANDS][2],
              int32_t (*right)[PS_QMF_BANDS][2], int32_t high_end, CpuPath path);

}  // namespace vedover
