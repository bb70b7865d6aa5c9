// Sample-rate records and the long and short window layouts with their band tables.
#pragma once

#include "common/decoder_state.h"

namespace vedover {

// Indices 0..11 are the standard rates; 12..15 have rate 0 and no bands.
extern const SampleRateRecord SAMPLE_RATE_TABLE[16];

// Record for an index; any index outside 0..11 (including 16, "rate not in the table")
// gives a record without bands.
const SampleRateRecord &sample_rate_record(int32_t index);

void build_layouts(DecoderState &state, const SampleRateRecord &record);
void read_grouping(BitReader &reader, const WindowInfo &short_layout, uint8_t group_end[8]);
void fill_group_tables(WindowInfo &layout, const uint8_t group_end[8]);

}  // namespace vedover
