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
    bool sbr_denied = false;           // its configuration says there is no SBR (its frames may carry some)
    bool full_rate = false;            // HE-AAC decoded at the full rate: info.sample_rate is the output's
    uint32_t channel_mask = 0;         // speakers of the output channels, as the decoder says
    std::string layout;                // "mono", "stereo", "5.1 (FL FR FC LFE BL BR)"; empty when not known
    bool known_frames = false;
    uint64_t frames = 0;
    bool known_duration = false;
    double duration_seconds = 0;
    int64_t bit_rate = 0;              // bits per second: the average of the frames where known
};

// Frames tried to find the first that decodes, which decides the output rate where the
// configuration did not say SBR: at the full rate when it carries SBR data, else the core
// (SBR that begins later is not decoded). Encoders of HE-AAC send SBR data in every frame, the
// first included; the bound only lets a stream that begins with damaged frames be judged by
// its first good one. SBR payloads within these frames also name the stream HE-AAC.
inline constexpr int SBR_PROBE_FRAMES = 3;
// Frames looked at, at the full rate with a mono core whose first frame carries PS data the
// library cannot decode yet, for the first that turns the output stereo: a stream cut out of a
// broadcast may begin with frames whose PS data waits for the next PS header, and encoders
// repeat that header at most about a second apart. Without one in these frames the output
// stays mono. (A stream without PS data is judged by its first frame alone.)
inline constexpr int PS_PROBE_FRAMES = 48;

// What the library says at open, or after the first frames it decodes: SBR payloads, and
// (with a session that accepts SBR) the full rate, and stereo from a mono core. The session
// has decoded those frames after it.
struct SbrProbe {
    bool payloads = false;
    bool full_rate = false;
    int output_rate = 0;
    int output_channels = 0;  // two when parametric stereo turns a mono core stereo
    bool ps_payloads = false;  // a mono element's SBR payloads carry PS data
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
