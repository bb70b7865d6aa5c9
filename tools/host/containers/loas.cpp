// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/loas.h"

#include <memory>
#include <utility>
#include <vector>

#include "host/containers/counted.h"
#include "host/input/bit_reader.h"

namespace vedover::host {

namespace {

constexpr size_t SYNC_HEADER_SIZE = 3;  // 11-bit syncword 0x2B7, 13-bit audioMuxLengthBytes

// Length of the frame body at `p`, or -1 without a syncword.
long frame_body_size(const uint8_t *p, size_t n) {
    if (n < SYNC_HEADER_SIZE || p[0] != 0x56 || (p[1] & 0xE0) != 0xE0) return -1;
    return static_cast<long>((p[1] & 0x1Fu) << 8 | p[2]);
}


uint32_t latm_value(BitReader &b) {
    const uint32_t bytes = b.get(2);
    uint32_t v = 0;
    for (uint32_t i = 0; i <= bytes; ++i) v = v << 8 | b.get(8);
    return v;
}

// Skips a program_config_element; byte alignment counts from `asc_start`.
void skip_program_config(BitReader &b, size_t asc_start) {
    b.skip(4 + 2 + 4);
    const uint32_t front = b.get(4), side = b.get(4), back = b.get(4), lfe = b.get(2), assoc = b.get(3),
                   cc = b.get(4);
    if (b.get(1)) b.skip(4);
    if (b.get(1)) b.skip(4);
    if (b.get(1)) b.skip(3);
    b.skip(5 * (front + side + back) + 4 * lfe + 4 * assoc + 5 * cc);
    b.skip((8 - (b.pos - asc_start) % 8) % 8);
    b.skip(8 * b.get(8));
}

int object_type(BitReader &b) {
    const int t = static_cast<int>(b.get(5));
    return t == 31 ? 32 + static_cast<int>(b.get(6)) : t;
}

int sampling_index(BitReader &b) {
    const int i = static_cast<int>(b.get(4));
    if (i == 15) b.skip(24);
    return i;
}

// Reads an AudioSpecificConfig of an AAC object type to find where it ends.
bool skip_audio_config(BitReader &b) {
    const size_t start = b.pos;
    int type = object_type(b);
    sampling_index(b);
    const uint32_t channels = b.get(4);
    if (type == 5 || type == 29) {
        sampling_index(b);
        type = object_type(b);
    }
    if (type < 1 || type > 4) return false;  // AAC main, LC, SSR, LTP
    b.skip(1);                                // frameLengthFlag
    if (b.get(1)) b.skip(14);                 // dependsOnCoreCoder: coreCoderDelay
    const uint32_t extension = b.get(1);
    if (channels == 0) skip_program_config(b, start);
    return b.ok && extension == 0;
}

// The bits [from, to) of `b` as bytes, the last one padded with zeros.
std::vector<uint8_t> copy_bits(const BitReader &b, size_t from, size_t to) {
    BitReader c = b;
    c.pos = from;
    std::vector<uint8_t> out;
    for (size_t left = to - from; left > 0;) {
        const int n = static_cast<int>(left < 8 ? left : 8);
        out.push_back(static_cast<uint8_t>(c.get(n) << (8 - n)));
        left -= static_cast<size_t>(n);
    }
    return out;
}

bool read_stream_mux_config(BitReader &b, MuxConfig &m) {
    m.version = static_cast<int>(b.get(1));
    if (m.version == 1 && b.get(1) != 0) return false;  // audioMuxVersionA
    if (m.version == 1) latm_value(b);                  // taraBufferFullness
    const uint32_t same_time_framing = b.get(1);
    m.sub_frames = static_cast<int>(b.get(6)) + 1;
    const uint32_t programs = b.get(4), layers = b.get(3);
    if (same_time_framing != 1 || programs != 0 || layers != 0) return false;
    const size_t asc_length = m.version == 1 ? latm_value(b) : 0;
    const size_t start = b.pos;
    if (!skip_audio_config(b)) return false;
    if (m.version == 1) {
        if (b.pos - start > asc_length) return false;
        b.pos = start + asc_length;  // fill bits
    }
    m.asc = copy_bits(b, start, b.pos);
    if (b.get(3) != 0) return false;  // frameLengthType: only variable-length payloads
    b.skip(8);                        // latmBufferFullness
    m.other_data = b.get(1) != 0;
    m.other_data_bits = 0;
    if (m.other_data && m.version == 1) m.other_data_bits = latm_value(b);
    else if (m.other_data)
        for (uint32_t more = 1; more != 0 && b.ok;) {
            more = b.get(1);
            m.other_data_bits = m.other_data_bits << 8 | b.get(8);
        }
    if (b.get(1)) b.skip(8);  // crcCheckSum
    m.present = b.ok;
    return b.ok;
}

// Appends the payloads of one AudioMuxElement; false when it cannot be read.
bool read_mux_element(const uint8_t *p, size_t n, MuxConfig &m, Track &track, bool &config_now) {
    BitReader b{p, n};
    config_now = false;
    if (b.get(1) == 0) {  // useSameStreamMux 0: a StreamMuxConfig follows
        MuxConfig next;
        if (!read_stream_mux_config(b, next)) return false;
        if (m.present && next.asc != m.asc) return false;  // another stream from here: not followed
        config_now = !m.present;
        m = next;
    }
    if (!m.present) return false;
    for (int i = 0; i < m.sub_frames; ++i) {
        size_t length = 0;
        for (uint32_t slot = 255; slot == 255 && b.ok;) length += slot = b.get(8);
        if (!b.ok || length * 8 > b.left()) return false;
        const std::vector<uint8_t> unit = copy_bits(b, b.pos, b.pos + 8 * length);
        b.skip(8 * length);
        add_unit(track, unit.data(), unit.size());
    }
    return true;
}

}  // namespace

bool looks_like_loas(const uint8_t *p, size_t n) {
    const long first = frame_body_size(p, n);
    if (first < 0) return false;
    const size_t next = SYNC_HEADER_SIZE + static_cast<size_t>(first);
    return next >= n || frame_body_size(p + next, n - next) >= 0;
}

namespace {

// True when the bytes from `at` to the end are zeros: a tail, not a frame cut short.
bool zeros_to_end(const ElementaryStream &es, uint64_t at) {
    for (const uint64_t end = stream_end(es); at < end; ++at)
        if (*stream_at(es, at) != 0) return false;
    return true;
}

// The config has just been read in the frame whose units start at `first`: the early
// frames go before them, each with its units or lost.
void place_early_frames(LoasSplit &sp, size_t first, Track &track) {
    if (sp.early.empty() && sp.early_dropped == 0) return;
    const std::vector<Sample> current(track.samples.begin() + static_cast<std::ptrdiff_t>(first), track.samples.end());
    track.samples.resize(first);
    uint64_t lost = sp.early_dropped;
    for (uint64_t i = 0; i < sp.early_dropped; ++i) add_lost_unit(track);
    for (const std::vector<uint8_t> &element : sp.early) {
        const size_t before = track.samples.size();
        bool config_now = false;
        if (!read_mux_element(element.data(), element.size(), sp.mux, track, config_now)) {
            track.samples.resize(before);
            add_lost_unit(track);
            ++lost;
        }
    }
    track.samples.insert(track.samples.end(), current.begin(), current.end());
    track.damage.push_back("the stream's first StreamMuxConfig cannot be read: the " +
                           std::to_string(sp.early.size() + sp.early_dropped) +
                           " frames before the next one are decoded with that one, " + std::to_string(lost) +
                           " of them lost");
    sp.early.clear();
    sp.early_dropped = 0;
}

// Bytes past a position that tell whether a frame starts there: a frame, the header after it.
constexpr uint64_t LOAS_LOOKAHEAD = 2 * (SYNC_HEADER_SIZE + 0x1FFF) + SYNC_HEADER_SIZE;

long body_at(const ElementaryStream &es, uint64_t at) {
    return frame_body_size(stream_at(es, at), static_cast<size_t>(stream_end(es) - at));
}

// The AudioMuxElement [at, end) read into units (or kept for later before the first config).
void read_frame(LoasSplit &sp, const ElementaryStream &es, uint64_t at, uint64_t end, Track &track) {
    PendingLoss &loss = sp.loss;
    const size_t units_before = track.samples.size();
    bool config_now = false;
    const uint8_t *element = stream_at(es, at) + SYNC_HEADER_SIZE;
    const size_t size = static_cast<size_t>(end - at) - SYNC_HEADER_SIZE;
    if (!read_mux_element(element, size, sp.mux, track, config_now)) {
        track.samples.resize(units_before);
        if (sp.mux.present) add_lost_unit(track);
        else if (sp.early.size() < MAX_EARLY_FRAMES) sp.early.emplace_back(element, element + size);
        else ++sp.early_dropped;
    } else if (loss.dropping) {  // a repeat of audio already read
        loss.repeated_units += track.samples.size() - units_before;
        track.samples.resize(units_before);
    } else {
        loss.unit_bytes += end - at;
        loss.units += track.samples.size() - units_before;
    }
    if (config_now) {
        set_track_config(track, sp.mux.asc);
        place_early_frames(sp, units_before, track);
    }
}

}  // namespace

void split_loas_more(LoasSplit &sp, ElementaryStream &es, Track &track) {
    PendingLoss &loss = sp.loss;
    const uint64_t n = stream_end(es);
    while (sp.at < n && (es.ended || sp.at + LOAS_LOOKAHEAD <= n)) {
        const uint64_t at = sp.at;
        const long body = body_at(es, at);
        const uint64_t end = at + SYNC_HEADER_SIZE + static_cast<uint64_t>(body < 0 ? 0 : body);
        pass_gaps(loss, es, sp.gap, at, sp.mux.present);
        if (body >= 0 && sp.in_sync && sp.gap < es.gaps.size() && es.gaps[sp.gap].at < end) {  // cut by lost data
            begin_loss(loss, at, es.gaps[sp.gap]);
            sp.at = es.gaps[sp.gap].at;
            sp.in_sync = false;
            continue;
        }
        if (body >= 0 && sp.in_sync && end > n) {  // the stream ends inside this frame
            sp.cut_at_end = true;
            sp.at = n;
            break;
        }
        // a frame is believed where the next one follows (or the stream ends, or only
        // zeros follow a frame the last one confirms)
        const bool followed = end < n && (body_at(es, end) >= 0 || (sp.in_sync && es.ended && zeros_to_end(es, end)));
        if (body < 0 || end > n || (end < n && !followed) || (end == n && !es.ended)) {
            ++sp.at;  // no frame here (or a false syncword): search on
            sp.skipped += sp.mux.present ? 1 : 0;
            sp.since_frame += sp.mux.present ? 1 : 0;
            sp.in_sync = false;
            continue;
        }
        if (sp.gap < es.gaps.size() && es.gaps[sp.gap].at < end) {
            sp.at = es.gaps[sp.gap].at;
            continue;
        }
        end_loss(loss, es, at, track);
        align_to_stream_time(loss, es, at, track);
        sp.since_frame = 0;
        read_frame(sp, es, at, end, track);
        sp.in_sync = true;
        sp.at = end;
    }
    drop_stream_before(es, sp.at, sp.gap, loss.time);
}

bool finish_loas_split(LoasSplit &sp, const ElementaryStream &es, Track &track, std::string &error) {
    end_stream_losses(sp.loss, es, sp.gap, sp.cut_at_end, track);
    tell_time_damage(sp.loss, track);
    if (!sp.mux.present) {
        error = "no LATM stream configuration (StreamMuxConfig) that can be read";
        return false;
    }
    if (sp.since_frame > 0)
        track.damage.push_back(counted(sp.since_frame, "byte") + " after the last frame hold no frame (zero bytes or junk)");
    if (const uint64_t skipped = sp.skipped - sp.since_frame; skipped > 0)
        track.damage.push_back(counted(skipped, "byte") + " of the audio stream " + (skipped == 1 ? "is" : "are") +
                               " not in a frame");
    finish_unit_track(track);
    return true;
}

namespace {

// Bytes of a raw LOAS stream taken in at a time.
constexpr size_t LOAS_READ = size_t{1} << 16;

struct LoasFile {
    LoasSplit split;
    ElementaryStream es;
};

// Reads on until `units` more units are in the track, or the stream ends (then false).
bool read_loas_units(LoasFile &f, StreamBuffer &stream, Track &track, size_t units) {
    const size_t want = track.samples.size() + units;
    while (!f.es.ended && (!f.split.mux.present || track.samples.size() < want)) {
        const size_t n = fill_stream_buffer(stream, LOAS_READ);
        f.es.bytes.insert(f.es.bytes.end(), window_data(stream), window_data(stream) + n);
        skip_stream_bytes(stream, n);
        f.es.ended = n == 0;
        split_loas_more(f.split, f.es, track);
    }
    return !f.es.ended;
}

}  // namespace

bool open_loas_stream(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error) {
    info.name = "loas";
    auto f = std::make_shared<LoasFile>();
    const bool more = read_loas_units(*f, stream, track, 1);
    if (!stream.error.empty()) {
        error = "read error: " + stream.error;
        return false;
    }
    if (!more && !finish_loas_split(f->split, f->es, track, error)) return false;
    if (!f->split.mux.present) {
        error = "no LATM stream configuration (StreamMuxConfig) that can be read";
        return false;
    }
    info.tracks = {AudioTrackInfo{"aac", true, 0, 0}};
    info.chosen_track = 0;
    if (!more) return true;
    track.read_more = [f, &stream](Track &t) {
        if (read_loas_units(*f, stream, t, UNITS_PER_READ)) return true;
        std::string ignored;  // the config is known: the end has no error left to give
        finish_loas_split(f->split, f->es, t, ignored);
        return false;
    };
    return true;
}

bool read_loas_file(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error) {
    if (!open_loas_stream(stream, track, info, error)) return false;
    read_track_to_end(track);
    return stream.error.empty() || (error = "read error: " + stream.error, false);
}

}  // namespace vedover::host
