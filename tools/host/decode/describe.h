// SPDX-License-Identifier: BSD-2-Clause
// What `vedover info` tells about an input: its container and tracks, the coding, the
// stream's rate, channels and layout, frames, duration, average bit rate and tags, in
// words or as one JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/decode/decoder_session.h"
#include "host/decode/stream_source.h"

namespace vedover::host {

struct InputDescription {
    StreamInfo info{};
    std::string warning;               // what open said, in plain words
    std::vector<std::string> damage;   // what the readers found wrong, one sentence each
    ContainerInfo container;
    std::string codec;                 // "AAC-LC", "HE-AAC (SBR)", "HE-AAC (core decoded)", ...
    bool he_aac = false;
    bool full_rate = false;            // HE-AAC decoded at the full rate: info.sample_rate is the output's
    uint32_t channel_mask = 0;         // speakers of the output channels, as the decoder says
    std::string layout;                // "mono", "stereo", "5.1 (FL FR FC LFE BL BR)"; empty when not known
    bool known_frames = false;
    uint64_t frames = 0;
    bool known_duration = false;
    double duration_seconds = 0;
    int64_t bit_rate = 0;              // bits per second: the average of the frames where known
};

// Frames decoded to look for SBR payloads that only the frames themselves show.
inline constexpr int SBR_PROBE_FRAMES = 3;

// What the first frames show: SBR payloads, and (with a session that accepts SBR) the
// library decoding them at the full rate. The session has decoded those frames after it.
struct SbrProbe {
    bool payloads = false;
    bool full_rate = false;
    int output_rate = 0;
    int output_channels = 0;  // two when parametric stereo turns a mono core stereo
};
SbrProbe probe_sbr(StreamSource &source);

// `track` as for open_source.
SourceResult describe_input(EntryPoint entry, const std::string &path, InputDescription &description,
                            std::string &error, int track = -1);
// The facts in words, one "name: value" line each.
std::vector<std::string> description_lines(const InputDescription &description);
// The facts as one JSON object (one line, no newline): file, container, codec,
// sample_rate, channels, layout, frames, duration_s, bit_rate, tracks, tags, warnings.
std::string description_json(const InputDescription &description, const std::string &file);
// A failure as one JSON object: file, and error (the reason, without the input's name
// in front that `error` from describe_input carries).
std::string description_error_json(const std::string &error, const std::string &file);
// "mono" and "stereo"; empty for other counts.
std::string channel_layout_name(int channels);

}  // namespace vedover::host
