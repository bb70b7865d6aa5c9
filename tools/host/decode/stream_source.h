// SPDX-License-Identifier: BSD-2-Clause
// An input opened for decoding: the file, what kind of stream it holds, and the
// decoder opened on it.
#pragma once

#include <string>
#include <vector>

#include "host/containers/container.h"
#include "host/containers/esds.h"
#include "host/containers/readers.h"
#include "host/containers/track.h"
#include "host/decode/decoder_session.h"
#include "host/input/input.h"

namespace vedover::host {

// Bytes offered to open for a raw stream; an ADIF header with its program
// configurations fits in a fraction of it.
inline constexpr size_t OPEN_CHUNK_SIZE = size_t{1} << 16;

struct StreamSource {
    InputFile file;
    StreamBuffer stream;         // raw streams: the window at the stream's first byte
    const ContainerReader *reader = nullptr;  // the container's reader; nullptr for a raw stream
    Track track;                 // containers only: the stream in access units
    std::vector<uint8_t> esds;   // containers only: the canonical esds handed to open
    AudioCoding coding;          // containers only: the coding their config names
    ContainerInfo container;     // the container's name, tracks and tags
    DecoderSession decoder;
    std::string warning;         // what open left in the message buffer on success
    uint64_t skipped_prefix = 0; // bytes before the first ADTS frame that open was given
    uint64_t prefix_lost_frames = 0;  // frames the prefix held: damaged headers of the stream's own
    uint64_t tag_bytes = 0;      // ID3v2 tags skipped in front of a raw stream
};

// A container hands the stream over in access units (`track`); a raw stream is cut into
// frames by the feeder.
inline bool in_access_units(const StreamSource &source) { return source.reader != nullptr; }

enum class SourceResult { Ok, CannotRead, CannotOpen };

// Opens `path` ("-" = standard input), tells a container (its reader) from a raw stream
// by its content and opens the decoder on it. A raw stream is offered from its first byte;
// should open refuse it, from its first ADTS frame within the first OPEN_CHUNK_SIZE
// bytes (a tag or junk in front). `track` chooses the audio track of a container that offers a choice (from 0, as
// ContainerInfo lists them); -1 takes the first AAC track the decoder opens. `error` says
// why when the result is not Ok.
SourceResult open_source(EntryPoint entry, const std::string &path, StreamSource &source, std::string &error,
                         int track = -1);
void close_source(StreamSource &source);
// Opens the decoder on the stream again from its start (after frames decoded to look at
// it), as a new stream, with the session's accept_sbr as it is now.
bool reopen_decoder(StreamSource &source, std::string &error);

}  // namespace vedover::host
