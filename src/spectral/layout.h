// SPDX-License-Identifier: BSD-2-Clause
// Long and short window layouts of every sampling rate, and the per-ICS grouping of short
// blocks.
#pragma once

#include "common/decoder_state.h"
#include "tables/band_tables.h"

namespace vedover {

// Record for an index; any index outside 0..11 (including 16, "rate not in the table")
// gives a record without bands.
const SampleRateRecord &sample_rate_record(int32_t index);

// The constant layouts of a sampling frequency index (outside 0..11: without bands).
const WindowInfo &long_layout(int32_t rate_index);
const WindowInfo &short_layout(int32_t rate_index);
// The layout a window sequence (0..3) uses at the rate.
const WindowInfo &layout_for(int32_t rate_index, uint8_t window_sequence);

// A long block's grouping: one group of one window.
inline constexpr WindowGroups LONG_WINDOW_GROUPS = {1, 1, {0}, {1}};
// The grouping bits of an eight-short block (a 0 bit starts a new group at its window).
void read_grouping(BitReader &reader, const WindowInfo &short_layout, WindowGroups &groups);
// The grouped tables of a short layout (group lengths, band ends over the block); a long
// layout is left as it is.
void fill_group_tables(WindowInfo &layout, const WindowGroups &groups);

}  // namespace vedover
