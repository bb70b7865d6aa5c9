// SPDX-License-Identifier: BSD-2-Clause
// The audio track every container reader fills: the esds that opens the decoder, its
// timing and edit, and its access units in decoding order, in the file or gathered in
// memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vedover::host {

struct Sample {
    uint64_t offset = 0;
    uint32_t size = 0;
};

// The first non-empty edit of the track's edit list.
struct Edit {
    bool present = false;
    int64_t media_time = 0;         // media timescale: samples to drop at the start
    uint64_t segment_duration = 0;  // movie timescale: how long the edit plays
};

// Encoder delay and padding as an iTunes-style tag (iTunSMPB) gives them, in samples per
// channel: the decoded stream starts with `delay` priming samples, and `valid_samples`
// of audio follow (0: the tag does not say), then `padding`.
struct GaplessTag {
    bool present = false;
    uint64_t delay = 0;
    uint64_t padding = 0;
    uint64_t valid_samples = 0;
};

struct Track {
    std::vector<uint8_t> esds_box;  // the esds box from its type on: "esds", version, flags, descriptors
    uint32_t track_id = 0;
    uint32_t movie_timescale = 0;
    uint32_t media_timescale = 0;
    uint64_t media_duration = 0;    // media timescale
    Edit edit;
    GaplessTag gapless_tag;         // used where the track has no edit
    std::vector<Sample> samples;  // access units in decoding order
    // Access units the container says the track has; more than `samples` when the file
    // ends early or its tables disagree.
    uint64_t claimed_samples = 0;
    // Access units known to be lost (damaged data), each a sample of size 0 in `samples`.
    uint64_t lost_samples = 0;
    std::vector<std::string> damage;  // what is wrong with the file, one sentence each
    // What the reader stepped over that loses no audio (told with -v only), one sentence each.
    std::vector<std::string> notes;
    // Access units gathered in memory (containers that interleave or wrap them): the
    // samples' offsets then point into `units` rather than the file.
    bool in_memory = false;
    std::vector<uint8_t> units;
    // A stream container read as the decoding goes, in constant memory: adds the next
    // units (and any damage) to the track and returns false once the stream has ended.
    // Empty for a track read whole.
    std::function<bool(Track &)> read_more;
    uint64_t taken = 0;  // units the decoding took, dropped from the front of `samples`
};

// Units of the track so far: those taken and those in `samples`.
inline uint64_t track_units(const Track &track) { return track.taken + track.samples.size(); }
// Reads a track read as the decoding goes to its end, keeping every unit.
void read_track_to_end(Track &track);
// Drops the first `n` samples of an in-memory track (the decoding took them) and the bytes
// only they use.
void drop_taken_units(Track &track, size_t n);

// Checks what was read against what the track claims: no samples of a claimed track
// is an error; fewer samples, or an edit list that keeps none of them, are damage (the
// edit is then dropped).
bool check_track_coverage(Track &track, std::string &error);

}  // namespace vedover::host
