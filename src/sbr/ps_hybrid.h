// SPDX-License-Identifier: BSD-2-Clause
// The hybrid filterbank of parametric stereo: the lowest QMF bands split further (20-band
// configuration: QMF 0 into six bands, QMF 1 and 2 into two each; 34-band configuration:
// QMF 0 into twelve, QMF 1 into eight, QMF 2 to 4 into four each), the other QMF bands
// as they are; synthesis sums the split bands back. The filters are centred: a slot's
// hybrid bands come from the split bands' six slots before it and six after it.
#pragma once

#include <cstdint>

#include "common/ps_state.h"

namespace vedover {

// Hybrid bands of a configuration, and how many QMF bands it splits.
int32_t ps_hybrid_bands(bool use34);
int32_t ps_split_bands(bool use34);

// Slot n's bands: `window[j]` is the QMF slot n - 6 + j (j = 0..12) as [64][2] (only the
// split bands are read but in window[6], slot n itself); writes ps_hybrid_bands(use34)
// complex values (split bands in frequency order, then QMF bands ps_split_bands.. 63).
void ps_hybrid_analysis(const int32_t (*const window[PS_HYBRID_TAPS])[2], bool use34, int32_t (*out)[2]);

// The QMF slot [64][2] back from one slot's hybrid bands.
void ps_hybrid_synthesis(const int32_t (*hybrid)[2], bool use34, int32_t (*qmf)[2]);

}  // namespace vedover
