// SPDX-License-Identifier: BSD-2-Clause
// The AAC audio track of an MP4/M4A file (plain or fragmented): its esds, timing, edit
// and sample table, read into a Track (track.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/containers/container.h"
#include "host/containers/track.h"
#include "host/input/bytes.h"
#include "host/input/input.h"

namespace vedover::host {

// True when the first bytes hold a box structure that starts like an MP4 file.
bool looks_like_mp4(const uint8_t *head, size_t n);
// Finds moov in the file, picks its first track with an mp4a sample entry and reads it,
// with the samples of the movie fragments (moof) that follow. `info` (when given) gets
// every audio track and the tags. A file whose tables place none of the samples they
// claim is refused; one that places some of them keeps those and says so in `damage`.
bool read_mp4_track(const InputFile &file, Track &track, std::string &error, ContainerInfo *info = nullptr);
// The same from a moov box body already in memory, in a file of `file_size` bytes.
bool read_track_from_moov(ByteView moov_body, Track &track, std::string &error, uint64_t file_size = UINT64_MAX,
                          ContainerInfo *info = nullptr);

}  // namespace vedover::host
