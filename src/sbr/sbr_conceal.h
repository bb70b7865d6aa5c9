// SPDX-License-Identifier: BSD-2-Clause
// The data a frame without usable SBR data replicates its high band from: the last good
// frame's, held over the whole frame.
#pragma once

#include "common/sbr_state.h"

namespace vedover {

// The last frame's data of one channel stretched over this frame: one envelope from where the
// last frame's grid ended to the frame's end, with the last envelope's and noise floor's
// values, the same inverse filtering and sinusoids, no transient.
void sbr_conceal_data(const SbrChannelData &last, int32_t last_border, SbrChannelData &out);

}  // namespace vedover
