// SPDX-License-Identifier: BSD-2-Clause
// Sample table of one track: sample sizes, chunk offsets and the sample-to-chunk map.
#pragma once

#include <string>
#include <vector>

#include "host/containers/mp4/mp4_box.h"
#include "host/containers/track.h"

namespace vedover::host {

// More samples than any real audio track holds (over a month at 48 kHz).
inline constexpr uint64_t MAX_TRACK_SAMPLES = uint64_t{1} << 27;

struct SampleTable {
    std::vector<Sample> samples;  // those that lie inside the file
    uint64_t claimed = 0;            // samples the track says it has (stsz, stts)
};

// File position and size of every sample, from stsz (or stz2), stsc and stco (or co64)
// inside the stbl body, bounded by a file of `file_size` bytes: a table that claims more
// samples than the file has bytes, or places more sample bytes than it holds, is refused.
bool build_sample_table(ByteView stbl_body, uint64_t file_size, SampleTable &table, std::string &error);
// Samples counted by the time-to-sample table (stts); 0 without one.
uint64_t count_stts_samples(ByteView stbl_body);

}  // namespace vedover::host
