// SPDX-License-Identifier: BSD-2-Clause
// What a container says about itself beside the audio: its name, its audio tracks and
// its tags, for `info` and for choosing a track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vedover::host {

struct AudioTrackInfo {
    std::string codec;    // "aac", or the container's name for another codec
    bool is_aac = false;
    int sample_rate = 0;  // 0 when the container does not say
    int channels = 0;
};

struct ContainerTag {
    std::string key;  // title, artist, album, date, track, genre, comment
    std::string value;
};

struct ContainerInfo {
    std::string name;  // "mp4", "adts", "adif", "mpegts", "matroska", "flv", "loas"
    std::vector<AudioTrackInfo> tracks;
    std::vector<ContainerTag> tags;
    int chosen_track = -1;  // index in `tracks` of the track decoded
    int wanted_track = -1;  // in: the audio track to read; -1 for the first AAC track
};

}  // namespace vedover::host
