// SPDX-License-Identifier: BSD-2-Clause
// The parametric stereo payload (ps_data, carried in the extended data of a mono element's
// SBR payload): header, envelopes and their borders, delta coded stereo intensity,
// coherence and phase parameters, decoded to indices against the stream's history.
#pragma once

#include "common/ps_state.h"
#include "sbr/sbr_payload.h"

namespace vedover {

// Bands of each mode (iid_mode or icc_mode 0..5) and the phase bands of an iid_mode.
int32_t ps_bands_of_mode(int32_t mode);
int32_t ps_phase_bands_of_mode(int32_t mode);

// Reads one ps_data from `bits` (bounded by the extension that carries it) and advances them
// past it. When it decodes whole, frame.present is 1 and `next` is the history after it; when
// it is damaged (a read past the extension, a reserved mode, borders that do not ascend, a
// value off its grid), frame.damaged is 1 and `next` is `history`. A payload without a
// header before any header has neither flag.
void read_ps_data(SbrBits &bits, const PsHistory &history, PsFrameData &frame, PsHistory &next);

// The parametric stereo payload (extension id 2) among an SBR payload's extended data,
// bits [begin, end) of `data`; frame and next as read_ps_data gives them, neither flag set
// when the extended data holds none. Only the first such payload counts.
void read_ps_extended_data(const uint8_t *data, int64_t begin, int64_t end, const PsHistory &history,
                           PsFrameData &frame, PsHistory &next);

}  // namespace vedover
