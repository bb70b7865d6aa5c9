// SPDX-License-Identifier: BSD-2-Clause
// MPEG transport streams (broadcast captures, HLS segments): the first AAC stream of the
// first program, ADTS (stream type 0x0F) or LATM (0x11), reassembled from its PES packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/containers/container.h"
#include "host/containers/track.h"
#include "host/input/input.h"

namespace vedover::host {

inline constexpr size_t TS_PACKET_SIZE = 188;

// True when `p` starts with transport stream packets (sync bytes 188 bytes apart).
bool looks_like_mpegts(const uint8_t *p, size_t n);

// Reads the stream to its end. Other streams are skipped; a continuity error in the
// audio stream loses the data around it (counted in the track's damage), which is never
// decoded as audio.
bool read_mpegts(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error);
// The same, read as the decoding goes (the stream and `info` must outlive the track's reading).
bool open_mpegts_stream(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error);

}  // namespace vedover::host
