// LOAS/LATM (as DVB broadcasts AAC): AudioSyncStream frames, each an AudioMuxElement
// whose StreamMuxConfig carries the AudioSpecificConfig; raw .loas/.latm files and the
// payload of MPEG-TS streams of type 0x11.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/containers/access_units.h"
#include "host/containers/container.h"
#include "host/input/input.h"

namespace vedover::host {

// True when `p` starts with an AudioSyncStream frame that a second one follows (or that
// runs to the end of `p`).
bool looks_like_loas(const uint8_t *p, size_t n);

// Cuts the stream into access units with the config of its first StreamMuxConfig. A
// frame cut by a gap, or that cannot be read, is lost. false (with `error`) when the
// stream has no frame with a config the host reads.
bool split_loas_stream(const ElementaryStream &es, Track &track, std::string &error);

// A raw .loas/.latm file (or stream) read to its end.
bool read_loas_file(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error);

}  // namespace vedover::host
