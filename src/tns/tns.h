// SPDX-License-Identifier: BSD-2-Clause
// Temporal noise shaping: all-pole filters along frequency over one window's coefficients.
#pragma once

#include "common/decoder_state.h"

namespace vedover {

int32_t tns_max_bands(const StreamConfig &config, int32_t is_long);
int32_t tns_max_order(int32_t profile, int32_t is_long);
void apply_tns_window(const StreamConfig &config, int32_t *coef, int32_t max_sfb,
                      const int16_t *band_end, int32_t is_long, const TnsWindow &window);
// Fills a[0..order] in Q28.
void tns_lpc_from_coefficients(int32_t order, int32_t coef_res, int32_t coef_compress,
                               const int16_t *codes, int32_t *a);
void tns_filter(int32_t *coef, int32_t size, int32_t step, const int32_t *a, int32_t order);

}  // namespace vedover
