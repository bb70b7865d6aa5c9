// Cutting a stream into the chunks that the decoder takes one frame from per call.
//   ADTS: a chunk starts at a frame's syncword and offers at least the stream's
//         input_bytes_per_frame, MIN_CHUNK_SIZE and the frame's aac_frame_length (or the
//         rest of the stream); the next starts where the frame ended (consumed_bytes).
//   ADIF: the first chunk starts header_length bytes in, each next one where the last
//         frame ended; each offers at least input_bytes_per_frame and MIN_CHUNK_SIZE.
//   MP4:  one access unit per chunk, from the sample table.
// A frame that fails to decode reports no length: an ADTS feeder steps over it by its
// aac_frame_length (or to the next syncword when the header is broken); an ADIF feeder
// cannot find the next frame and ends the stream; an MP4 feeder goes to the next sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/input.h"
#include "host/mp4.h"
#include "vedover.h"

namespace vedover::host {

// 768 x 2 + 125: the largest input_bytes_per_frame of an ADTS stream, which also covers
// the largest raw data block of two channels.
inline constexpr size_t MIN_CHUNK_SIZE = 1661;
// An access unit is never near this long; longer samples are offered cut to it.
inline constexpr size_t MAX_SAMPLE_SIZE = size_t{1} << 16;

enum class FeedKind { Adts, Adif, Mp4 };

struct Chunk {
    const uint8_t *data = nullptr;
    size_t size = 0;
};

struct Feeder {
    FeedKind kind = FeedKind::Adts;
    size_t chunk_size = MIN_CHUNK_SIZE;
    uint64_t skipped_bytes = 0;  // ADTS: bytes outside frames that were stepped over
    std::string error;           // an input read error, which ends the stream
    // raw streams
    StreamBuffer *stream = nullptr;
    uint64_t stream_size = 0;    // 0 when unknown
    // MP4
    const Mp4Track *track = nullptr;
    const InputFile *file = nullptr;
    size_t next_sample = 0;
    std::vector<uint8_t> sample;
};

// A feeder over a raw stream whose decoder was opened on the window's first bytes.
void init_raw_feeder(Feeder &feeder, StreamBuffer &stream, uint64_t stream_size, const StreamInfo &info);
void init_mp4_feeder(Feeder &feeder, const InputFile &file, const Mp4Track &track);

// The next chunk to decode; false at the end of the stream (or on a read error).
bool next_chunk(Feeder &feeder, Chunk &chunk);
// The frame of the last chunk decoded and used `consumed` bytes of it.
void frame_decoded(Feeder &feeder, size_t consumed);
// The frame of the last chunk failed: steps past it; false when the stream cannot go on.
bool frame_failed(Feeder &feeder);
// Share of the input done, 0 to 1, or -1 when the input's size is unknown.
double feed_progress(const Feeder &feeder);

}  // namespace vedover::host
