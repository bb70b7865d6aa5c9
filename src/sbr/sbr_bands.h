// SPDX-License-Identifier: BSD-2-Clause
// The frequency band tables of spectral band replication: from a header and the core rate,
// the master table, the high and low resolution tables, the noise floor bands, the patches of
// the HF generator and the limiter bands, all in QMF bands of the doubled rate. Integers only.
#pragma once

#include "common/sbr_state.h"

namespace vedover {

// Builds every table the header derives at the core rate of sampling frequency index
// `rate_index` (0..11). tables.valid is 0 when the header gives no usable tables (a band
// range the replication cannot cover, too many bands, noise bands or patches, or a rate at
// which it is not defined); the other fields are then not to be used.
void build_band_tables(const SbrHeader &header, int32_t rate_index, SbrBandTables &tables);

// log2(x) in Q28 for 1 <= x < 2^28, within 2^-26; for the band derivations and their tests.
int64_t log2_q28(uint32_t x);

}  // namespace vedover
