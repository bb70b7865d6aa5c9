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
    std::string warning;
    std::vector<std::string> damage;  // what the container reader found wrong
    ContainerInfo container;
    bool known_frames = false;
    uint64_t frames = 0;
    bool known_duration = false;
    double duration_seconds = 0;
};

SourceResult describe_input(EntryPoint entry, const std::string &path, InputDescription &description,
                            std::string &error);
// "key: value" lines, in a fixed order.
std::vector<std::string> description_lines(const InputDescription &description);

}  // namespace vedover::host
