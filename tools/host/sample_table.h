// Sample table of one track: sample sizes, chunk offsets and the sample-to-chunk map.
#pragma once

#include <string>
#include <vector>

#include "host/mp4.h"
#include "host/mp4_box.h"

namespace vedover::host {

// More samples than any real audio track holds (over a month at 48 kHz).
inline constexpr uint64_t MAX_TRACK_SAMPLES = uint64_t{1} << 27;

// File position and size of every sample, from stsz (or stz2), stsc and stco (or co64)
// inside the stbl body.
bool build_sample_table(ByteView stbl_body, std::vector<Mp4Sample> &samples, std::string &error);

}  // namespace vedover::host
