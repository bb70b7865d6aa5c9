#include "host/feeder.h"

#include <algorithm>

#include "host/adts.h"

namespace vedover::host {

namespace {

// First plausible ADTS header in the window, or NO_SYNC.
size_t find_adts_frame(const uint8_t *p, size_t n) {
    AdtsFrameHeader header;
    for (size_t at = find_adts_sync(p, n, 0); at != NO_SYNC; at = find_adts_sync(p, n, at + 1)) {
        // a header cut by the end of the window counts: more bytes may follow
        if (n - at < ADTS_HEADER_SIZE || parse_adts_header(p + at, n - at, header)) return at;
    }
    return NO_SYNC;
}

// Drops bytes up to the next plausible ADTS header; false when the stream has none left.
bool seek_adts_frame(Feeder &f) {
    for (;;) {
        const size_t n = fill_stream_buffer(*f.stream, 2 * f.chunk_size);
        const size_t at = find_adts_frame(window_data(*f.stream), n);
        const bool cut = at != NO_SYNC && n - at < ADTS_HEADER_SIZE;
        if (at != NO_SYNC && !(cut && f.stream->at_eof)) {
            f.skipped_bytes += skip_stream_bytes(*f.stream, at);
            return true;
        }
        // keep the last byte unless the stream ended: it may start a syncword
        const bool last = f.stream->at_eof || n < 2;
        f.skipped_bytes += skip_stream_bytes(*f.stream, last ? n : n - 1);
        if (last) return false;
    }
}

bool next_adts_chunk(Feeder &f, Chunk &chunk) {
    if (!seek_adts_frame(f)) return false;
    AdtsFrameHeader header;
    size_t want = f.chunk_size;
    if (parse_adts_header(window_data(*f.stream), window_size(*f.stream), header))
        want = std::max(want, header.frame_length);
    chunk.size = std::min(fill_stream_buffer(*f.stream, want), want);
    chunk.data = window_data(*f.stream);
    return true;
}

bool next_adif_chunk(Feeder &f, Chunk &chunk) {
    chunk.size = std::min(fill_stream_buffer(*f.stream, f.chunk_size), f.chunk_size);
    chunk.data = window_data(*f.stream);
    return chunk.size != 0;
}

bool next_mp4_chunk(Feeder &f, Chunk &chunk) {
    if (f.next_sample >= f.track->samples.size()) return false;
    const Mp4Sample &s = f.track->samples[f.next_sample];
    if (!f.track->units.empty()) {  // a container whose access units were gathered in memory
        chunk.data = f.track->units.data() + s.offset;
        chunk.size = std::min<size_t>(s.size, MAX_SAMPLE_SIZE);
        return true;
    }
    f.sample.resize(std::min<size_t>(s.size, MAX_SAMPLE_SIZE));
    const int64_t got = read_at(*f.file, s.offset, f.sample.data(), f.sample.size());
    if (got < 0) {
        f.error = "read error in sample " + std::to_string(f.next_sample);
        return false;
    }
    chunk.data = f.sample.data();
    chunk.size = static_cast<size_t>(got);
    return true;
}

// Steps over an ADTS frame by its own length; a broken header only over its syncword.
void step_over_adts_frame(Feeder &f) {
    AdtsFrameHeader header;
    const size_t n = fill_stream_buffer(*f.stream, ADTS_HEADER_SIZE);
    const bool whole = parse_adts_header(window_data(*f.stream), n, header);
    skip_stream_bytes(*f.stream, whole ? header.frame_length : 1);
}

}  // namespace

void init_raw_feeder(Feeder &f, StreamBuffer &stream, uint64_t stream_size, const StreamInfo &info) {
    f = Feeder{};
    f.kind = info.format == STREAM_ADIF ? FeedKind::Adif : FeedKind::Adts;
    f.stream = &stream;
    f.stream_size = stream_size;
    f.chunk_size = std::max<size_t>(
        MIN_CHUNK_SIZE, info.input_bytes_per_frame > 0 ? static_cast<size_t>(info.input_bytes_per_frame) : 0);
    // the window holds a chunk and a whole ADTS frame after any junk before it
    reserve_stream_buffer(stream, std::max(stream.data.size(), 4 * f.chunk_size));
    if (f.kind == FeedKind::Adif && info.header_length > 0)
        skip_stream_bytes(stream, static_cast<uint64_t>(info.header_length));
}

void init_mp4_feeder(Feeder &f, const InputFile &file, const Mp4Track &track) {
    f = Feeder{};
    f.kind = FeedKind::Mp4;
    f.file = &file;
    f.track = &track;
}

bool next_chunk(Feeder &f, Chunk &chunk) {
    bool more = false;
    switch (f.kind) {
    case FeedKind::Adts: more = next_adts_chunk(f, chunk); break;
    case FeedKind::Adif: more = next_adif_chunk(f, chunk); break;
    case FeedKind::Mp4: more = next_mp4_chunk(f, chunk); break;
    }
    if (f.stream != nullptr && !f.stream->error.empty() && f.error.empty()) f.error = "read error: " + f.stream->error;
    return more;
}

void frame_decoded(Feeder &f, size_t consumed) {
    if (f.kind == FeedKind::Mp4) {
        ++f.next_sample;
        return;
    }
    // a frame always takes at least one byte; never stand still
    skip_stream_bytes(*f.stream, std::max<size_t>(consumed, 1));
}

bool frame_failed(Feeder &f) {
    switch (f.kind) {
    case FeedKind::Mp4: ++f.next_sample; return true;
    case FeedKind::Adts: step_over_adts_frame(f); return true;
    case FeedKind::Adif: return false;
    }
    return false;
}

double feed_progress(const Feeder &f) {
    if (f.kind == FeedKind::Mp4)
        return f.track->samples.empty()
                   ? 1.0
                   : static_cast<double>(f.next_sample) / static_cast<double>(f.track->samples.size());
    if (f.stream_size == 0) return -1.0;
    return std::min(1.0, static_cast<double>(f.stream->position) / static_cast<double>(f.stream_size));
}

}  // namespace vedover::host
