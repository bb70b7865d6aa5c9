// SPDX-License-Identifier: BSD-2-Clause
#include "host/decode/feeder.h"

#include <algorithm>
#include <string_view>

#include "host/containers/adts.h"
#include "host/containers/counted.h"

namespace vedover::host {

namespace {

// Bytes of an ADTS stream kept in view: a frame and the header after it, at any offset
// the window has reached.
constexpr size_t ADTS_WINDOW = 2 * ADTS_PAIR_SPAN;

size_t fill_adts_window(Feeder &f) { return fill_stream_buffer(*f.stream, ADTS_PAIR_SPAN); }

// Whether the `n` bytes of the window are all the stream gives: its end, or a read that
// stopped (an error, or an interrupt the decode loop sees next).
bool window_is_rest(const Feeder &f, size_t n) { return f.stream->at_eof || n < ADTS_PAIR_SPAN; }

// Whole frames of the typical length that `bytes` hold (at least one). Rounded down, so
// that a frame up to twice the typical length is one frame: silence is never invented
// for a single long frame, and a run of several is at most one short.
uint64_t typical_frames(const Feeder &f, uint64_t bytes) {
    if (f.whole_frames == 0) return 1;
    return std::max<uint64_t>(1, bytes / (f.frame_bytes / f.whole_frames));
}

// Tags that end many ADTS files, or sit between files joined (APE, Lyrics3, ID3v2; and
// ID3v1, "TAG" and 125 bytes): metadata, not damage.
bool starts_with_tag(const uint8_t *p, uint64_t n) {
    static const std::string_view MAGIC[] = {"APETAGEX", "LYRICSBEGIN", "ID3"};
    for (const std::string_view m : MAGIC)
        if (n >= m.size() && std::equal(m.begin(), m.end(), p)) return true;
    return false;
}
bool is_id3v1_tag(const uint8_t *p, uint64_t n) { return n == 128 && p[0] == 'T' && p[1] == 'A' && p[2] == 'G'; }

// The resync stepped from the start of the last frame offered (`owned` > 0: its first
// bytes) or of junk where a frame was due, over `span` bytes in all, to the next frame
// start or the end of the stream. The frames the span held: exactly, when it is a run of
// frames whose headers are damaged copies of the last good one and whose lengths fit
// (`p`, when the span is in view); else the span over the typical frame length, which
// keeps the timing of what follows. The last frame offered is one of them. A tag right
// after a frame that decoded (`tag`) is no damage: true for a tag.
bool note_damaged_span(Feeder &f, const uint8_t *p, uint64_t span, size_t owned, bool after_failed, bool tag) {
    if (f.frames_fed == 0 || span <= owned) return false;
    // with `p`, the whole span is in view, so it fits in memory
    const size_t in_view = p != nullptr ? static_cast<size_t>(span) : 0;
    if (!after_failed && (tag || (p != nullptr && is_id3v1_tag(p + owned, in_view - owned)))) return true;
    uint64_t held = p != nullptr ? count_damaged_adts_frames(p, in_view, f.header_bytes) : 0;
    if (held == 0) held = typical_frames(f, span);
    const uint64_t lost = owned > 0 ? held - 1 : held;
    if (after_failed && lost == 0) return false;  // the failed frame's own bytes: it is told already
    f.damage = DamagedSpan{true, after_failed, span - owned, lost};
    f.lost_frames += lost;
    return false;
}

// The bytes from the start of the last frame offered (its first `owned` bytes) to the end
// of the stream hold no frame: zeros of a preallocated file or junk after the last frame
// are not lost frames; the failed frame's own bytes are told with it already. True for a tag.
bool note_tail(Feeder &f, const uint8_t *p, uint64_t span, size_t owned, bool after_failed, bool tag) {
    if (f.frames_fed == 0 || span <= owned) return false;
    const size_t in_view = p != nullptr ? static_cast<size_t>(span) : 0;
    if (!after_failed && (tag || (p != nullptr && is_id3v1_tag(p + owned, in_view - owned)))) return true;
    f.tail_bytes += span - owned;
    return false;
}

// Bytes stepped over past the last frame's own: a tag's, or skipped.
void count_stepped(Feeder &f, bool is_tag, uint64_t bytes) { (is_tag ? f.tag_bytes : f.skipped_bytes) += bytes; }

// Drops bytes up to the next frame start at or after `from`; false when the stream has
// none left. The first `owned` bytes of the window are the last frame's.
bool resync_adts(Feeder &f, size_t from, size_t owned, bool after_failed) {
    uint64_t span = 0;
    bool in_view = true;
    const size_t shown = fill_adts_window(f);
    const bool tag = from < shown && starts_with_tag(window_data(*f.stream) + from, shown - from);
    for (;;) {
        const size_t n = fill_adts_window(f);
        const bool rest = window_is_rest(f, n);
        const AdtsSearchResult r = find_adts_frame(window_data(*f.stream), n, std::min(from, n), rest);
        if (r.kind == AdtsSearch::Found) {
            const bool is_tag =
                note_damaged_span(f, in_view ? window_data(*f.stream) : nullptr, span + r.at, owned, after_failed, tag);
            skip_stream_bytes(*f.stream, r.at);
            count_stepped(f, is_tag, span + r.at - owned);
            return true;
        }
        // the window always shows a whole frame and the header after it unless it ends
        const size_t drop = r.kind == AdtsSearch::None || r.at == 0 ? n : r.at;
        if (rest && drop == n) {  // no frame to the end: frames with damaged headers, or a tail
            // the bytes are in view only while nothing was dropped (span 0)
            const uint8_t *p = in_view ? window_data(*f.stream) : nullptr;
            const bool is_tag = p != nullptr && count_damaged_adts_frames(p, n, f.header_bytes) > 0
                                    ? note_damaged_span(f, p, span + n, owned, after_failed, tag)
                                    : note_tail(f, p, span + n, owned, after_failed, tag);
            skip_stream_bytes(*f.stream, n);
            count_stepped(f, is_tag, span + n - owned);
            return false;
        }
        skip_stream_bytes(*f.stream, drop);
        span += drop;
        in_view = false;
        from = 0;
    }
}

bool starts_like_adts(const uint8_t *p, size_t n) { return n > 0 && p[0] == 0xFF && (n < 2 || (p[1] & 0xF6) == 0xF0); }

void mark_truncated(Feeder &f, uint64_t frame_bytes, uint64_t present_bytes) {
    f.truncation = Truncation{true, f.frames_fed + 1, f.frames_fed, frame_bytes, present_bytes};
}

// A chunk for the frame at the window's start; false when the stream ends here.
bool adts_chunk_here(Feeder &f, Chunk &chunk, bool &resync) {
    const size_t n = fill_adts_window(f);
    const uint8_t *p = window_data(*f.stream);
    AdtsFrameHeader h;
    resync = false;
    if (n == 0) return false;
    if (!read_adts_fields(p, n, h)) {
        if (n < ADTS_HEADER_SIZE && window_is_rest(f, n) && starts_like_adts(p, n)) {
            mark_truncated(f, ADTS_HEADER_SIZE, n);
            return false;
        }
        resync = true;  // junk between frames
        return true;
    }
    chunk = Chunk{p, std::min(n, h.frame_length), {}};
    f.frame_header = h;
    std::copy(p, p + ADTS_HEADER_SIZE, f.header_bytes);
    f.frame_span = 0;
    if (h.frame_length < h.header_length) {
        chunk.size = std::min(n, h.header_length);
        chunk.damage = "impossible frame length " + std::to_string(h.frame_length) + " (shorter than its " +
                       std::to_string(h.header_length) + "-byte header)";
    } else if (h.frame_length > n) {  // only where the stream ends: the window holds a whole frame
        if (find_adts_frame(p, n, 1, true).kind != AdtsSearch::Found) {
            mark_truncated(f, h.frame_length, n);
            return false;
        }
        chunk.damage = "frame length " + std::to_string(h.frame_length) + " runs past the end of the input";
    } else {
        f.frame_span = h.frame_length;
        f.frame_bytes += h.frame_length;
        ++f.whole_frames;
    }
    ++f.frames_fed;
    return true;
}

bool next_adts_chunk(Feeder &f, Chunk &chunk) {
    for (;;) {
        bool resync = false;
        if (!adts_chunk_here(f, chunk, resync)) return false;
        if (!resync) return true;
        if (!resync_adts(f, 0, 0, false)) return false;
    }
}

// True when `at` bytes into the window a header starts that agrees with the frame's
// own (the two confirm each other), or the stream ends there (perhaps inside a header).
bool frame_starts_at(Feeder &f, size_t at) {
    const size_t n = fill_adts_window(f);
    if (at > n) return false;
    const uint8_t *p = window_data(*f.stream) + at;
    AdtsFrameHeader next;
    if (window_is_rest(f, n) && n - at < ADTS_HEADER_SIZE && (at == n || starts_like_adts(p, n - at))) return true;
    return read_adts_fields(p, n - at, next) && adts_headers_agree(f.frame_header, next);
}

// On at the end of the frame's length when a frame starts there; else at the next
// confirmed frame start `from` bytes or more into the frame.
bool step_over_adts_frame(Feeder &f, size_t from, bool failed) {
    if (f.frame_span > 0 && frame_starts_at(f, f.frame_span)) {
        skip_stream_bytes(*f.stream, f.frame_span);
        return true;
    }
    from = std::max<size_t>(from, 1);
    return resync_adts(f, from, from, failed);
}

bool next_adif_chunk(Feeder &f, Chunk &chunk) {
    chunk = Chunk{};
    chunk.size = std::min(fill_stream_buffer(*f.stream, f.chunk_size), f.chunk_size);
    chunk.data = window_data(*f.stream);
    if (chunk.size != 0) ++f.frames_fed;
    return chunk.size != 0;
}

bool next_access_unit(Feeder &f, Chunk &chunk) {
    chunk = Chunk{};
    if (f.next_sample >= f.track->samples.size()) {
        if (!f.track->read_more) return false;
        // every unit read is taken: drop them and read on
        drop_taken_units(*f.track, f.next_sample);
        f.next_sample = 0;
        while (f.track->samples.empty() && f.track->read_more)
            if (!f.track->read_more(*f.track)) f.track->read_more = nullptr;
        if (f.track->samples.empty()) return false;
    }
    const Sample &s = f.track->samples[f.next_sample];
    ++f.frames_fed;
    if (s.size == 0) {  // a frame the container lost (or an empty sample): silence in its place
        chunk.damage = "lost: the container holds no data for it";
        return true;
    }
    if (f.track->in_memory) {  // a container whose access units were gathered in memory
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

void init_adts_feeder(Feeder &f, StreamBuffer &stream) {
    f = Feeder{};
    f.kind = FeedKind::Adts;
    f.stream = &stream;
    reserve_stream_buffer(stream, std::max(stream.data.size(), ADTS_WINDOW));
}

}  // namespace

void init_raw_feeder(Feeder &f, StreamBuffer &stream, uint64_t stream_size, const StreamInfo &info) {
    if (info.format != STREAM_ADIF) {
        init_adts_feeder(f, stream);
        f.stream_size = stream_size;
        return;
    }
    f = Feeder{};
    f.kind = FeedKind::Adif;
    f.stream = &stream;
    f.stream_size = stream_size;
    f.chunk_size = std::max<size_t>(
        MIN_CHUNK_SIZE, info.input_bytes_per_frame > 0 ? static_cast<size_t>(info.input_bytes_per_frame) : 0);
    reserve_stream_buffer(stream, std::max(stream.data.size(), 4 * f.chunk_size));
    if (info.header_length > 0) skip_stream_bytes(stream, static_cast<uint64_t>(info.header_length));
}

void init_access_unit_feeder(Feeder &f, const InputFile &file, Track &track) {
    f = Feeder{};
    f.kind = FeedKind::AccessUnits;
    f.file = &file;
    f.track = &track;
}

bool stream_header_present(const StreamBuffer &stream, const StreamInfo &info, std::string &error) {
    const size_t have = window_size(stream);
    if (info.format != STREAM_ADIF || !stream.at_eof || info.header_length <= 0 ||
        static_cast<size_t>(info.header_length) <= have)
        return true;
    error = "the ADIF header is cut short: " + std::to_string(have) + " of its " +
            counted(static_cast<uint64_t>(info.header_length), "byte") + " are present";
    return false;
}

bool next_chunk(Feeder &f, Chunk &chunk) {
    bool more = false;
    switch (f.kind) {
    case FeedKind::Adts: more = next_adts_chunk(f, chunk); break;
    case FeedKind::Adif: more = next_adif_chunk(f, chunk); break;
    case FeedKind::AccessUnits: more = next_access_unit(f, chunk); break;
    }
    if (f.stream != nullptr && !f.stream->error.empty() && f.error.empty()) f.error = "read error: " + f.stream->error;
    return more;
}

void frame_decoded(Feeder &f, size_t consumed) {
    switch (f.kind) {
    case FeedKind::AccessUnits: ++f.next_sample; break;
    // a length that a damaged header misstates: the next frame starts where this one ended
    case FeedKind::Adts: step_over_adts_frame(f, consumed, false); break;
    // a frame always takes at least one byte; never stand still
    case FeedKind::Adif: skip_stream_bytes(*f.stream, std::max<size_t>(consumed, 1)); break;
    }
}

bool frame_failed(Feeder &f) {
    switch (f.kind) {
    case FeedKind::AccessUnits: ++f.next_sample; return true;
    case FeedKind::Adts: return step_over_adts_frame(f, 1, true);
    case FeedKind::Adif: return false;
    }
    return false;
}

bool take_damaged_span(Feeder &f, DamagedSpan &span) {
    if (!f.damage.pending) return false;
    span = f.damage;
    f.damage = DamagedSpan{};
    return true;
}

double feed_progress(const Feeder &f) {
    if (f.kind == FeedKind::AccessUnits)
        return f.track->read_more ? (f.stream != nullptr && f.stream_size > 0
                                         ? std::min(1.0, static_cast<double>(f.stream->position) /
                                                             static_cast<double>(f.stream_size))
                                         : -1.0)
               : track_units(*f.track) == 0
                   ? 1.0
                   : static_cast<double>(f.track->taken + f.next_sample) / static_cast<double>(track_units(*f.track));
    if (f.stream_size == 0) return -1.0;
    return std::min(1.0, static_cast<double>(f.stream->position) / static_cast<double>(f.stream_size));
}

std::string truncation_warning(const Truncation &t) {
    std::string text = "the input is truncated: it claims " + counted(t.claimed_frames, "frame") + ", " +
                       std::to_string(t.present_frames) + (t.present_frames == 1 ? " is" : " are") + " present";
    if (t.frame_bytes > 0)
        text += " (the last one is cut at " + std::to_string(t.present_bytes) + " of its " +
                std::to_string(t.frame_bytes) + " bytes)";
    return text;
}

AdtsScan scan_adts_frames(StreamBuffer &stream) {
    AdtsScan scan;
    Feeder f;
    init_adts_feeder(f, stream);
    Chunk chunk;
    AdtsFrameHeader header;
    while (next_chunk(f, chunk)) {
        if (f.frames_fed == 1 && parse_adts_header(chunk.data, chunk.size, header))
            scan.sample_rate = adts_sample_rate(header.sampling_frequency_index);
        scan.payload_bytes += f.frame_span;
        if (f.frame_span > 0) frame_decoded(f, f.frame_span);
        else if (!frame_failed(f)) break;
    }
    scan.frames = f.frames_fed + f.lost_frames;
    scan.skipped_bytes = f.skipped_bytes;
    scan.truncation = f.truncation;
    return scan;
}

}  // namespace vedover::host
