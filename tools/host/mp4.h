// The AAC audio track of an MP4/M4A file: its esds, timing, edit and sample table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/input.h"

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
    uint32_t movie_timescale = 0;
    uint32_t media_timescale = 0;
    uint64_t media_duration = 0;    // media timescale
    Mp4Edit edit;
    std::vector<Mp4Sample> samples;
};

// True when the first bytes hold a box structure that starts like an MP4 file.
bool looks_like_mp4(const uint8_t *head, size_t n);
// Finds moov in the file, picks its first track with an mp4a sample entry and reads it.
bool read_mp4_track(const InputFile &file, Mp4Track &track, std::string &error);
// The same from a moov box body already in memory (file offsets in its sample table
// are taken as they are).
bool read_track_from_moov(ByteView moov_body, Mp4Track &track, std::string &error);

}  // namespace vedover::host
