// SPDX-License-Identifier: BSD-2-Clause
// The hybrid filterbank of parametric stereo: the lowest QMF bands split further (20-band
// configuration: QMF 0 into six bands, QMF 1 and 2 into two each; 34-band configuration:
// QMF 0 into twelve, QMF 1 into eight, QMF 2 to 4 into four each), the other QMF bands
// as they are; synthesis sums the split bands back. The filters are centred: a slot's
// hybrid bands come from the split bands' six slots before it and six after it.
#pragma once

#include <cstdint>

#include "common/ps_state.h"
#include "sbr/ps_kernels.h"

namespace vedover {

// Hybrid bands of a configuration, how many QMF bands it splits and how many hybrid bands
// they give (the hybrid bands above them are the QMF bands ps_split_bands.. 63).
int32_t ps_hybrid_bands(bool use34);
int32_t ps_split_bands(bool use34);
int32_t ps_split_hybrid_bands(bool use34);

// The QMF band each split hybrid band sums back into (ps_split_hybrid_bands entries).
const uint8_t *ps_hybrid_parents(bool use34);

// A frame's split hybrid bands: x[b] is split QMF band b over the frame and six slots either
// side; out[k] is hybrid band k (in frequency order) over the frame's slots.
void ps_hybrid_split(const PsSpan *x, bool use34, PsBand *out, const PsKernels &kernels);

}  // namespace vedover
