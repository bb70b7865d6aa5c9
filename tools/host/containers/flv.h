// SPDX-License-Identifier: BSD-2-Clause
// Flash Video (.flv): AAC audio tags, the sequence header with the AudioSpecificConfig
// and the raw frames after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/containers/container.h"
#include "host/containers/track.h"
#include "host/input/input.h"

namespace vedover::host {

// True when `p` starts with an FLV file header.
bool looks_like_flv(const uint8_t *p, size_t n);

// Reads the stream to its end; video and script tags are skipped.
bool read_flv(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error);
// The same, read as the decoding goes: the track holds the first frames and reads on
// through `read_more` (the stream must outlive the track's reading).
bool open_flv_stream(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error);

}  // namespace vedover::host
