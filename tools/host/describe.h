// What `vedover info` tells about an input: the stream description open returns, and
// the frame count and duration where the container states them or a scan finds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/decoder_session.h"
#include "host/stream_source.h"

namespace vedover::host {

struct InputDescription {
    StreamInfo info{};
    uint32_t channel_mask = 0;  // speakers of the output channels, as the decoder says
    std::string warning;
    std::vector<std::string> damage;  // what the container reader found wrong
    ContainerInfo container;
    bool known_frames = false;
    uint64_t frames = 0;
    bool known_duration = false;
    double duration_seconds = 0;
};

// `track` as for open_source.
SourceResult describe_input(EntryPoint entry, const std::string &path, InputDescription &description,
                            std::string &error, int track = -1);
// "key: value" lines, in a fixed order: the stream, its layout, and every audio track.
std::vector<std::string> description_lines(const InputDescription &description);

}  // namespace vedover::host
