// SPDX-License-Identifier: BSD-2-Clause
// Cutting a stream into the chunks that the decoder takes one frame from per call.
//   ADTS: a chunk is exactly one frame, aac_frame_length bytes from its syncword; the next
//         frame starts where that length ends. A header whose length cannot hold it is a
//         damaged frame. A frame that fails (or a damaged one) is followed by a search for
//         the next frame start that a second, agreeing header confirms. Bytes the search
//         steps over are damage (DamagedSpan): the frames they held are lost.
//   ADIF: the first chunk starts header_length bytes in, each next one where the last
//         frame ended; each offers at least input_bytes_per_frame and MIN_CHUNK_SIZE. A
//         frame that fails reports no length: the stream cannot go on.
//   Access units (any container): one per chunk, from the track a reader filled (which
//         the reader bounds by the file: a cut file's track claims more samples than it has).
// A raw stream that ends inside a frame is truncated: that frame is not offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/containers/adts.h"
#include "host/containers/track.h"
#include "host/input/input.h"
#include "vedover.h"

namespace vedover::host {

// 768 x 2 + 125: the largest input_bytes_per_frame of an ADTS stream, which also covers
// the largest raw data block of two channels.
inline constexpr size_t MIN_CHUNK_SIZE = 1661;
// An access unit is never near this long; longer samples are offered cut to it.
inline constexpr size_t MAX_SAMPLE_SIZE = size_t{1} << 16;

enum class FeedKind { Adts, Adif, AccessUnits };

struct Chunk {
    const uint8_t *data = nullptr;
    size_t size = 0;
    std::string damage;  // set when the frame is known to be broken before it is decoded
};

// A stream whose data ends before the frames it announces.
struct Truncation {
    bool cut = false;
    uint64_t claimed_frames = 0;
    uint64_t present_frames = 0;
    uint64_t frame_bytes = 0;    // raw streams: what the cut frame needs...
    uint64_t present_bytes = 0;  // ...and what is left of it
};

// ADTS: bytes between frames that the resync stepped over after the stream started, and
// the frames they held (see note_damaged_span in feeder.cpp).
struct DamagedSpan {
    bool pending = false;         // not yet taken by the decode loop
    bool after_failed = false;    // the span starts inside a frame that failed (and is told)
    uint64_t bytes = 0;           // skipped, the failed frame's own bytes not included
    uint64_t lost_frames = 0;     // frames the bytes held, besides a failed frame
};

struct Feeder {
    FeedKind kind = FeedKind::Adts;
    size_t chunk_size = MIN_CHUNK_SIZE;
    uint64_t skipped_bytes = 0;  // ADTS: bytes outside frames that were stepped over, tags not counted
    uint64_t tag_bytes = 0;      // ADTS: tags after frames (ID3v1, APE, Lyrics3, ID3v2) stepped over
    uint64_t frames_fed = 0;
    uint64_t lost_frames = 0;    // ADTS: frames that damaged bytes between frames held
    uint64_t tail_bytes = 0;     // ADTS: bytes after the last frame that hold none (zeros, junk)
    DamagedSpan damage;          // ADTS: the last damaged span, until the decode loop takes it
    Truncation truncation;
    std::string error;           // an input read error, which ends the stream
    // raw streams
    StreamBuffer *stream = nullptr;
    uint64_t stream_size = 0;    // 0 when unknown
    size_t frame_span = 0;       // ADTS: aac_frame_length of the last chunk, 0 when damaged
    AdtsFrameHeader frame_header;  // ADTS: the last chunk's header...
    uint8_t header_bytes[ADTS_HEADER_SIZE] = {};  // ...as it is in the stream
    uint64_t frame_bytes = 0;    // ADTS: the lengths of the frames offered whole...
    uint64_t whole_frames = 0;   // ...and how many, for the typical frame length
    // access units
    Track *track = nullptr;
    const InputFile *file = nullptr;
    size_t next_sample = 0;
    std::vector<uint8_t> sample;
};

// A feeder over a raw stream whose decoder was opened on the window's first bytes.
void init_raw_feeder(Feeder &feeder, StreamBuffer &stream, uint64_t stream_size, const StreamInfo &info);
void init_access_unit_feeder(Feeder &feeder, const InputFile &file, Track &track);
// false with `error` when the stream ends inside the header open read (ADIF).
bool stream_header_present(const StreamBuffer &stream, const StreamInfo &info, std::string &error);

// The next chunk to decode; false at the end of the stream (or on a read error).
bool next_chunk(Feeder &feeder, Chunk &chunk);
// The frame of the last chunk decoded and used `consumed` bytes of it.
void frame_decoded(Feeder &feeder, size_t consumed);
// The frame of the last chunk failed: steps past it; false when the stream cannot go on.
bool frame_failed(Feeder &feeder);
// Share of the input done, 0 to 1, or -1 when the input's size is unknown.
double feed_progress(const Feeder &feeder);
// One sentence about a truncation: how many frames the file claims, how many are there.
std::string truncation_warning(const Truncation &truncation);

// The damaged span the feeder stepped over since the last call, if any (then cleared).
bool take_damaged_span(Feeder &feeder, DamagedSpan &span);

struct AdtsScan {
    uint64_t frames = 0;         // lost ones included
    int sample_rate = 0;         // of the first frame
    uint64_t skipped_bytes = 0;  // bytes outside frames (junk, broken headers)
    uint64_t payload_bytes = 0;  // bytes of the frames
    Truncation truncation;
};

// Walks the frames from the stream's current position to its end as decoding would.
AdtsScan scan_adts_frames(StreamBuffer &stream);

}  // namespace vedover::host
