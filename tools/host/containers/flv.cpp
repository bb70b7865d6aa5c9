// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/flv.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/containers/access_units.h"
#include "host/containers/counted.h"
#include "host/containers/audio_config.h"
#include "host/input/bytes.h"

namespace vedover::host {

namespace {

constexpr size_t FILE_HEADER_SIZE = 9;
constexpr size_t TAG_HEADER_SIZE = 11;
constexpr size_t PREVIOUS_TAG_SIZE = 4;
constexpr uint8_t AUDIO_TAG = 8;
constexpr uint8_t VIDEO_TAG = 9;
constexpr uint8_t SCRIPT_TAG = 18;
constexpr int AAC_FORMAT = 10;
constexpr uint32_t MAX_METADATA_SIZE = 1 << 16;

const char *sound_format_name(int format) {
    switch (format) {
    case 2:
    case 14: return "mp3";
    case AAC_FORMAT: return "aac";
    case 11: return "speex";
    case 0:
    case 3: return "pcm";
    default: return "flv audio";
    }
}

// What the onMetaData script tag says of the file's length, 0 where it says nothing.
struct FlvMetadata {
    bool seen = false;
    double duration_s = 0;
    double file_bytes = 0;
};

// The number property `key` of the metadata: the AMF0 key (16-bit length, the name) and
// the number's type 0 and 8 bytes. A value that is no length at all counts as none.
double metadata_number(const std::vector<uint8_t> &tag, const char *key) {
    std::vector<uint8_t> pattern = {0, static_cast<uint8_t>(std::strlen(key))};
    pattern.insert(pattern.end(), key, key + std::strlen(key));
    pattern.push_back(0);
    const auto at = std::search(tag.begin(), tag.end(), pattern.begin(), pattern.end());
    if (tag.end() - at < static_cast<std::ptrdiff_t>(pattern.size() + 8)) return 0;
    const double v = std::bit_cast<double>(be64(&*at + pattern.size()));
    return std::isfinite(v) && v > 0 && v < 1e12 ? v : 0;
}

void read_metadata(const std::vector<uint8_t> &tag, FlvMetadata &meta) {
    static const uint8_t NAME[] = {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'};
    if (meta.seen || tag.size() < sizeof NAME || !std::equal(NAME, NAME + sizeof NAME, tag.begin())) return;
    meta.seen = true;
    meta.duration_s = metadata_number(tag, "duration");
    meta.file_bytes = metadata_number(tag, "filesize");
}

std::string seconds_text(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

// A file cut at a tag boundary looks whole but for its metadata: more bytes than are
// there, or more time than the audio tags' timestamps reach (the last one and a frame,
// with half a frame to spare for the rounding to milliseconds).
void check_metadata_length(const FlvMetadata &meta, uint64_t file_bytes, uint32_t last_ms, uint32_t frame_ms,
                           Track &track) {
    if (meta.file_bytes > static_cast<double>(file_bytes)) {
        track.damage.push_back("the FLV file is cut: its metadata says " +
                               std::to_string(static_cast<uint64_t>(meta.file_bytes)) + " bytes, " +
                               std::to_string(file_bytes) + " are present");
        return;
    }
    const double reached_ms = static_cast<double>(last_ms) + frame_ms;
    if (frame_ms > 0 && meta.duration_s * 1000 > reached_ms + frame_ms / 2.0 + 1)
        track.damage.push_back("the FLV file is cut: its audio ends at " + seconds_text(reached_ms / 1000) +
                               ", its metadata says " + seconds_text(meta.duration_s));
}

}  // namespace

bool looks_like_flv(const uint8_t *p, size_t n) {
    return n >= FILE_HEADER_SIZE && p[0] == 'F' && p[1] == 'L' && p[2] == 'V' && p[3] == 1 && be32(p + 5) >= FILE_HEADER_SIZE;
}

namespace {

// One tag as read: its header fields and, where the reader wants it, its body.
struct FlvTag {
    uint8_t type = 0;
    bool encrypted = false;
    uint32_t size = 0;
    uint32_t ms = 0;
    bool has_body = false;
    std::vector<uint8_t> body;
};

// The walk over the tags and what it found.
struct FlvReader {
    Track *track = nullptr;       // the track being read, set at each read
    ContainerInfo *info = nullptr;  // while the file is opened: its tracks
    bool audio_only = false;  // the file header says audio and no video
    bool have_config = false, cut = false;
    uint64_t early_frames = 0, odd_tags = 0, retyped = 0, empty_configs = 0, encrypted = 0;
    FlvMetadata meta;
    uint32_t last_ms = 0, frame_ms = 0;  // of the AAC frames: the last timestamp, the step to it
    bool have_origin = false;
    uint32_t origin_ms = 0;
    uint64_t origin_unit = 0;
    uint64_t filled = 0, gaps = 0, gap_units = 0;
    std::vector<std::string> discontinuities;
};

// An AAC frame's tag body (format 10, packet type 1) in a tag of another type: in an
// audio-only file, an audio tag whose type byte is damaged.
bool looks_like_aac_frame(const std::vector<uint8_t> &body) {
    return body.size() > 2 && body[0] >> 4 == AAC_FORMAT && body[1] == 1;
}

// The next tag; false at the end of the file (`r.cut` when it ends inside one).
bool read_tag(FlvReader &r, StreamBuffer &stream, FlvTag &tag) {
    const size_t got = fill_stream_buffer(stream, TAG_HEADER_SIZE);
    if (got == 0) return false;
    if (got < TAG_HEADER_SIZE) {
        r.cut = true;
        return false;
    }
    const uint8_t *h = window_data(stream);
    tag.type = h[0] & 0x1F;
    tag.encrypted = (h[0] & 0x20) != 0;
    tag.size = be24(h + 1);
    tag.ms = be24(h + 4) | uint32_t{h[7]} << 24;
    skip_stream_bytes(stream, TAG_HEADER_SIZE);
    if (tag.type != AUDIO_TAG && tag.type != VIDEO_TAG && tag.type != SCRIPT_TAG) ++r.odd_tags;
    if (tag.type == AUDIO_TAG && tag.encrypted) ++r.encrypted;  // nothing this reader can decode: lost
    const bool audio = tag.type == AUDIO_TAG && !tag.encrypted && tag.size != 0;
    const bool metadata = tag.type == SCRIPT_TAG && !r.meta.seen && tag.size <= MAX_METADATA_SIZE;
    // in an audio-only file any other tag may be an audio one with a damaged type
    const bool suspect = r.audio_only && tag.type != AUDIO_TAG && tag.type != SCRIPT_TAG && tag.size <= MAX_METADATA_SIZE;
    tag.has_body = audio || metadata || suspect;
    if (!tag.has_body ? skip_stream_bytes(stream, tag.size) != tag.size : !read_stream_exact(stream, tag.size, tag.body)) {
        r.cut = true;
        return false;
    }
    // each tag is followed by its own size: a mismatch shows a damaged tag header
    std::vector<uint8_t> previous;
    if (!read_stream_exact(stream, PREVIOUS_TAG_SIZE, previous)) {
        r.cut = true;
        return audio;
    }
    if (be32(previous.data()) != tag.size + TAG_HEADER_SIZE) ++r.odd_tags;
    if (metadata) read_metadata(tag.body, r.meta);
    if (suspect && looks_like_aac_frame(tag.body)) {
        ++r.retyped;
        tag.type = AUDIO_TAG;
    } else if (suspect && tag.type == VIDEO_TAG) {
        ++r.odd_tags;  // video in a file that says it has none
    }
    return true;
}

// Before an AAC frame at `ms`: lost units for the frames its time shows missing.
void follow_tag_time(FlvReader &r, uint32_t ms) {
    Track &track = *r.track;
    const uint64_t rate = track.media_timescale;
    if (rate == 0) return;
    // the first frame starts at the sequence header's time, or it is measured from itself
    const bool near_config = r.have_origin && ms >= r.origin_ms && (ms - r.origin_ms) * rate < 2 * 1024 * 1000 + 1000;
    if (!r.have_origin || ms < r.origin_ms || (track_units(track) == 0 && !near_config)) {
        r.have_origin = true;
        r.origin_ms = ms;
        r.origin_unit = track_units(track);
        return;
    }
    const uint64_t expected = r.origin_unit + ((ms - r.origin_ms) * rate + 512000) / 1024000;
    if (expected <= track_units(track)) return;
    const uint64_t gap = expected - track_units(track);
    const uint64_t declared = static_cast<uint64_t>(r.meta.duration_s * static_cast<double>(rate) / 1024) + 1;
    const uint64_t present = track_units(track) - track.lost_samples;
    if (!fills_gap(gap, rate, r.meta.duration_s > 0 ? declared : 0, present, r.filled)) {
        r.discontinuities.push_back(discontinuity_text("the audio tags' timestamps", gap, rate));
        r.origin_ms = ms;
        r.origin_unit = track_units(track);
        return;
    }
    for (uint64_t i = 0; i < gap; ++i) add_lost_unit(track);
    r.filled += gap;
    ++r.gaps;
    r.gap_units += gap;
}

// A usable AudioSpecificConfig; an empty one (`AF 00` alone, as some muxers write
// before the real one) is skipped.
bool usable_config(const std::vector<uint8_t> &asc) {
    AudioConfig config;
    return !asc.empty() && parse_audio_config(asc.data(), asc.size(), config);
}

void read_audio_tag(FlvReader &r, const FlvTag &tag) {
    const std::vector<uint8_t> &body = tag.body;
    const int format = body[0] >> 4;
    if (r.info != nullptr && r.info->tracks.empty()) {
        r.info->tracks.push_back(AudioTrackInfo{sound_format_name(format), format == AAC_FORMAT, 0, 0});
        r.info->chosen_track = 0;
    }
    if (format != AAC_FORMAT || body.size() < 2) {  // another codec once AAC has begun: damage
        r.odd_tags += r.have_config ? 1 : 0;
        return;
    }
    if (body[1] == 0) {  // sequence header: the AudioSpecificConfig
        const std::vector<uint8_t> asc(body.begin() + 2, body.end());
        if (!usable_config(asc)) ++r.empty_configs;
        else if (!r.have_config) {
            set_track_config(*r.track, asc);
            r.have_origin = true;  // a first guess at the timeline's start: the first frame's own time
            r.origin_ms = tag.ms;
            r.origin_unit = 0;
        }
        else if (esds_for_config(asc) != r.track->esds_box) ++r.odd_tags;  // another stream from here: not followed
        r.have_config = r.have_config || usable_config(asc);
    } else if (r.have_config) {
        follow_tag_time(r, tag.ms);
        add_unit(*r.track, body.data() + 2, body.size() - 2);
        if (track_units(*r.track) > 1 && tag.ms > r.last_ms) r.frame_ms = tag.ms - r.last_ms;
        r.last_ms = tag.ms;
    } else {
        ++r.early_frames;
    }
}

void tell_flv_damage(const FlvReader &r, uint64_t file_bytes, Track &track) {
    if (r.cut) track.damage.push_back("the FLV file ends inside a tag");
    else check_metadata_length(r.meta, file_bytes, r.last_ms, r.frame_ms, track);
    if (r.odd_tags > 0) track.damage.push_back(std::to_string(r.odd_tags) + " damaged tag headers");
    if (r.encrypted > 0)
        track.damage.push_back(counted(r.encrypted, "encrypted audio tag") + " (or damaged tag headers) not decoded");
    if (r.retyped > 0)
        track.damage.push_back(counted(r.retyped, "damaged tag header") +
                               ": AAC frames in tags of another type in an audio-only file, read as audio");
    if (r.gaps > 0)
        track.damage.push_back(counted(r.gaps, "audio tag") + (r.gaps == 1 ? " starts" : " start") +
                               " later than the audio before ends: " + counted(r.gap_units, "frame") +
                               " between lost (damaged tags)");
    track.damage.insert(track.damage.end(), r.discontinuities.begin(), r.discontinuities.end());
    if (r.early_frames > 0)
        track.damage.push_back(std::to_string(r.early_frames) + " AAC frames before the sequence header were skipped");
    if (r.empty_configs > 0)
        track.notes.push_back(counted(r.empty_configs, "empty AAC sequence header") + " skipped");
}

// Reads tags until the config is known and `units` more units are in the track, or the
// file ends (then false).
bool read_flv_tags(FlvReader &r, StreamBuffer &stream, size_t units) {
    FlvTag tag;
    const size_t want = r.track->samples.size() + units;
    while (!r.have_config || r.track->samples.size() < want) {
        if (!read_tag(r, stream, tag)) return false;
        if (tag.type == AUDIO_TAG && tag.has_body && !tag.encrypted && !tag.body.empty()) read_audio_tag(r, tag);
    }
    return true;
}

void finish_flv(FlvReader &r, const StreamBuffer &stream) {
    tell_flv_damage(r, stream.position, *r.track);
    finish_unit_track(*r.track);
}

}  // namespace

bool open_flv_stream(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error) {
    info.name = "flv";
    const size_t n = fill_stream_buffer(stream, FILE_HEADER_SIZE);
    if (!looks_like_flv(window_data(stream), n)) {
        error = "damaged FLV header";
        return false;
    }
    auto r = std::make_shared<FlvReader>();
    r->track = &track;
    r->info = &info;
    r->audio_only = (window_data(stream)[4] & 0x05) == 0x04;
    skip_stream_bytes(stream, be32(window_data(stream) + 5) + uint64_t{PREVIOUS_TAG_SIZE});
    const bool more = read_flv_tags(*r, stream, 1);
    r->info = nullptr;
    if (!stream.error.empty()) {
        error = "read error: " + stream.error;
        return false;
    }
    if (!r->have_config) {
        error = info.tracks.empty() || info.tracks[0].is_aac ? "no AAC sequence header in the FLV file"
                                                             : "the FLV file's audio is " + info.tracks[0].codec + ", not AAC";
        return false;
    }
    if (!more) {
        finish_flv(*r, stream);
        return true;
    }
    track.read_more = [r, &stream](Track &t) {
        r->track = &t;
        if (read_flv_tags(*r, stream, UNITS_PER_READ)) return true;
        finish_flv(*r, stream);
        return false;
    };
    return true;
}

bool read_flv(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error) {
    if (!open_flv_stream(stream, track, info, error)) return false;
    read_track_to_end(track);
    return stream.error.empty() || (error = "read error: " + stream.error, false);
}

}  // namespace vedover::host
