// SPDX-License-Identifier: BSD-2-Clause
// The container readers, one table: each is known by its name, probed on the first
// bytes of an input and then reads the input's audio track (Track) and what the
// container says beside it (ContainerInfo). An input no reader knows is a raw stream
// (ADTS or ADIF), which the decoder reads itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/containers/container.h"
#include "host/containers/track.h"
#include "host/input/input.h"

namespace vedover::host {

// What a reader reads from: the file (MP4 finds its boxes where they are) and the
// window at the first byte after any ID3v2 tags (the other readers go through it once).
struct ReaderInput {
    const InputFile &file;
    StreamBuffer &stream;
};

struct ContainerReader {
    const char *name;   // ContainerInfo::name, and `info --json`'s "container"
    const char *words;  // as `info` shows it
    // True when the first `n` bytes start like this container.
    bool (*probe)(const uint8_t *head, size_t n);
    // Reads the audio track `info.wanted_track` asks for (-1: the first AAC one) and
    // checks it against what the container claims; false with `error`.
    bool (*read)(ReaderInput &input, Track &track, ContainerInfo &info, std::string &error);
    bool before_tags;    // probed on the file's first bytes, before ID3v2 tags are skipped
    bool chooses_track;  // can be read again for another of its audio tracks (when the first
                         // AAC track does not open); the others read the track asked for once
};

// The reader whose probe knows `head`, among those probed before ID3v2 tags are
// skipped (`before_tags`) or after; nullptr for a raw stream.
const ContainerReader *find_reader(const uint8_t *head, size_t n, bool before_tags);
// A container's words for `info` from its name (a reader's, "adts" or "adif");
// "unknown" for any other.
const char *container_words(const std::string &name);

}  // namespace vedover::host
