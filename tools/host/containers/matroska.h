// SPDX-License-Identifier: BSD-2-Clause
// Matroska and WebM (.mka, .mkv, .webm): the first AAC audio track (A_AAC with its
// CodecPrivate AudioSpecificConfig), its frames from SimpleBlock and BlockGroup elements
// (every lacing), and the file's tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/containers/container.h"
#include "host/containers/track.h"
#include "host/input/input.h"

namespace vedover::host {

// True when `p` starts with an EBML header.
bool looks_like_matroska(const uint8_t *p, size_t n);

// Reads the stream to its end (segments and clusters of unknown size included).
bool read_matroska(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error);
// The same, read as the decoding goes: the track holds the first frames and reads on
// through `read_more` (the stream and `info` must outlive the track's reading).
bool open_matroska_stream(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error);

}  // namespace vedover::host
