// The AAC audio track of an MP4/M4A file (plain or fragmented): its esds, timing, edit
// and sample table. The other container readers hand their track over in the same form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/containers/container.h"
#include "host/input/bytes.h"
#include "host/input/input.h"

namespace vedover::host {

struct Mp4Sample {
    uint64_t offset = 0;
    uint32_t size = 0;
};

// The first non-empty edit of the track's edit list.
struct Mp4Edit {
    bool present = false;
    int64_t media_time = 0;         // media timescale: samples to drop at the start
    uint64_t segment_duration = 0;  // movie timescale: how long the edit plays
};

struct Mp4Track {
    std::vector<uint8_t> esds_box;  // the esds box from its type on: "esds", version, flags, descriptors
    uint32_t track_id = 0;
    uint32_t movie_timescale = 0;
    uint32_t media_timescale = 0;
    uint64_t media_duration = 0;    // media timescale
    Mp4Edit edit;
    std::vector<Mp4Sample> samples;  // access units in decoding order
    // Access units the container says the track has; more than `samples` when the file
    // ends early or its tables disagree.
    uint64_t claimed_samples = 0;
    // Access units known to be lost (damaged data), each a sample of size 0 in `samples`.
    uint64_t lost_samples = 0;
    std::vector<std::string> damage;  // what is wrong with the file, one sentence each
    // Access units gathered in memory (containers that interleave or wrap them): the
    // samples' offsets then point into `units` rather than the file.
    bool in_memory = false;
    std::vector<uint8_t> units;
};

// True when the first bytes hold a box structure that starts like an MP4 file.
bool looks_like_mp4(const uint8_t *head, size_t n);
// Finds moov in the file, picks its first track with an mp4a sample entry and reads it,
// with the samples of the movie fragments (moof) that follow. `info` (when given) gets
// every audio track and the tags. A file whose tables place none of the samples they
// claim is refused; one that places some of them keeps those and says so in `damage`.
bool read_mp4_track(const InputFile &file, Mp4Track &track, std::string &error, ContainerInfo *info = nullptr);
// The same from a moov box body already in memory, in a file of `file_size` bytes.
bool read_track_from_moov(ByteView moov_body, Mp4Track &track, std::string &error, uint64_t file_size = UINT64_MAX,
                          ContainerInfo *info = nullptr);
// Checks what was read against what the track claims: no samples of a claimed track
// is an error; fewer samples, or an edit list that keeps none of them, are damage (the
// edit is then dropped).
bool check_track_coverage(Mp4Track &track, std::string &error);

}  // namespace vedover::host
