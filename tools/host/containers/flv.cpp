#include "host/containers/flv.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/containers/access_units.h"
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

bool read_flv(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error) {
    info.name = "flv";
    const size_t n = fill_stream_buffer(stream, FILE_HEADER_SIZE);
    if (!looks_like_flv(window_data(stream), n)) {
        error = "damaged FLV header";
        return false;
    }
    skip_stream_bytes(stream, be32(window_data(stream) + 5) + uint64_t{PREVIOUS_TAG_SIZE});
    bool have_config = false, cut = false;
    uint64_t early_frames = 0, odd_tags = 0;
    std::vector<uint8_t> tag;
    FlvMetadata meta;
    uint32_t last_ms = 0, frame_ms = 0;  // of the AAC frames: the last timestamp, the step to it
    for (;;) {
        const size_t got = fill_stream_buffer(stream, TAG_HEADER_SIZE);
        if (got == 0) break;
        if (got < TAG_HEADER_SIZE) {
            cut = true;
            break;
        }
        const uint8_t *h = window_data(stream);
        const uint8_t type = h[0] & 0x1F;
        const bool encrypted = (h[0] & 0x20) != 0;
        const uint32_t size = be24(h + 1);
        const uint32_t ms = be24(h + 4) | uint32_t{h[7]} << 24;
        skip_stream_bytes(stream, TAG_HEADER_SIZE);
        if (type != AUDIO_TAG && type != VIDEO_TAG && type != SCRIPT_TAG) ++odd_tags;
        const bool audio = type == AUDIO_TAG && !encrypted && size != 0;
        const bool metadata = type == SCRIPT_TAG && !meta.seen && size <= MAX_METADATA_SIZE;
        if (!audio && !metadata ? skip_stream_bytes(stream, size) != size : !read_stream_exact(stream, size, tag)) {
            cut = true;
            break;
        }
        // each tag is followed by its own size: a mismatch shows a damaged tag header
        std::vector<uint8_t> previous;
        if (!read_stream_exact(stream, PREVIOUS_TAG_SIZE, previous)) {
            cut = true;
            if (!audio) break;
        } else if (be32(previous.data()) != size + TAG_HEADER_SIZE) {
            ++odd_tags;
        }
        if (metadata) read_metadata(tag, meta);
        if (!audio) continue;
        const int format = tag[0] >> 4;
        if (info.tracks.empty()) {
            info.tracks.push_back(AudioTrackInfo{sound_format_name(format), format == AAC_FORMAT, 0, 0});
            info.chosen_track = 0;
        }
        if (format != AAC_FORMAT || tag.size() < 2) {  // another codec once AAC has begun: damage
            odd_tags += have_config ? 1 : 0;
            continue;
        }
        if (tag[1] == 0) {  // sequence header: the AudioSpecificConfig
            const std::vector<uint8_t> asc(tag.begin() + 2, tag.end());
            if (!have_config) set_track_config(track, asc);
            else if (esds_for_config(asc) != track.esds_box) ++odd_tags;  // another stream from here: not followed
            have_config = true;
        } else if (have_config) {
            add_unit(track, tag.data() + 2, tag.size() - 2);
            if (track.samples.size() > 1 && ms > last_ms) frame_ms = ms - last_ms;
            last_ms = ms;
        } else {
            ++early_frames;
        }
    }
    if (!stream.error.empty()) {
        error = "read error: " + stream.error;
        return false;
    }
    if (!have_config) {
        error = info.tracks.empty() || info.tracks[0].is_aac ? "no AAC sequence header in the FLV file"
                                                             : "the FLV file's audio is " + info.tracks[0].codec + ", not AAC";
        return false;
    }
    if (cut) track.damage.push_back("the FLV file ends inside a tag");
    else check_metadata_length(meta, stream.position, last_ms, frame_ms, track);
    if (odd_tags > 0) track.damage.push_back(std::to_string(odd_tags) + " damaged tag headers");
    if (early_frames > 0)
        track.damage.push_back(std::to_string(early_frames) + " AAC frames before the sequence header were skipped");
    finish_unit_track(track);
    return true;
}

}  // namespace vedover::host
