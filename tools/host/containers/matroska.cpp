// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/matroska.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "host/containers/access_units.h"
#include "host/containers/counted.h"
#include "host/containers/adts.h"
#include "host/containers/audio_config.h"
#include "host/input/bytes.h"

namespace vedover::host {

namespace {

// Element IDs
constexpr uint32_t EBML = 0x1A45DFA3, SEGMENT = 0x18538067, CLUSTER = 0x1F43B675, TRACKS = 0x1654AE6B,
                   TRACK_ENTRY = 0xAE, TRACK_NUMBER = 0xD7, TRACK_TYPE = 0x83, CODEC_ID = 0x86,
                   CODEC_PRIVATE = 0x63A2, AUDIO = 0xE1, SAMPLING_FREQUENCY = 0xB5, CHANNELS = 0x9F,
                   BLOCK_GROUP = 0xA0, BLOCK = 0xA1, SIMPLE_BLOCK = 0xA3, TAGS = 0x1254C367, TAG = 0x7373,
                   SIMPLE_TAG = 0x67C8, TAG_NAME = 0x45A3, TAG_STRING = 0x4487, INFO = 0x1549A966,
                   TITLE = 0x7BA9, TIMESTAMP = 0xE7, TIMESTAMP_SCALE = 0x2AD7B1, DURATION = 0x4489;
constexpr uint64_t UNKNOWN_SIZE = UINT64_MAX;
// Elements read whole into memory; larger ones are not a real audio file's.
constexpr uint64_t MAX_HEADER_ELEMENT = uint64_t{16} << 20;
constexpr uint64_t MAX_BLOCK = uint64_t{1} << 20;

// A variable-length integer at `p`: its length (1 to 8), 0 when invalid or cut.
size_t read_vint(const uint8_t *p, size_t n, uint64_t &value, bool keep_marker) {
    if (n == 0 || p[0] == 0) return 0;
    const size_t length = static_cast<size_t>(std::countl_zero(p[0])) + 1;
    if (length > n) return 0;
    value = keep_marker ? p[0] : p[0] & (0xFFu >> length);
    bool all_ones = value == (0xFFu >> length);
    for (size_t i = 1; i < length; ++i) {
        value = value << 8 | p[i];
        all_ones = all_ones && p[i] == 0xFF;
    }
    if (!keep_marker && all_ones) value = UNKNOWN_SIZE;
    return length;
}

struct Element {
    uint32_t id = 0;
    uint64_t size = 0;  // UNKNOWN_SIZE when the element runs to the end of its parent
    size_t header = 0;
};

bool read_element(const uint8_t *p, size_t n, Element &e) {
    uint64_t id = 0;
    const size_t a = read_vint(p, n, id, true);
    if (a == 0 || a > 4) return false;
    const size_t b = read_vint(p + a, n - a, e.size, false);
    if (b == 0) return false;
    e.id = static_cast<uint32_t>(id);
    e.header = a + b;
    return true;
}

// Children of an element held in memory, each inside what remains of its parent.
struct Children {
    ByteView rest;
    bool next(Element &e, ByteView &body) {
        if (!read_element(rest.data, rest.size, e) || e.size == UNKNOWN_SIZE || e.size > rest.size - e.header)
            return false;
        body = ByteView{rest.data + e.header, static_cast<size_t>(e.size)};
        rest.data += e.header + e.size;
        rest.size -= e.header + static_cast<size_t>(e.size);
        return true;
    }
};

uint64_t read_uint(ByteView b) {
    uint64_t v = 0;
    for (size_t i = 0; i < std::min<size_t>(b.size, 8); ++i) v = v << 8 | b.data[i];
    return v;
}

double read_float(ByteView b) {
    if (b.size == 4) {
        const uint32_t bits = be32(b.data);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    if (b.size == 8) {
        const uint64_t bits = be64(b.data);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    return 0;
}

struct AudioTrack {
    uint64_t number = 0;
    std::string codec_id;
    std::vector<uint8_t> codec_private;
    double rate = 0;
    int channels = 0;
};

const char *codec_name(const std::string &id) {
    if (id.rfind("A_AAC", 0) == 0) return "aac";
    if (id == "A_MPEG/L3") return "mp3";
    if (id == "A_MPEG/L2") return "mp2";
    if (id == "A_OPUS") return "opus";
    if (id == "A_VORBIS") return "vorbis";
    if (id == "A_AC3") return "ac-3";
    if (id == "A_EAC3") return "e-ac-3";
    if (id == "A_FLAC") return "flac";
    return nullptr;
}

// (compared as doubles: the file's value may be far outside any integer's range)
int sampling_index_of(double rate) {
    for (int i = 0; i < 12; ++i)
        if (static_cast<double>(adts_sample_rate(i)) == rate) return i;
    return -1;
}

// The AudioSpecificConfig: CodecPrivate, or made from an old-style codec ID such as
// A_AAC/MPEG4/LC and the track's rate and channels.
std::vector<uint8_t> audio_config_of(const AudioTrack &t) {
    if (!t.codec_private.empty()) return t.codec_private;
    const int index = sampling_index_of(t.rate);
    if (index < 0 || t.channels < 1 || t.channels > 7) return {};
    const std::string &id = t.codec_id;
    const int type = id.ends_with("/MAIN") ? 1 : id.ends_with("/LC") ? 2 : id.ends_with("/SSR") ? 3 : id.ends_with("/LTP") ? 4 : 0;
    return type == 0 ? std::vector<uint8_t>{} : make_audio_config(type, index, t.channels);
}

// Elements of a segment, of a cluster and of a block group; any other ID where these
// belong is a damaged element.
bool is_segment_child(uint32_t id) {
    for (const uint32_t known : {0x114D9B74u, INFO, TRACKS, TAGS, CLUSTER, 0x1C53BB6Bu, 0x1043A770u, 0x1941A469u})
        if (id == known) return true;
    return id == 0xEC || id == 0xBF;  // Void, CRC-32
}
bool is_cluster_child(uint32_t id) {
    for (const uint32_t known : {TIMESTAMP, 0x5854u, 0xA7u, 0xABu, SIMPLE_BLOCK, BLOCK_GROUP, 0xAFu, BLOCK,
                                 0x75A1u, 0x9Bu, 0xFAu, 0xFBu, 0xFDu, 0xA4u, 0x75A2u, 0x8Eu, 0xC8u, 0xECu, 0xBFu})
        if (id == known) return true;
    return false;
}
// Cluster and block group children that hold one integer: more than 8 bytes is no such element.
bool is_integer_child(uint32_t id) {
    for (const uint32_t known : {TIMESTAMP, 0xA7u, 0xABu, 0x9Bu, 0xFAu, 0xFBu, 0xFDu, 0x75A2u, 0xC8u})
        if (id == known) return true;
    return false;
}

// The blocks' timestamps against the frames read: a gap is lost frames where the
// timeline can hold it (fills_gap).
struct Timeline {
    uint64_t scale_ns = 1000000;  // TimestampScale
    double duration = 0;          // Duration, in the scale's units; 0 when not given
    uint64_t cluster = 0;         // the cluster's Timestamp
    bool have_origin = false;
    double origin_s = 0;
    uint64_t origin_unit = 0;
    uint64_t filled = 0, gaps = 0, gap_units = 0;
    std::vector<std::string> discontinuities;
};

struct Reader {
    Track *track = nullptr;       // the track being read, set at each read
    ContainerInfo *info = nullptr;
    bool have_track = false;
    AudioTrack audio;
    uint64_t damaged_blocks = 0;
    std::vector<uint64_t> track_numbers;  // of every TrackEntry, whatever its type
    std::vector<uint8_t> block;
    Timeline time;
    bool in_cluster = false;
    uint64_t damaged_elements = 0;  // IDs that do not belong where they are
    uint64_t resync_bytes = 0;      // stepped over to the next cluster after damage
};

// Before a block of the audio track at `seconds`: lost units for the frames its time
// shows missing.
void follow_block_time(Reader &r, double seconds) {
    Timeline &t = r.time;
    Track &track = *r.track;
    const double rate = track.media_timescale;
    if (rate <= 0) return;
    if (!t.have_origin) {
        t.have_origin = true;
        t.origin_s = seconds;
        t.origin_unit = track_units(track);
        return;
    }
    const double frames = (seconds - t.origin_s) * rate / 1024;
    if (frames < 0 || frames > 1e12) return;
    const uint64_t expected = t.origin_unit + static_cast<uint64_t>(frames + 0.5);
    if (expected <= track_units(track)) return;
    const uint64_t gap = expected - track_units(track);
    const double declared = t.duration * static_cast<double>(t.scale_ns) / 1e9 * rate / 1024;
    const uint64_t present = track_units(track) - track.lost_samples;
    if (!fills_gap(gap, track.media_timescale, declared > 0 && declared < 1e12 ? static_cast<uint64_t>(declared) + 1 : 0,
                   present, t.filled)) {
        t.discontinuities.push_back(discontinuity_text("the block timestamps", gap, track.media_timescale));
        t.origin_s = seconds;
        t.origin_unit = track_units(track);
        return;
    }
    for (uint64_t i = 0; i < gap; ++i) add_lost_unit(track);
    t.filled += gap;
    ++t.gaps;
    t.gap_units += gap;
}

void read_track_entry(Reader &r, ByteView entry) {
    AudioTrack t;
    uint64_t type = 0;
    Children c{entry};
    Element e;
    ByteView body;
    while (c.next(e, body)) {
        if (e.id == TRACK_NUMBER) t.number = read_uint(body);
        else if (e.id == TRACK_TYPE) type = read_uint(body);
        else if (e.id == CODEC_ID) t.codec_id.assign(reinterpret_cast<const char *>(body.data), body.size);
        else if (e.id == CODEC_PRIVATE) t.codec_private.assign(body.data, body.data + body.size);
        else if (e.id == AUDIO) {
            Children a{body};
            while (a.next(e, body)) {
                if (e.id == SAMPLING_FREQUENCY) t.rate = read_float(body);
                else if (e.id == CHANNELS) t.channels = static_cast<int>(std::min<uint64_t>(read_uint(body), 255));
            }
        }
    }
    r.track_numbers.push_back(t.number);
    if (type != 2) return;  // not audio
    while (!t.codec_id.empty() && t.codec_id.back() == '\0') t.codec_id.pop_back();
    const char *name = codec_name(t.codec_id);
    const bool aac = name != nullptr && std::strcmp(name, "aac") == 0;
    const int rate = t.rate > 0 && t.rate < 1e6 ? static_cast<int>(t.rate) : 0;
    r.info->tracks.push_back(AudioTrackInfo{name != nullptr ? name : t.codec_id, aac, rate, t.channels});
    const int index = static_cast<int>(r.info->tracks.size()) - 1;
    if (r.have_track || !aac || (r.info->wanted_track >= 0 && r.info->wanted_track != index)) return;
    const std::vector<uint8_t> asc = audio_config_of(t);
    if (asc.empty()) return;
    r.have_track = true;
    r.audio = t;
    r.info->chosen_track = index;
    set_track_config(*r.track, asc);
}

void read_tracks(Reader &r, ByteView tracks) {
    Children c{tracks};
    Element e;
    ByteView body;
    while (c.next(e, body))
        if (e.id == TRACK_ENTRY) read_track_entry(r, body);
}

void read_simple_tags(Reader &r, ByteView tag) {
    static const struct {
        const char *name, *key;
    } NAMES[] = {{"TITLE", "title"}, {"ARTIST", "artist"},       {"ALBUM", "album"}, {"DATE", "date"},
                 {"DATE_RELEASED", "date"}, {"TRACK", "track"}, {"PART_NUMBER", "track"}, {"GENRE", "genre"},
                 {"COMMENT", "comment"}};
    Children c{tag};
    Element e;
    ByteView body;
    while (c.next(e, body)) {
        if (e.id != SIMPLE_TAG) continue;
        std::string name, value;
        Children s{body};
        ByteView field;
        while (s.next(e, field)) {
            if (e.id == TAG_NAME) name.assign(reinterpret_cast<const char *>(field.data), field.size);
            else if (e.id == TAG_STRING) value.assign(reinterpret_cast<const char *>(field.data), field.size);
        }
        std::transform(name.begin(), name.end(), name.begin(), [](char ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; });
        for (const auto &n : NAMES)
            if (name == n.name && !value.empty()) r.info->tags.push_back(ContainerTag{n.key, value});
    }
}

// The segment's title (Info), which muxers write there rather than as a tag.
void read_info(Reader &r, ByteView info) {
    Children c{info};
    Element e;
    ByteView body;
    while (c.next(e, body)) {
        if (e.id == TITLE && body.size > 0)
            r.info->tags.push_back(ContainerTag{"title", std::string(reinterpret_cast<const char *>(body.data), body.size)});
        else if (e.id == TIMESTAMP_SCALE && read_uint(body) > 0 && read_uint(body) < (uint64_t{1} << 40))
            r.time.scale_ns = read_uint(body);
        else if (e.id == DURATION)
            r.time.duration = read_float(body);
    }
}

void read_tags(Reader &r, ByteView tags) {
    Children c{tags};
    Element e;
    ByteView body;
    while (c.next(e, body))
        if (e.id == TAG) read_simple_tags(r, body);
}

// Frame sizes of a block's frames from `p` on (lacing 0 none, 1 Xiph, 2 fixed, 3 EBML);
// false when they do not fit in `n` bytes.
bool lace_sizes(int lacing, const uint8_t *p, size_t n, size_t &header, std::vector<size_t> &sizes) {
    sizes.clear();
    header = 0;
    if (lacing == 0) {
        sizes.push_back(n);
        return true;
    }
    if (n < 1) return false;
    const size_t count = size_t{p[0]} + 1;
    size_t at = 1, total = 0;
    if (lacing == 2) {  // fixed
        if ((n - 1) % count != 0) return false;
        sizes.assign(count, (n - 1) / count);
        header = 1;
        return true;
    }
    int64_t previous = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        uint64_t size = 0;
        if (lacing == 1) {  // Xiph: bytes of 255 add up until a smaller one
            uint8_t byte = 255;
            while (byte == 255) {
                if (at >= n) return false;
                byte = p[at++];
                size += byte;
            }
        } else {  // EBML: the first size, then signed differences
            uint64_t raw = 0;
            const size_t length = read_vint(p + at, n - at, raw, false);
            if (length == 0 || raw == UNKNOWN_SIZE) return false;
            at += length;
            const int64_t bias = (int64_t{1} << (7 * length - 1)) - 1;
            const int64_t value = i == 0 ? static_cast<int64_t>(raw) : previous + static_cast<int64_t>(raw) - bias;
            if (value < 0) return false;
            previous = value;
            size = static_cast<uint64_t>(value);
        }
        if (size > n) return false;
        sizes.push_back(static_cast<size_t>(size));
        total += static_cast<size_t>(size);
    }
    if (at > n || total > n - at) return false;
    sizes.push_back(n - at - total);
    header = at;
    // an empty frame is none: the lace count or a size is damaged
    return std::find(sizes.begin(), sizes.end(), size_t{0}) == sizes.end();
}

// A SimpleBlock or Block of the audio track: its frames become units.
void read_block(Reader &r, ByteView b) {
    uint64_t number = 0;
    const size_t length = read_vint(b.data, b.size, number, false);
    if (length == 0 || b.size < length + 3) {  // whose block this is cannot be told
        ++r.damaged_blocks;
        return;
    }
    if (number != r.audio.number) {
        if (std::find(r.track_numbers.begin(), r.track_numbers.end(), number) != r.track_numbers.end()) return;
        // a track no entry declares: a damaged track number, the audio's when it is the only track
        ++r.damaged_blocks;
        if (r.track_numbers.size() == 1) add_lost_unit(*r.track);
        return;
    }
    const auto relative = static_cast<int16_t>(static_cast<uint16_t>(b.data[length] << 8 | b.data[length + 1]));
    const double stamp = static_cast<double>(r.time.cluster) + relative;
    follow_block_time(r, stamp * static_cast<double>(r.time.scale_ns) / 1e9);
    const int lacing = b.data[length + 2] >> 1 & 3;
    const uint8_t *p = b.data + length + 3;
    const size_t n = b.size - length - 3;
    size_t header = 0;
    std::vector<size_t> sizes;
    if (!lace_sizes(lacing, p, n, header, sizes)) {
        ++r.damaged_blocks;
        add_lost_unit(*r.track);
        return;
    }
    size_t at = header;
    for (const size_t size : sizes) {
        add_unit(*r.track, p + at, size);
        at += size;
    }
}

// Reads an element's body whole; false when it is too large or cut.
bool read_body(StreamBuffer &s, const Element &e, uint64_t limit, std::vector<uint8_t> &out) {
    return e.size != UNKNOWN_SIZE && e.size <= limit && read_stream_exact(s, static_cast<size_t>(e.size), out);
}

}  // namespace

bool looks_like_matroska(const uint8_t *p, size_t n) { return n >= 4 && be32(p) == EBML; }

namespace {

// After damage: on at the next cluster (its ID, and an element after its header), or the
// end of the stream. The bytes stepped over are counted.
void resync_to_cluster(Reader &r, StreamBuffer &stream) {
    constexpr size_t WINDOW = size_t{1} << 16;
    static const uint8_t ID[] = {0x1F, 0x43, 0xB6, 0x75};
    for (;;) {
        const size_t n = fill_stream_buffer(stream, WINDOW);
        if (n < sizeof ID) {
            r.resync_bytes += skip_stream_bytes(stream, n);
            return;
        }
        const uint8_t *p = window_data(stream);
        const uint8_t *hit = std::search(p + 1, p + n, ID, ID + sizeof ID);
        const size_t at = static_cast<size_t>(hit - p);
        if (hit != p + n) {
            Element cluster, first;
            const bool cut = at + 12 > n && !stream.at_eof;
            if (cut) {  // too near the window's end to judge: judge it from the front
                r.resync_bytes += skip_stream_bytes(stream, at);
                continue;
            }
            if (read_element(hit, n - at, cluster) && at + cluster.header < n &&
                read_element(hit + cluster.header, n - at - cluster.header, first) && is_cluster_child(first.id)) {
                r.resync_bytes += skip_stream_bytes(stream, at);
                return;
            }
            r.resync_bytes += skip_stream_bytes(stream, at + 1);
            continue;
        }
        r.resync_bytes += skip_stream_bytes(stream, n - (sizeof ID - 1));
        if (stream.at_eof && window_size(stream) < WINDOW) {
            r.resync_bytes += skip_stream_bytes(stream, window_size(stream));
            return;
        }
    }
}

// A block's first bytes: the audio track's number, and flags without lacing the block
// cannot hold.
bool starts_like_audio_block(const Reader &r, ByteView b) {
    uint64_t number = 0;
    const size_t length = read_vint(b.data, b.size, number, false);
    return length > 0 && b.size > length + 3 && number == r.audio.number && (b.data[length + 2] & 0x06) == 0;
}

// An element whose ID does not belong where it is, or whose size runs past what holds it.
bool misplaced(const Reader &r, const Element &e) {
    if (e.id == SEGMENT || e.id == EBML) return false;
    if (is_segment_child(e.id)) return false;
    return !r.in_cluster || !is_cluster_child(e.id) || (e.size != UNKNOWN_SIZE && e.size > MAX_BLOCK) ||
           (is_integer_child(e.id) && e.size > 8);
}

void tell_matroska_damage(const Reader &r, Track &track) {
    if (r.damaged_elements > 0)
        track.damage.push_back(counted(r.damaged_elements, "damaged element") + " (IDs that do not belong there)" +
                               (r.resync_bytes > 0 ? ", " + counted(r.resync_bytes, "byte") + " stepped over to the next cluster"
                                                   : std::string()));
    if (r.damaged_blocks > 0) track.damage.push_back(std::to_string(r.damaged_blocks) + " damaged blocks");
    if (r.time.gaps > 0)
        track.damage.push_back(counted(r.time.gaps, "block") + (r.time.gaps == 1 ? " starts" : " start") +
                               " later than the audio before ends: " + counted(r.time.gap_units, "frame") +
                               " between lost (damaged blocks)");
    track.damage.insert(track.damage.end(), r.time.discontinuities.begin(), r.time.discontinuities.end());
}

}  // namespace

namespace {

// The walk over the elements, one element a step.
struct MatroskaWalk {
    Reader r;
    bool cut = false;
    uint64_t segment_end = 0;  // where a segment of known size ends
};

// Reads the next element; false at the end of the file (or where it is cut).
bool read_next_element(MatroskaWalk &w, StreamBuffer &stream) {
    Reader &r = w.r;
    const size_t n = fill_stream_buffer(stream, 12);
    Element e;
    if (n == 0) return false;
    if (!read_element(window_data(stream), n, e)) {
        if (n < 12 && stream.at_eof) {
            w.cut = true;
            return false;
        }
        ++r.damaged_elements;  // bytes that are no element: on at the next cluster
        resync_to_cluster(r, stream);
        return true;
    }
    const bool damaged = misplaced(r, e);
    if (damaged) {
        ++r.damaged_elements;
        if (e.size == UNKNOWN_SIZE || e.size > MAX_BLOCK) {
            skip_stream_bytes(stream, 1);
            resync_to_cluster(r, stream);
            return true;
        }
    }
    skip_stream_bytes(stream, e.header);
    if (e.id == SEGMENT && e.size != UNKNOWN_SIZE) w.segment_end = stream.position + e.size;
    if (e.id == CLUSTER) r.in_cluster = true;
    else if (is_segment_child(e.id) && e.id != 0xEC && e.id != 0xBF) r.in_cluster = false;
    // the segment, its clusters and block groups are walked into, whatever their size
    if (e.id == SEGMENT || e.id == CLUSTER || e.id == BLOCK_GROUP) return true;
    const bool header_element = e.id == TRACKS || e.id == TAGS || e.id == INFO;
    const bool timestamp = e.id == TIMESTAMP && r.in_cluster && e.size <= 8;
    // an element of a cluster whose ID is damaged: a block of the audio track, by its bytes
    const bool maybe_block = damaged && r.in_cluster && r.have_track && e.size > 4 && e.size <= MAX_BLOCK;
    const bool wanted = header_element || timestamp || maybe_block ||
                        ((e.id == SIMPLE_BLOCK || e.id == BLOCK) && r.have_track);
    if (!wanted) {
        if (e.size == UNKNOWN_SIZE || skip_stream_bytes(stream, e.size) != e.size) {
            w.cut = e.size != UNKNOWN_SIZE;
            return false;
        }
        return true;
    }
    const uint64_t limit = header_element ? MAX_HEADER_ELEMENT : MAX_BLOCK;
    if (!read_body(stream, e, limit, r.block)) {
        w.cut = true;
        if (e.id == SIMPLE_BLOCK || e.id == BLOCK) add_lost_unit(*r.track);
        return false;
    }
    const ByteView body{r.block.data(), r.block.size()};
    if (e.id == TRACKS && !r.have_track) read_tracks(r, body);
    else if (e.id == TAGS) read_tags(r, body);
    else if (e.id == INFO) read_info(r, body);
    else if (timestamp) r.time.cluster = read_uint(body);
    else if (e.id == SIMPLE_BLOCK || e.id == BLOCK) read_block(r, body);
    else if (maybe_block && starts_like_audio_block(r, body)) read_block(r, body);
    return true;
}

// Reads elements until the audio track is known and `units` more units are in it, or
// the file ends (then false).
bool read_elements(MatroskaWalk &w, StreamBuffer &stream, size_t units) {
    const size_t want = w.r.track->samples.size() + units;
    while (!w.r.have_track || w.r.track->samples.size() < want)
        if (!read_next_element(w, stream)) return false;
    return true;
}

void finish_matroska(MatroskaWalk &w, const StreamBuffer &stream) {
    Track &track = *w.r.track;
    if (w.cut || stream.position < w.segment_end) track.damage.push_back("the Matroska file ends inside an element");
    tell_matroska_damage(w.r, track);
    finish_unit_track(track);
}

}  // namespace

bool open_matroska_stream(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error) {
    info.name = "matroska";
    auto w = std::make_shared<MatroskaWalk>();
    w->r.track = &track;
    w->r.info = &info;
    const bool more = read_elements(*w, stream, 1);
    if (!stream.error.empty()) {
        error = "read error: " + stream.error;
        return false;
    }
    if (!w->r.have_track) {
        error = info.tracks.empty() ? "no audio track in the Matroska file" : "no AAC audio track (A_AAC) in the Matroska file";
        return false;
    }
    if (!more) {
        finish_matroska(*w, stream);
        return true;
    }
    // (the container's info and the stream live as long as the track is read)
    track.read_more = [w, &stream](Track &t) {
        w->r.track = &t;
        if (read_elements(*w, stream, UNITS_PER_READ)) return true;
        finish_matroska(*w, stream);
        return false;
    };
    return true;
}

bool read_matroska(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error) {
    if (!open_matroska_stream(stream, track, info, error)) return false;
    read_track_to_end(track);
    return stream.error.empty() || (error = "read error: " + stream.error, false);
}

}  // namespace vedover::host
