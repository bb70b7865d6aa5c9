// SPDX-License-Identifier: BSD-2-Clause
// Movie fragments: the samples of a fragmented MP4 file (moof/traf/tfhd/trun), with the
// defaults of its trex and tfhd boxes.
#pragma once

#include <cstdint>

#include "host/containers/track.h"
#include "host/input/bytes.h"

namespace vedover::host {

// A moof larger than this is not a real audio fragment's.
inline constexpr uint64_t MAX_MOOF_SIZE = uint64_t{16} << 20;

struct FragmentDefaults {
    uint32_t track_id = 0;
    uint32_t sample_duration = 0;
    uint32_t sample_size = 0;
    bool only_track = false;  // the file fragments no other track: every moof must hold it
};

// The trex defaults of `track_id` when the moov has a movie extends box (mvex): false
// for a file that is not fragmented.
bool read_fragment_defaults(ByteView moov_body, uint32_t track_id, FragmentDefaults &defaults);

struct FragmentReader {
    FragmentDefaults defaults;
    uint64_t file_size = 0;
    Track &track;         // samples, claimed_samples, media_duration and damage grow
    uint64_t sample_bytes = 0;
    bool have_origin = false;
    uint64_t origin = 0;     // decode time (tfdt) of the first fragment, less what came before
    uint64_t declared_duration = 0;  // media timescale: the track's length as the moov says, 0 unknown
    // A fragment before the first one read was lost (an unreadable box, an mdat without
    // its moof): the first decode time read is then measured from `stated_origin` (the
    // segment index's earliest presentation time, else 0).
    bool lost_before = false;
    uint64_t stated_origin = 0;
    uint64_t filled = 0;     // lost frames filled in for missing fragments
    uint64_t jump = 0;       // a decode time told as a discontinuity: the next one shows if it was one
    uint64_t fragments = 0;  // movie fragments that held samples of the track
};

// Appends the samples of the track in one moof (its body, the box at `moof_offset`).
// false when the fragment is damaged in a way that ends the track (said in its damage).
bool read_fragment(FragmentReader &reader, ByteView moof_body, uint64_t moof_offset);

}  // namespace vedover::host
