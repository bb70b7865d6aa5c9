// SPDX-License-Identifier: BSD-2-Clause
// LOAS/LATM (as DVB broadcasts AAC): AudioSyncStream frames, each an AudioMuxElement
// whose StreamMuxConfig carries the AudioSpecificConfig; raw .loas/.latm files and the
// payload of MPEG-TS streams of type 0x11.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/containers/access_units.h"
#include "host/containers/container.h"
#include "host/input/input.h"

namespace vedover::host {

// True when `p` starts with an AudioSyncStream frame that a second one follows (or that
// runs to the end of `p`).
bool looks_like_loas(const uint8_t *p, size_t n);

// The parts of a StreamMuxConfig that cutting the payloads needs.
struct MuxConfig {
    bool present = false;
    int version = 0;
    int sub_frames = 1;
    std::vector<uint8_t> asc;
    uint32_t other_data_bits = 0;
    bool other_data = false;
};

// Cutting the stream into access units with the config of its first StreamMuxConfig, as
// its bytes arrive. A frame cut by a gap, or that cannot be read, is lost; frames before
// the first config that can be read are decoded with it (the frames of one stream share
// it), up to MAX_EARLY_FRAMES of them.
inline constexpr size_t MAX_EARLY_FRAMES = 256;
struct LoasSplit {
    MuxConfig mux;
    PendingLoss loss;
    std::vector<std::vector<uint8_t>> early;  // AudioMuxElements before the first config read
    uint64_t early_dropped = 0;               // past what is kept
    size_t gap = 0;
    uint64_t at = 0;
    bool in_sync = false, cut_at_end = false;
    uint64_t skipped = 0;      // bytes after the first config that are not frames
    uint64_t since_frame = 0;  // of them, since the last frame
};
// Cuts the frames from `split.at` on as far as the bytes held can tell (all of them once
// the stream has ended), then drops the bytes before the position.
void split_loas_more(LoasSplit &split, ElementaryStream &es, Track &track);
// After the last bytes; false (with `error`) when the stream has no frame with a config
// the host reads.
bool finish_loas_split(LoasSplit &split, const ElementaryStream &es, Track &track, std::string &error);

// A raw .loas/.latm file (or stream) read to its end.
bool read_loas_file(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error);
// The same, read as the decoding goes (the stream must outlive the track's reading).
bool open_loas_stream(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error);

}  // namespace vedover::host
